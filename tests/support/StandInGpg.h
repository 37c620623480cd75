// A "gpg" first on the search path that records its arguments (one a line),
// its standard input and its environment, writes "stand-in" and a line feed
// as its output (to its standard output for "-o -", else to the file named
// after "-o"), and exits with the status asked for. Environment variables
// steer it: BELEGWERK_STANDIN_STATUS (exit status, 0 unless set),
// BELEGWERK_STANDIN_OUTPUT (0: it writes no output), BELEGWERK_STANDIN_STATUS_LINES
// (lines it writes to the descriptor named after "--status-fd"),
// BELEGWERK_STANDIN_WAIT (a path it waits for, up to 20 seconds, after
// writing and before it ends; it makes the file "waiting" in its own
// directory first), BELEGWERK_STANDIN_IGNORE_TERM (1: it ignores SIGTERM),
// BELEGWERK_STANDIN_SIGNAL (a signal name such as KILL: it ends by that
// signal instead of exiting).
#pragma once

#include "support/ScopedEnv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class StandInGpg
{
public:
    StandInGpg();

    bool ran() const;
    // It went through to its end (was neither terminated nor killed).
    bool ended() const;
    QStringList arguments() const;
    QByteArray input() const;
    QByteArray environment() const;
    // A path in the stand-in's own directory.
    QString path(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_bin;
    ScopedEnv m_path;
    ScopedEnv m_log;
};
