#include "app/digest_command/Output.h"

#include "terminal/TerminalText.h"

#include <cstdio>

namespace DigestCommand {

void out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

void out(const QString &text)
{
    out(text.toUtf8());
}

void err(const QString &text)
{
    std::fflush(stdout);
    std::fputs(("belegwerk-digest: " + Terminal::escaped(text) + '\n').toUtf8().constData(), stderr);
}

DigestOutcome Digester::run(const QByteArray &path, bool lookForWriters)
{
    DigestOptions options;
    options.buffers = &m_buffers;
    options.lookForWriters = lookForWriters;
    return digestFile(path, {&m_sha1, &m_sha256, &m_tiger, &m_haval}, options);
}

} // namespace DigestCommand
