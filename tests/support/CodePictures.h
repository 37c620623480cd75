// Pictures for checks from a scan: QR codes side by side on a white page
// wide enough for them, and a page covered with marks like a code's corner
// squares, written in the format the file name's suffix says.
#pragma once

#include "page/QrCode.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>

#include <algorithm>

#include <gtest/gtest.h>

inline void writeCodePicture(const QString &path, const QList<QByteArray> &texts)
{
    constexpr int Pixels = 6; // per module
    QList<Page::QrCode> codes;
    int width = 40;
    for (const QByteArray &text : texts) {
        const std::optional<Page::QrCode> code = Page::QrCode::encode(text);
        ASSERT_TRUE(code.has_value());
        codes << *code;
        width += code->size() * Pixels + 40;
    }
    QImage image(std::max(width, 1200), 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    int left = 40;
    for (const Page::QrCode &code : codes) {
        const int side = code.size() * Pixels;
        code.paint(painter, QRectF(left, 40, side, side));
        left += side + 40;
    }
    painter.end();
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// A grey page of 2000 × 2000 pixels covered with small squares like a QR
// code's corner marks (dark 7 × 7, light 5 × 5, dark 3 × 3 modules of two
// pixels), a few pixels apart: each is a candidate for a QR reader's
// detector, whose work grows with their number. A few kilobytes as PNG.
inline void writeCornerMarkPage(const QString &path)
{
    constexpr int Module = 2;
    constexpr int Step = 7 * Module + 5;
    QImage image(2000, 2000, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 4; y + 7 * Module < image.height(); y += Step)
        for (int x = 4; x + 7 * Module < image.width(); x += Step) {
            painter.fillRect(x, y, 7 * Module, 7 * Module, Qt::black);
            painter.fillRect(x + Module, y + Module, 5 * Module, 5 * Module, Qt::white);
            painter.fillRect(x + 2 * Module, y + 2 * Module, 3 * Module, 3 * Module, Qt::black);
        }
    painter.end();
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}
