#pragma once
// What the TEF client's windows (menu, data entry, operator message, QR code) share.

#include <QString>

namespace corvane::pos {

// "Voltar": the client's step back, next to mrOk and mrCancel.
inline constexpr int mrRetry = 4;

// The client's texts break lines with CR, CR LF or LF; on the screen each is one line break.
inline QString linhasDoCliente(QString texto)
{
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(u'\r', u'\n');
    return texto;
}

// Text lines a window grows by for a text of the client: one per line break.
inline int linhasExtras(const QString &texto)
{
    return int(linhasDoCliente(texto).count(u'\n'));
}

} // namespace corvane::pos
