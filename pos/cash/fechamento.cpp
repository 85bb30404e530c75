/*
 * Reads the figures of a chosen cash period and runs the closing screen's actions. historico lists
 * the last 60 periods; escolher parses the period code from the chosen entry and loads the header
 * and figures through PeriodoCaixa, keeping them for the window to read; Acertar hands the
 * settling to Caixa and then frees the till.
 */
#include "pos/cash/fechamento.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/report/relatoriojasper.h"
#include "pos/cash/caixa.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"

namespace corvane::pos {

using db::Query;

namespace {

// Each entry ends with " - Mov: " and the period code, which codigoPeriodo reads back.
const QString kSqlHistorico = QStringLiteral(
    "select\n"
    "case when abertfimhorario is null\n"
    "then 'ABERTO em '||cast(to_char(abertinihorario,'dd/mm/yyyy HH24:MI:SS') as varchar)||' ('||DATE(now()) - "
    "DATE(abertinihorario)||' dias)'\n"
    "else 'FECHADO em '||cast(to_char(abertfimhorario,'dd/mm/yyyy HH24:MI:SS') as varchar)||' ('||DATE(now()) - "
    "DATE(abertfimhorario)||' dias)' end||' - Mov: '||abertcod as abertura\n"
    "from abertura\n"
    "order by abertinihorario desc\n"
    "limit 60");

} // namespace

Fechamento::Fechamento(Till &till) : till_(till) {}

QStringList Fechamento::historico()
{
    Query q(till_.dm().FDDBCorvane);
    q.setSql(kSqlHistorico);
    q.open();
    QStringList lista;
    for (; !q.eof(); q.next())
        lista << q.field(QStringLiteral("abertura")).toString();
    return lista;
}

int Fechamento::codigoPeriodo(const QString &entrada)
{
    const QString marca = QStringLiteral("Mov: ");
    const qsizetype pos = entrada.indexOf(marca);
    if (pos < 0)
        return 0;
    bool ok = false;
    // E.g. "... - Mov: 12" gives 12; at most ten characters after the marker are read, and
    // anything that is not a whole number gives 0.
    const int codigo = entrada.mid(pos + marca.size(), 10).toInt(&ok);
    return ok ? codigo : 0;
}

Fechamento::Cabecalho Fechamento::cabecalho(int abertcod)
{
    return PeriodoCaixa::cabecalho(till_.dm().FDDBCorvane, abertcod);
}

Fechamento::Totais Fechamento::totais(int abertcod) { return PeriodoCaixa::totais(till_.dm().FDDBCorvane, abertcod); }

std::vector<Fechamento::Venda> Fechamento::vendas(int abertcod)
{
    return PeriodoCaixa::vendas(till_.dm().FDDBCorvane, abertcod);
}

Fechamento::Cancelamentos Fechamento::cancelamentos(int abertcod)
{
    return PeriodoCaixa::cancelamentos(till_.dm().FDDBCorvane, abertcod);
}

Fechamento::Descontos Fechamento::descontos(int abertcod)
{
    return PeriodoCaixa::descontos(till_.dm().FDDBCorvane, abertcod);
}

void Fechamento::escolher(const QString &entrada)
{
    // periodo_ keeps the parsed code, which Imprimir passes to the report, while the figures
    // follow the header's abertcod.
    periodo_ = codigoPeriodo(entrada);
    cabecalho_ = cabecalho(periodo_);
    // The figures follow the header's period (none: every figure empty).
    const int abertcod = cabecalho_.abertcod;
    totais_ = totais(abertcod);
    vendas_ = vendas(abertcod);
    cancelamentos_ = cancelamentos(abertcod);
    descontos_ = descontos(abertcod);
}

void Fechamento::Imprimir()
{
    TRelatorioVisualizador relatorio(QStringLiteral("pdv_dem_fech_80mm"), till_.dm().dir());
    relatorio.addParametro(QStringLiteral("P_ABERT"), periodo_);
    relatorio.executar(tsVisualizacao);
}

void Fechamento::AbrirGaveta()
{
    if (till_.MeuUsaGaveta() && till_.MeuAbrirGaveta2)
        till_.MeuAbrirGaveta2(QStringLiteral("FECHAMENTO DO CAIXA"), QStringLiteral("DINHEIRO"), 0);
}

bool Fechamento::Acertar(const std::function<void()> &fecharTelas)
{
    Caixa caixa(till_);
    if (!caixa.Acertar())
        return false;
    // Once settled, closing the screen no longer asks for confirmation.
    PerguntarSeDesejaDesistir = false;
    if (fecharTelas)
        fecharTelas();
    try {
        till_.front().MeuColocarCaixaLivre();   // no period is open now: it asks for a new opening
    } catch (const SilentAbort &) {
    }
    return true;
}

bool Fechamento::podeFechar()
{
    return !PerguntarSeDesejaDesistir ||
           Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), Confirmacao) == mrYes;
}

} // namespace corvane::pos
