#include "support/StandInGpg.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>

StandInGpg::StandInGpg()
    : m_bin(m_dir.path() + QStringLiteral("/bin")),
      m_path("PATH", QFile::encodeName(m_bin) + ':' + qgetenv("PATH")),
      m_log("BELEGWERK_STANDIN_LOG", QFile::encodeName(m_dir.path()))
{
    QDir().mkpath(m_bin);
    writeFile(m_bin + QStringLiteral("/gpg"), R"(#!/bin/sh
log="$BELEGWERK_STANDIN_LOG"
[ "$BELEGWERK_STANDIN_IGNORE_TERM" = 1 ] && trap '' TERM
: > "$log/args"
for a in "$@"; do printf '%s\n' "$a" >> "$log/args"; done
env > "$log/env"
cat > "$log/stdin"
out=; statusfd=; prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  [ "$prev" = "--status-fd" ] && statusfd=$a
  prev=$a
done
if [ "${BELEGWERK_STANDIN_OUTPUT:-1}" = 1 ]; then
  if [ "$out" = - ]; then printf 'stand-in\n'; else printf 'stand-in\n' > "$out"; fi
fi
case "$statusfd" in
  ''|*[!0-9]*) ;;
  *) [ -n "$BELEGWERK_STANDIN_STATUS_LINES" ] && eval "printf '%s\n' \"\$BELEGWERK_STANDIN_STATUS_LINES\" >&$statusfd" ;;
esac
if [ -n "$BELEGWERK_STANDIN_WAIT" ]; then
  : > "$log/waiting"
  n=0
  while [ ! -e "$BELEGWERK_STANDIN_WAIT" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done
fi
: > "$log/ended"
[ -n "$BELEGWERK_STANDIN_SIGNAL" ] && kill -s "$BELEGWERK_STANDIN_SIGNAL" $$
exit "${BELEGWERK_STANDIN_STATUS:-0}"
)");
    QFile::setPermissions(m_bin + QStringLiteral("/gpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool StandInGpg::ran() const
{
    return QFile::exists(path(QStringLiteral("args")));
}

bool StandInGpg::ended() const
{
    return QFile::exists(path(QStringLiteral("ended")));
}

QStringList StandInGpg::arguments() const
{
    QStringList lines = QString::fromUtf8(readAll(path(QStringLiteral("args")))).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

QByteArray StandInGpg::input() const
{
    return readAll(path(QStringLiteral("stdin")));
}

QByteArray StandInGpg::environment() const
{
    return readAll(path(QStringLiteral("env")));
}

QString StandInGpg::path(const QString &name) const
{
    return m_dir.path() + QLatin1Char('/') + name;
}
