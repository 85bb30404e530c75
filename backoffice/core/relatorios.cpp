/*
 * Builds the two sales report launchers; each names its report and the program folder and adds the
 * date range, plus the presentation index for accumulated sales.
 */
#include "backoffice/core/relatorios.h"

namespace corvane::storekeep {

// The back office keeps the viewer's jar directly in its folder.
TRelatorioVisualizador relatorioVendasAcumuladas(const QDateTime &de, const QDateTime &ate, int apresentacao,
                                                 const QString &pasta)
{
    TRelatorioVisualizador r(QStringLiteral("pdv_venda_acumulada_80mm"), pasta, QString());
    r.addParametro(QStringLiteral("P_DTDE"), de);
    r.addParametro(QStringLiteral("P_DTATE"), ate);
    // The index goes as given, -1 included when nothing was picked.
    r.addParametro(QStringLiteral("P_APR"), apresentacao);
    return r;
}

TRelatorioVisualizador relatorioCurvaAbc(const QDateTime &de, const QDateTime &ate, const QString &pasta)
{
    // The same date parameters as the accumulated sales report, without a presentation.
    TRelatorioVisualizador r(QStringLiteral("pdv_curva_abc_80mm"), pasta, QString());
    r.addParametro(QStringLiteral("P_DTDE"), de);
    r.addParametro(QStringLiteral("P_DTATE"), ate);
    return r;
}

} // namespace corvane::storekeep
