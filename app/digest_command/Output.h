// What every mode of belegwerk-digest shares: its two outputs and the hash
// objects of one run.
#pragma once

#include "digest/engine/FileDigests.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"

#include <QByteArray>
#include <QString>

namespace DigestCommand {

void out(const QByteArray &bytes);
void out(const QString &text);

// One message on stderr. It may carry names and words from outside, so its
// control characters are escaped; a message is one line.
void err(const QString &text);

// The hash objects and read slots of one run, kept across its files.
class Digester
{
public:
    DigestOutcome run(const QByteArray &path, bool lookForWriters = false);

private:
    DigestBuffers m_buffers;
    TDG_sha1 m_sha1;
    TDG_sha256 m_sha256;
    TDG_tiger m_tiger;
    TDG_haval m_haval;
};

} // namespace DigestCommand
