#include "page/QrCode.h"

#include <QPainter>
#include <QPainterPath>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <stdexcept>

namespace Page {

namespace {

// zxing-cpp's scale for QR codes runs from 0 to 8 in pairs: L, M, Q, H.
constexpr int EccLevelM = 4;

} // namespace

std::optional<QrCode> QrCode::encode(const QByteArray &text)
{
    ZXing::BitMatrix matrix;
    try {
        matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                     .setEncoding(ZXing::CharacterSet::UTF8)
                     .setEccLevel(EccLevelM)
                     .setMargin(0)
                     .encode(text.toStdString(), 0, 0);
    } catch (const std::invalid_argument &) {
        return std::nullopt; // more than a QR code holds
    }
    QrCode code;
    code.m_size = matrix.width();
    code.m_dark.resize(std::size_t(code.m_size) * std::size_t(code.m_size));
    for (int y = 0; y < code.m_size; ++y)
        for (int x = 0; x < code.m_size; ++x)
            code.m_dark[std::size_t(y) * std::size_t(code.m_size) + std::size_t(x)] = matrix.get(x, y);
    return code;
}

void QrCode::paint(QPainter &painter, const QRectF &area) const
{
    const double module = area.width() / m_size;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size;) {
            if (!dark(x, y)) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < m_size && dark(end, y))
                ++end;
            path.addRect(QRectF(area.left() + x * module, area.top() + y * module, (end - x) * module, module));
            x = end;
        }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(path, Qt::black);
    painter.restore();
}

} // namespace Page
