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

#include <algorithm>
#include <cstdio>
#include <optional>

#include <sys/stat.h>

using namespace DigestCommand;

namespace {

bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --check: sheets and scans one by one, or a folder's archive run.
int check(const Arguments &args)
{
    if (args.caFileGiven)
        if (const QString caProblem = TimeStamp::caFileProblem(args.caFile); !caProblem.isEmpty()) {
            err(caProblem);
            return Unusable;
        }
    // A folder is an archive run of its own: one folder, nothing else.
    if (std::any_of(args.files.begin(), args.files.end(), isFolder)) {
        if (args.files.size() != 1 || args.dataFileGiven || args.folderPathGiven) {
            err(QStringLiteral("Ein ORDNER wird mit --check allein geprüft, ohne weitere Belege und ohne --datei "
                               "oder --ordner-pfad."));
            return Unusable;
        }
        return checkArchive(args.files.first(), args.caFile, args.json, args.reportGiven ? args.report : QByteArray());
    }
    if (args.json || args.reportGiven) {
        err(OnlyWithFolder);
        return Unusable;
    }
    return checkSheets(args.files, args.dataFile, args.folderPath, args.caFile);
}

} // namespace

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
    case Arguments::Mode::Sheet:
        break;
    }
    QCoreApplication app(argc, argv);
    switch (args->mode) {
    case Arguments::Mode::Digests:
        return printDigests(args->files);
    case Arguments::Mode::Check:
        return check(*args);
    case Arguments::Mode::Folder:
        return makeManifest(args->folder, args->output);
    case Arguments::Mode::Stamp:
        return takeStamp(args->authority, args->caFile, args->files);
    case Arguments::Mode::Sheet:
        return makeSheet(args->sheetFile, args->authority, args->caFile);
    case Arguments::Mode::Renew:
        return renewRecords(args->authority, args->caFile, args->files, {args->leadMonths, args->renewNow, args->renewDigest});
    case Arguments::Mode::Pdf:
    case Arguments::Mode::Help:
    case Arguments::Mode::Version:
        break;
    }
    return 2; // not reached: every mode returns above
}
