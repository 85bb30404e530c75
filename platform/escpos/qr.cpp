#include "platform/escpos/qr.h"

#include <qrencode.h>

#include <memory>

namespace corvane::escpos {

MatrizQr gerarQr(const QByteArray &dados, int nivelErro)
{
    MatrizQr m;
    if (dados.isEmpty())
        return m;
    const auto nivel = static_cast<QRecLevel>(qBound(0, nivelErro, 3));
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeData(static_cast<int>(dados.size()), reinterpret_cast<const unsigned char *>(dados.constData()), 0,
                          nivel),
        &QRcode_free);
    if (!qr)
        return m;
    m.lado = qr->width;
    m.modulos.resize(qsizetype(m.lado) * m.lado);
    for (int i = 0; i < m.lado * m.lado; ++i)
        m.modulos[i] = (qr->data[i] & 1) != 0;
    return m;
}

QImage imagemQr(const MatrizQr &m, int pontosPorModulo, int margem)
{
    const int p = qMax(1, pontosPorModulo);
    const int lado = (m.lado + 2 * margem) * p;
    QImage img(lado, lado, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    img.fill(0);
    for (int y = 0; y < m.lado; ++y) {
        for (int x = 0; x < m.lado; ++x) {
            if (!m.escuro(x, y))
                continue;
            for (int dy = 0; dy < p; ++dy)
                for (int dx = 0; dx < p; ++dx)
                    img.setPixel((x + margem) * p + dx, (y + margem) * p + dy, 1);
        }
    }
    return img;
}

QByteArray rasterGsV0(const QImage &img)
{
    const int largura = img.width();
    const int altura = img.height();
    const int bytesLinha = (largura + 7) / 8;
    QByteArray out;
    out.reserve(8 + bytesLinha * altura);
    out.append("\x1D\x76\x30\x00", 4);
    out.append(char(bytesLinha & 0xFF));
    out.append(char(bytesLinha >> 8));
    out.append(char(altura & 0xFF));
    out.append(char(altura >> 8));
    for (int y = 0; y < altura; ++y) {
        for (int bx = 0; bx < bytesLinha; ++bx) {
            unsigned char b = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = bx * 8 + bit;
                if (x < largura && qGray(img.pixel(x, y)) < 128)
                    b |= static_cast<unsigned char>(0x80 >> bit);
            }
            out.append(static_cast<char>(b));
        }
    }
    return out;
}

} // namespace corvane::escpos
