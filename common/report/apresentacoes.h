#pragma once
// The presentations of the accumulated sales report, by the number the launcher passes in
// P_APR (0..4): the back office's list and the viewer's headings read the same names.

#include <QStringList>

namespace corvane {

inline const QStringList &apresentacoesVendas()
{
    static const QStringList nomes{QStringLiteral("Data"), QStringLiteral("Loja"), QStringLiteral("Operação"),
                                   QStringLiteral("Operador"), QStringLiteral("Cobrança")};
    return nomes;
}

} // namespace corvane
