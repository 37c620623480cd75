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

#include <cstdint>
#include <functional>

namespace DigestCommand {

void out(const QByteArray &bytes);
void out(const QString &text);

// One message on stderr. It may carry names and words from outside, so its
// control characters are escaped; a message is one line.
void err(const QString &text);

// Said when the archive run's report would replace a file (belegwerk-digest
// before the run, belegwerk-pdf when it appeared meanwhile).
QString reportTakenText(const QString &path);

// The hash objects and read slots of one run, kept across its files.
class Digester
{
public:
    DigestOutcome run(const QByteArray &path, bool lookForWriters = false,
                      const std::function<void(std::uint64_t done, std::uint64_t total)> &progress = {});

private:
    DigestBuffers m_buffers;
    TDG_sha1 m_sha1;
    TDG_sha256 m_sha256;
    TDG_tiger m_tiger;
    TDG_haval m_haval;
};

} // namespace DigestCommand
