// belegwerk-digest FILE...: the five digests of each file, in the order and
// with the labels of the attestation sheet.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/FileOps.h"
#include "files/WriterDetection.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"

namespace DigestCommand {

int printDigests(const QList<QByteArray> &files)
{
    Digester digester;
    int status = 0;
    bool first = true;
    for (const QByteArray &path : files) {
        // Digests of a file that another program is writing would be of no
        // state it ever had.
        const DigestOutcome result = digester.run(path, true);
        if (result.status == DigestStatus::BeingWritten) {
            err(shown(path) + QStringLiteral(": ") + FileOps::writerText(*result.writer));
            status = 1;
            continue;
        }
        if (result.status != DigestStatus::Ok) {
            err(Sheet::fileFailureText(result.status, shown(path)));
            status = 1;
            continue;
        }
        QByteArray text = (first ? QByteArray() : QByteArray("\n"))
            + Terminal::line(QByteArray(Sheet::NameLabel.data()) + path.mid(path.lastIndexOf('/') + 1)) + '\n';
        for (const Sheet::Row &row : Sheet::Rows)
            text += (row.label + Sheet::textOf(row, result.digests) + QLatin1Char('\n')).toUtf8();
        out(text);
        first = false;
    }
    return status;
}

} // namespace DigestCommand
