#pragma once
// QR symbols built with libqrencode, for printers without a QR command of their own and for
// the simulator's picture.

#include <QByteArray>
#include <QImage>
#include <QList>

namespace corvane::escpos {

// Square module matrix (true = dark), without quiet zone; empty when the data does not fit.
struct QrMatrix {
    int side = 0;
    QList<bool> modules; // row by row

    bool dark(int x, int y) const { return modules.at(y * side + x); }
    bool isEmpty() const { return side == 0; }
};

// errorLevel: 0 L, 1 M, 2 Q, 3 H. Data is taken as bytes (8-bit mode).
QrMatrix encodeQr(const QByteArray &data, int errorLevel);

// One-bit image of the symbol with a quiet zone of `margin` modules, `dotsPerModule` dots
// per module; dark = black.
QImage qrImage(const QrMatrix &m, int dotsPerModule, int margin);

// GS v 0 raster of a one-bit image: 1D 76 30 00 xL xH yL yH, rows of ceil(w/8) bytes, most
// significant bit leftmost, 1 = dot.
QByteArray rasterGsV0(const QImage &img);

} // namespace corvane::escpos
