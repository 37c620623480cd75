// What the check of a kept stamp and the check of a fresh reply share.
// Inside the time-stamp module only.
#pragma once

#include "timestamp/OpenSslHandles.h"
#include "timestamp/TimeStampCheck.h"

#include <openssl/pkcs7.h>
#include <openssl/ts.h>

namespace TimeStamp {

using ReplyPtr = OpenSslPtr<TS_RESP, TS_RESP_free>;

// Parses a DER time-stamp reply; consumed receives the length of the
// reply's encoding, which may be shorter than der. Null when der does not
// begin with a reply.
ReplyPtr parseReply(const QByteArray &der, qsizetype *consumed = nullptr);

// True when the reply's status grants a stamp.
bool isGranted(TS_RESP *reply);

// The reply's status, reasons and the authority's own text, in German,
// for a reply that grants nothing.
QString refusalText(TS_RESP *reply);

// Checks the token against sha256 under the trust sources, in their order.
Verdict verifyToken(PKCS7 *token, TS_TST_INFO *info, const QByteArray &sha256, const TrustSources &trust);

} // namespace TimeStamp
