// printed-rows IMAGE...: for the tolerance figures, reads the code and the
// printed digest rows of each scan as the check does and prints, per row,
// the edit distance between the text read and the code's value, Tesseract's
// confidence, and what was read. One line per row:
//   IMAGE ROW DISTANCE CONFIDENCE READ
// and "IMAGE - nicht gefunden" where the rows could not be told.
#include "check/PrintedText.h"
#include "page/QrCode.h"
#include "page/PrintedRows.h"
#include "sheet/Sheet.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray path(argv[i]);
        QImageReader reader(QString::fromLocal8Bit(path));
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        const QList<Page::FoundCode> codes = Page::findCodes(image);
        const std::optional<Sheet::Content> content =
            codes.size() == 1 ? Sheet::parseCode(codes.first().text) : std::nullopt;
        if (!content) {
            std::printf("%s - kein Code\n", path.constData());
            status = 1;
            continue;
        }
        const Page::PrintedRows rows = Page::readPrintedRows(image, codes.first().corners);
        if (!rows.found) {
            std::printf("%s - nicht gefunden\n", path.constData());
            continue;
        }
        for (std::size_t r = 0; r < Sheet::Rows.size(); ++r) {
            const QString code = content->digests.*Sheet::Rows[r].text;
            std::printf("%s %s %d %d %s %s\n", path.constData(), Sheet::Rows[r].name.data(),
                        Check::editDistance(rows.values[r], code), rows.confidence[r],
                        qPrintable(rows.labels[r]), qPrintable(rows.values[r]));
        }
    }
    return status;
}
