#pragma once
// One print job: the tag language turned into the bytes of one printer family.

#include "platform/escpos/dialeto.h"

#include <QByteArray>
#include <QString>

namespace corvane::escpos {

struct OpcoesTrabalho {
    int colunas = 48;
    PaginaCodigo pagina = PaginaCodigo::CP850;
    bool traduzirTags = true;
    bool cortaPapel = true;
    int linhasEntreCupons = 0;
    ConfigQr qr;
};

// The bytes of one copy of `texto`, from the initialisation to the final feed and cut (see
// PosPrinter::Imprimir for the tag language).
QByteArray montarTrabalho(const QString &texto, const Dialeto &dialeto, const OpcoesTrabalho &opcoes);

} // namespace corvane::escpos
