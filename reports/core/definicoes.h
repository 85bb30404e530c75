#pragma once
// The reports the viewer knows, each a query and a layout:
//   pdv_dem_fech_80mm         the closing statement of one cash period (P_ABERT)
//   pdv_venda_acumulada_80mm  sales between two dates (P_DTDE, P_DTATE), grouped by P_APR
//   pdv_curva_abc_80mm        the ABC curve of the products sold between two dates

#include "reports/core/pedido.h"
#include "reports/core/relatorio.h"

#include <vector>

namespace corvane::db {
class Connection;
}

namespace corvane::relatorios {

// Accumulated sales: closed receipts that stand, by the day they closed.
enum class Apresentacao { Data = 0, Loja = 1, Operacao = 2, Operador = 3, Cobranca = 4 };
struct LinhaVendas {
    QString grupo;
    qint64 cupons = 0;   // receipts (for Cobranca: receipts paid with it)
    Currency valor;      // receipts' totals (for Cobranca: the payments' settled amounts)
};
struct VendasAcumuladas {
    std::vector<LinhaVendas> linhas;
    qint64 cupons = 0;   // receipts in the period
    Currency valor;      // sum of the lines
};
VendasAcumuladas vendasAcumuladas(db::Connection &conn, QDate de, QDate ate, Apresentacao apresentacao);

// The ABC curve: products by revenue, largest first. A while the cumulative share is up to
// 80 %, B up to 95 %, C the rest.
struct LinhaAbc {
    qint64 procod = 0;
    QString prodes;
    Currency qt, valor;
    Currency participacao, acumulada;   // per cent, four decimals
    char classe = 'C';
};
std::vector<LinhaAbc> curvaAbc(db::Connection &conn, QDate de, QDate ate);
char classeAbc(Currency acumulado, Currency total);

QStringList relatoriosConhecidos();
// Throws ErroRelatorio, naming the known ones, for a name that is none of them.
void exigirRelatorioConhecido(const QString &nome);
// The filled report a request asks for; throws ErroRelatorio for an unknown report, bad
// parameters or a period that does not exist.
Relatorio gerar(db::Connection &conn, const Pedido &pedido, const QDateTime &agora = QDateTime::currentDateTime());

} // namespace corvane::relatorios
