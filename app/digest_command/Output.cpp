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

QString reportTakenText(const QString &path)
{
    return QStringLiteral("„%1“ gibt es bereits; belegwerk-digest ersetzt keine Datei. Wer einen neuen Bericht will, "
                          "nennt einen anderen Namen.")
        .arg(path);
}

DigestOutcome Digester::run(const QByteArray &path, bool lookForWriters,
                            const std::function<void(std::uint64_t, std::uint64_t)> &progress)
{
    DigestOptions options;
    options.progress = progress;
    options.buffers = &m_buffers;
    options.lookForWriters = lookForWriters;
    return digestFile(path, {&m_sha1, &m_sha256, &m_tiger, &m_haval}, options);
}

} // namespace DigestCommand
