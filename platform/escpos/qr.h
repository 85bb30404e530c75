#pragma once
// QR symbols built with libqrencode, for printers without a QR command of their own and for
// the simulator's picture.

#include <QByteArray>
#include <QImage>
#include <QList>

namespace corvane::escpos {

// Square module matrix (true = dark), without quiet zone; empty when the data does not fit.
struct MatrizQr {
    int lado = 0;
    QList<bool> modulos; // row by row

    bool escuro(int x, int y) const { return modulos.at(y * lado + x); }
    bool vazia() const { return lado == 0; }
};

// nivelErro: 0 L, 1 M, 2 Q, 3 H. Data is taken as bytes (8-bit mode).
MatrizQr gerarQr(const QByteArray &dados, int nivelErro);

// One-bit image of the symbol with a quiet zone of `margem` modules, `pontosPorModulo` dots
// per module; dark = black.
QImage imagemQr(const MatrizQr &m, int pontosPorModulo, int margem);

// GS v 0 raster of a one-bit image: 1D 76 30 00 xL xH yL yH, rows of ceil(w/8) bytes, most
// significant bit leftmost, 1 = dot.
QByteArray rasterGsV0(const QImage &img);

} // namespace corvane::escpos
