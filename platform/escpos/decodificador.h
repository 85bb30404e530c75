#pragma once
// Reads back a byte stream sent to a receipt printer: the commands this layer emits, per family,
// and the common ones around them (unknown commands are skipped). Used by the simulator and by
// tools/print-preview.

#include "platform/escpos/tipos.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace corvane::escpos {

struct Trecho {
    QString texto;
    Estilo estilo;
};

// One printed line; alinhamento is the one in force when its first character arrived.
struct LinhaImpressa {
    QList<Trecho> trechos;
    Alinhamento alinhamento = Alinhamento::Esquerda;
};

struct QrImpresso {
    QByteArray dados;
    int modulo = 3;
    int nivelErro = 0;
    Alinhamento alinhamento = Alinhamento::Esquerda;
};

struct ImagemImpressa {
    QImage imagem; // one bit per dot
    Alinhamento alinhamento = Alinhamento::Esquerda;
};

enum class Evento { CorteTotal, CorteParcial, Gaveta1, Gaveta2 };

using Elemento = std::variant<LinhaImpressa, QrImpresso, ImagemImpressa, Evento>;

struct Documento {
    QList<Elemento> elementos;
    // Whether anything reaches the paper (lines, QR codes, images), as opposed to a drawer pulse.
    bool temPapel() const;
};

// familia: the printer's command family; without it the family is recognised from the
// initialisation sequences this layer sends (Epson when nothing tells otherwise). A Bematech
// mode switch (1D F9 20|35 n) is followed in both cases. Text wider than `colunas` font A
// cells goes on to the next line, as the printer does when its line fills.
Documento decodificar(const QByteArray &bytes, std::optional<Familia> familia = std::nullopt, int colunas = 48);

} // namespace corvane::escpos
