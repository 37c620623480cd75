// QR codes for the printed sheet: made from a text and painted as squares
// (written by zxing-cpp). They are read back from scans in ScanReading.h.
#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace Page {

class QrCode
{
public:
    // The white border a reader needs around a code, in modules.
    static constexpr int QuietZone = 4;

    // The code of text (UTF-8), written with the UTF-8 ECI marker so that a
    // reader decodes umlauts as they were written, at error-correction level
    // M (a seventh of the code may be lost). nullopt when the text is too
    // long for a QR code.
    static std::optional<QrCode> encode(const QByteArray &text);

    // Modules per side.
    int size() const { return m_size; }
    bool dark(int x, int y) const { return m_dark[std::size_t(y) * std::size_t(m_size) + std::size_t(x)]; }

    // Paints the dark modules in black on the square area, which holds the
    // code without its quiet zone. One path for the whole code, so that no
    // seam shows between neighbouring modules.
    void paint(QPainter &painter, const QRectF &area) const;

private:
    int m_size = 0;
    std::vector<bool> m_dark; // row after row
};

} // namespace Page
