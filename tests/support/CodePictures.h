// Pictures of QR codes for checks from a scan: each text as a code, side by
// side on a white page, written in the format the file name's suffix says.
#pragma once

#include "page/QrCode.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

inline void writeCodePicture(const QString &path, const QList<QByteArray> &texts)
{
    constexpr int Pixels = 6; // per module
    QImage image(1200, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    int left = 40;
    for (const QByteArray &text : texts) {
        const std::optional<Page::QrCode> code = Page::QrCode::encode(text);
        ASSERT_TRUE(code.has_value());
        const int side = code->size() * Pixels;
        code->paint(painter, QRectF(left, 40, side, side));
        left += side + 40;
    }
    painter.end();
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}
