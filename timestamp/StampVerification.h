// What the check of a kept stamp and the check of a fresh reply share.
// Inside the time-stamp module only.
#pragma once

#include "timestamp/OpenSslHandles.h"
#include "timestamp/TimeStampCheck.h"

#include <openssl/objects.h>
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

// How a token is checked: the algorithm of the digest it must bind, and the
// moment at which its certificate chain must hold (invalid: the stamp's own
// time, as for a plain stamp; an archive time stamp's chain must hold when
// the next stamp renewed it, and the newest one's now).
struct TokenCheck
{
    int digestNid = NID_sha256;
    QDateTime at;
};

// Checks the token against digest under the trust sources, in their order.
Verdict verifyToken(PKCS7 *token, TS_TST_INFO *info, const QByteArray &digest, const TrustSources &trust,
                    const TokenCheck &check = {});

// The time a token names (UTC); invalid when it cannot be read.
QDateTime timeOf(const TS_TST_INFO *info);

} // namespace TimeStamp
