// belegwerk-digest --pdf: hands over to belegwerk-pdf, the program that
// makes the pages, so that no other run of belegwerk-digest loads Qt's GUI
// library, fonts or the QR code library.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Output.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace DigestCommand {

QByteArray pdfMaker()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const QByteArray program = n > 0 ? QByteArray(self, n) : QByteArray();
    return program.left(program.lastIndexOf('/') + 1) + BELEGWERK_PDF_MAKER;
}

int startPdfMaker(const QList<QByteArray> &sheets)
{
    const QByteArray maker = pdfMaker();
    std::vector<char *> argv{const_cast<char *>(maker.constData()), const_cast<char *>("--")};
    for (const QByteArray &sheet : sheets)
        argv.push_back(const_cast<char *>(sheet.constData()));
    argv.push_back(nullptr);
    ::execv(maker.constData(), argv.data());
    const int error = errno;
    err(QStringLiteral("Das Programm, das PDFs erzeugt („%1“), fehlt oder lässt sich nicht starten (%2). Bitte "
                       "installieren Sie Belegwerk vollständig.")
            .arg(QFile::decodeName(maker), QString::fromLocal8Bit(std::strerror(error))));
    return 2;
}

} // namespace DigestCommand
