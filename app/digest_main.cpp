// belegwerk-digest: the command-line side of Belegwerk. Each mode lives in
// its own file under digest_command/ (see Modes.h); the options are one table
// (digest_command/Options.cpp) that also writes --help and the manual page's
// option list.
#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/TemporaryJournal.h"
#include "timestamp/TimeStampCheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

using namespace DigestCommand;

int main(int argc, char **argv)
{
    // The arguments are read before the application object exists.
    QString problem;
    QList<QByteArray> raw;
    for (int i = 1; i < argc; ++i)
        raw << QByteArray(argv[i]);
    const std::optional<Arguments> args = parseArguments(raw, &problem);
    if (!args) {
        err(problem);
        std::fputs((usage() + QStringLiteral("Mehr mit --help.\n")).toUtf8().constData(), stderr);
        return 2;
    }
    // What a killed run left on a stick goes first, whatever is asked.
    if (const QString removed = FileOps::TemporaryJournal::cleanUpLine(FileOps::TemporaryJournal::cleanUp());
        !removed.isEmpty())
        err(removed);
    switch (args->mode) {
    case Arguments::Mode::Help:
        out(help());
        return 0;
    case Arguments::Mode::Version:
        out(QStringLiteral("belegwerk-digest " BELEGWERK_VERSION "\n"));
        return 0;
    case Arguments::Mode::Pdf:
        return startPdfMaker(args->files);
    case Arguments::Mode::Digests:
    case Arguments::Mode::Check:
    case Arguments::Mode::Stamp:
    case Arguments::Mode::Renew:
    case Arguments::Mode::Folder:
        break;
    }
    QCoreApplication app(argc, argv);
    switch (args->mode) {
    case Arguments::Mode::Digests:
        return printDigests(args->files);
    case Arguments::Mode::Check:
        if (args->caFileGiven)
            if (const QString caProblem = TimeStamp::caFileProblem(args->caFile); !caProblem.isEmpty()) {
                err(caProblem);
                return Unusable;
            }
        return checkSheets(args->files, args->dataFile, args->folderPath, args->caFile);
    case Arguments::Mode::Folder:
        return makeManifest(args->folder, args->output);
    case Arguments::Mode::Stamp:
        return takeStamp(args->authority, args->caFile, args->files);
    case Arguments::Mode::Renew:
        return renewRecords(args->authority, args->caFile, args->files, {args->leadMonths, args->renewNow, args->renewDigest});
    case Arguments::Mode::Pdf:
    case Arguments::Mode::Help:
    case Arguments::Mode::Version:
        break;
    }
    return 2; // not reached: every mode returns above
}
