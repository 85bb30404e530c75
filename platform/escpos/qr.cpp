/*
 * Encodes bytes into a QR module matrix with libqrencode, paints a matrix as a one-bit image with
 * a quiet zone, and packs any image into a GS v 0 raster command that has one bit per dot.
 */
#include "platform/escpos/qr.h"

#include <qrencode.h>

#include <memory>

namespace corvane::escpos {

QrMatrix encodeQr(const QByteArray &data, int errorLevel)
{
    QrMatrix m;
    if (data.isEmpty())
        return m;
    // Levels outside 0..3 are clamped, so 5 gives 3 (H). QRecLevel lists L, M, Q and H as 0 to 3.
    const auto level = static_cast<QRecLevel>(qBound(0, errorLevel, 3));
    // Version 0 lets libqrencode choose the smallest version that fits. A null result leaves the
    // matrix empty. QRcode_free runs on every return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
                          level),
        &QRcode_free);
    if (!qr)
        return m;
    m.side = qr->width;
    m.modules.resize(qsizetype(m.side) * m.side);
    for (int i = 0; i < m.side * m.side; ++i)
        m.modules[i] = (qr->data[i] & 1) != 0;
    return m;
}

QImage qrImage(const QrMatrix &m, int dotsPerModule, int margin)
{
    const int p = qMax(1, dotsPerModule);
    // Side in dots: a 21-module symbol with margin 2 and 4 dots per module gives (21 + 4) * 4 =
    // 100.
    const int side = (m.side + 2 * margin) * p;
    QImage img(side, side, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    // Palette index 0 is white, so filling with 0 paints the quiet zone and all light modules.
    img.fill(0);
    for (int y = 0; y < m.side; ++y) {
        for (int x = 0; x < m.side; ++x) {
            if (!m.dark(x, y))
                continue;
            for (int dy = 0; dy < p; ++dy)
                for (int dx = 0; dx < p; ++dx)
                    img.setPixel((x + margin) * p + dx, (y + margin) * p + dy, 1);
        }
    }
    return img;
}

QByteArray rasterGsV0(const QImage &img)
{
    const int width = img.width();
    const int height = img.height();
    // Rows are padded to whole bytes: a width of 100 gives 13 bytes, and the last 4 bits of each
    // row stay 0.
    const int rowBytes = (width + 7) / 8;
    QByteArray out;
    out.reserve(8 + rowBytes * height);
    out.append("\x1D\x76\x30\x00", 4);
    // Width in bytes and height in dots are written low byte first.
    out.append(char(rowBytes & 0xFF));
    out.append(char(rowBytes >> 8));
    out.append(char(height & 0xFF));
    out.append(char(height >> 8));
    for (int y = 0; y < height; ++y) {
        for (int bx = 0; bx < rowBytes; ++bx) {
            unsigned char b = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = bx * 8 + bit;
                // Pixels are tested by grey level, so any image format works. Padding bits past
                // the width stay 0.
                if (x < width && qGray(img.pixel(x, y)) < 128)
                    b |= static_cast<unsigned char>(0x80 >> bit);
            }
            out.append(static_cast<char>(b));
        }
    }
    return out;
}

} // namespace corvane::escpos
