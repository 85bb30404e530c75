#pragma once
// The two sales reports of the back office, handed to the report launcher: accumulated sales
// (dates and presentation) and the ABC curve of products (dates). The dates go without their
// time of day and unchecked; the viewer says when the range makes no sense.

#include "common/report/relatoriojasper.h"

#include <QDateTime>

namespace corvane::storekeep {

// pasta: the program's folder (empty: the running program's). apresentacao: the index picked,
// -1 while the user has not picked one.
TRelatorioVisualizador relatorioVendasAcumuladas(const QDateTime &de, const QDateTime &ate, int apresentacao,
                                                 const QString &pasta = {});
TRelatorioVisualizador relatorioCurvaAbc(const QDateTime &de, const QDateTime &ate, const QString &pasta = {});

} // namespace corvane::storekeep
