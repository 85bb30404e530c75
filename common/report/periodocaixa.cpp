/*
 * Reads the figures of one cash period through five fixed SQL queries, each bound to the period
 * code as its only parameter and opened by aberta. cabecalho and totais read the first row only,
 * and vendas walks every row. cancelamentos and descontos take their totals from the first row,
 * where window sums repeat the same figure on each line, then walk every row for the detail lines.
 * The methods share no state, so they may be called in any order and on any connection. moeda and
 * quantidadeValor turn the results into the texts the summaries show.
 */
#include "common/report/periodocaixa.h"

#include "common/db/sqlhelpers.h"
#include "common/util/format.h"

namespace corvane {

using db::Query;

namespace {

// Left joins keep the period's row when the opening fiscal, the closing fiscal or the operator has
// no user row, leaving that name null. A period reads FECHADO as soon as its end time is set,
// whatever else it holds.
const QString kSqlAbertura = QStringLiteral(
    "select\n"
    "abertcod,\n"
    "cast(case when abertfimhorario is not null then 'FECHADO' else 'ABERTO' end as varchar) as situacao,\n"
    "cast(to_char(abertinihorario,'dd/mm/yyyy HH24:MI:SS') as varchar) as dtabertura,\n"
    "fabert.usuusuario as fiscalabertura,\n"
    "o.usuusuario as operador,\n"
    "cast(to_char(abertfimhorario,'dd/mm/yyyy HH24:MI:SS') as varchar) as dtfechamento,\n"
    "ffech.usuusuario as fiscalfechamento\n"
    "from abertura\n"
    "left join usu fabert on abertinifiscalcod=fabert.usucod\n"
    "left join usu ffech on abertfimfiscalcod=ffech.usucod\n"
    "left join usu o on abertoperadcod=o.usucod\n"
    "where abertcod=:0\n"
    "order by abertinihorario desc");

// Only movements not cancelled count, and a type with no movement adds 0 to its sum. valor_caixa
// leaves the closing amount out: opening 100, supplies 50, sales 300 and withdrawals 80 give 100 +
// 50 + 300 - 80 = 370.
const QString kSqlTotal = QStringLiteral(
    "select valor_abertura,valor_suprimento,valor_sangria,valor_pagamento,valor_fechamento,\n"
    "valor_abertura+valor_suprimento+valor_pagamento-valor_sangria as valor_caixa\n"
    "from (\n"
    "select\n"
    "sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as valor_abertura,\n"
    "sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento,\n"
    "sum(case when mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria,\n"
    "sum(case when mvtipo='VENDA' then mvvalor else 0 end) as valor_pagamento,\n"
    "sum(case when mvtipo='FECHAMENTO' then mvvalor else 0 end) as valor_fechamento\n"
    "from mv\n"
    "where mvcanchorario is null\n"
    "and mvabertcod=:0\n"
    ") as t");

// Sales by operator and payment/collection type; each cash line gets the period's opening +
// supplies - withdrawals added: the cash the operator hands over.
const QString kSqlFin = QStringLiteral(
    "select\n"
    "case\n"
    "when mvtipo='ABERTURA' then 1\n"
    "when mvtipo='SUPRIMENTO' then 2\n"
    "when mvtipo='SANGRIA' then 3\n"
    "when mvtipo='VENDA' then 4\n"
    "when mvtipo='FECHAMENTO' then 5\n"
    "else 6\n"
    "end as ordem,\n"
    "mvoperadcod,usuusuario,\n"
    "mvtipo,\n"
    "mvfincod,\n"
    "case\n"
    "when mvtipo in ('ABERTURA') then 'ABERTURA'\n"
    "when mvtipo in ('SUPRIMENTO') then 'SUPRIMENTO'\n"
    "when mvtipo in ('SANGRIA') then 'SANGRIA'\n"
    "when mvtipo in ('FECHAMENTO') then 'FECHAMENTO'\n"
    "else cast(mvfindes||' - '||mvcobdes as varchar)\n"
    "end as mvfindes,\n"
    "sum(mvvalor)+case when (mvfintipo in ('DH') and mvcobdes= 'DINHEIRO') then mvvalor_abat else 0 end as mvvalor\n"
    "from mv\n"
    "join usu on mvoperadcod=usucod\n"
    "left join (\n"
    "select\n"
    "mvabertcod as abat_mvabertcod,\n"
    "sum(case when mvtipo in ('ABERTURA','SUPRIMENTO') then mvvalor else -mvvalor end) as mvvalor_abat\n"
    "from mv\n"
    "where mvcanchorario is null\n"
    "and mvtipo in ('ABERTURA','SUPRIMENTO','SANGRIA')\n"
    "group by mvabertcod\n"
    ") as abat on mvabertcod=abat_mvabertcod\n"
    "where mvcanchorario is null\n"
    "and mvtipo='VENDA'\n"
    "and mvabertcod=:0\n"
    "group by mvtipo,mvoperadcod,usuusuario,mvfincod,mvfindes,mvcobdes,mvfintipo,mvvalor_abat\n"
    "order by ordem,mvfindes");

// Cancelled receipts, and cancelled items of receipts that stand; the totals repeat on every line.
// A cancelled receipt is one line whatever its items: a line cancelled before it counts with it.
const QString kSqlCanc = QStringLiteral(
    "select\n"
    "tipo,\n"
    "cupom,\n"
    "case when cupvlcanc>0 then cupvlcanc else itemvlcanc end as vlcanc,\n"
    "SUM(case when cupcodcanc>0 then 1 end) OVER (ORDER BY 1) as t_cupqtcanc,\n"
    "SUM(case when itemcodcanc>0 then 1 end) OVER (ORDER BY 1) as t_itemqtcanc,\n"
    "SUM(case when cupcodcanc>0 or itemcodcanc>0 then 1 end) OVER (ORDER BY 1) as t_qtcanc,\n"
    "SUM(cupvlcanc) OVER (ORDER BY 1) as t_cupvlcanc,\n"
    "SUM(itemvlcanc) OVER (ORDER BY 1) as t_itemvlcanc,\n"
    "SUM(cupvlcanc+itemvlcanc) OVER (ORDER BY 1) as t_vlcanc\n"
    "from (\n"
    "select\n"
    "cast(case when cupcanchorario is not null then 'CUPOM' else 'ITEM' end as varchar) as tipo,\n"
    "cast(case when cupcanchorario is not null then cast(cupnum as varchar) else "
    "lpad(cast(itemseq as varchar),3,'0')||'-'||cast(cupnum as varchar) end as varchar) as cupom,\n"
    "case when cupcanchorario is not null then cupcod else 0 end as cupcodcanc,\n"
    "case when cupcanchorario is not null then cuptotal else 0 end as cupvlcanc,\n"
    "case when cupcanchorario is null and itemcanchorario is not null then itemcod else 0 end as itemcodcanc,\n"
    "case when cupcanchorario is null and itemcanchorario is not null then itemvltotal else 0 end as itemvlcanc\n"
    "from cupom\n"
    "left join item on cupcod=itemcupcod\n"
    "where (cupcanchorario is not null or itemcanchorario is not null)\n"
    "and cupabertcod=:0\n"
    "group by tipo,cupom,cupcodcanc,cupvlcanc,itemcodcanc,itemvlcanc\n"
    ") as c\n"
    "order by tipo,cupom");

// Per receipt that stands: quantity x (table price - sale price) over its items that stand.
const QString kSqlDesc = QStringLiteral(
    "select\n"
    "cast(cupnum as varchar) as cupnum,\n"
    "vldesc,\n"
    "COUNT(cupnum) OVER (ORDER BY 1) as t_qtdesc,\n"
    "SUM(vldesc) OVER (ORDER BY 1) as t_vldesc\n"
    "from (\n"
    "select\n"
    "cupnum,\n"
    "sum(itemqt*(itemvltab-itemvlven)) as vldesc\n"
    "from cupom\n"
    "left join item on cupcod=itemcupcod\n"
    "where cupcanchorario is null and itemcanchorario is null\n"
    "and itemqt*(itemvltab-itemvlven)>0\n"
    "and cupabertcod=:0\n"
    "group by cupnum\n"
    ") as c\n"
    "order by cupnum");

// texto reads a named column of the current row as text, and valor reads it as Currency; the
// column name is taken as Latin-1.
QString texto(const Query &q, const char *coluna) { return q.field(QLatin1String(coluna)).toString(); }
Currency valor(const Query &q, const char *coluna) { return q.field(QLatin1String(coluna)).toCurrency(); }

// Binds abertcod to the :0 placeholder and opens the query before returning it, so each caller
// reads from the first row.
Query aberta(db::Connection &conn, const QString &sql, int abertcod)
{
    Query q(conn);
    q.setSql(sql);
    q.setParams(abertcod);
    q.open();
    return q;
}

} // namespace

// An unknown code leaves the default Cabecalho untouched: every text stays empty and aberto() is
// false.
PeriodoCaixa::Cabecalho PeriodoCaixa::cabecalho(db::Connection &conn, int abertcod)
{
    Query q = aberta(conn, kSqlAbertura, abertcod);
    Cabecalho c;
    if (q.isEmpty())
        return c;
    // abertcod comes from the row, not from the argument, so it is only set when a period was
    // found; the cast narrows what toInt returns to the struct's int.
    c.abertcod = static_cast<int>(q.field(QStringLiteral("abertcod")).toInt());
    c.situacao = texto(q, "situacao");
    c.dtabertura = texto(q, "dtabertura");
    c.fiscalabertura = texto(q, "fiscalabertura");
    c.operador = texto(q, "operador");
    c.dtfechamento = texto(q, "dtfechamento");
    c.fiscalfechamento = texto(q, "fiscalfechamento");
    return c;
}

// The aggregate has no group by, so it yields a single row. The braces fill Totais in member
// order, so the select's column order must stay in step with the struct.
PeriodoCaixa::Totais PeriodoCaixa::totais(db::Connection &conn, int abertcod)
{
    Query q = aberta(conn, kSqlTotal, abertcod);
    return {valor(q, "valor_abertura"), valor(q, "valor_suprimento"), valor(q, "valor_sangria"),
            valor(q, "valor_pagamento"), valor(q, "valor_fechamento"), valor(q, "valor_caixa")};
}

// One Venda per row, in the query's order, by ordem and then by the payment and collection text; a
// period with no sale yields an empty vector.
std::vector<PeriodoCaixa::Venda> PeriodoCaixa::vendas(db::Connection &conn, int abertcod)
{
    Query q = aberta(conn, kSqlFin, abertcod);
    std::vector<Venda> linhas;
    for (; !q.eof(); q.next())
        linhas.push_back({texto(q, "mvfindes"), texto(q, "usuusuario"), valor(q, "mvvalor")});
    return linhas;
}

PeriodoCaixa::Cancelamentos PeriodoCaixa::cancelamentos(db::Connection &conn, int abertcod)
{
    Query q = aberta(conn, kSqlCanc, abertcod);
    Cancelamentos c;
    // The t_ columns are window sums over the whole result and equal on every row, so the first
    // row alone gives the totals. A whole cancelled receipt 12 plus item 3 of receipt 15 give
    // lines "12" and "003-15", with qtCupons 1, qtItens 1 and qt 2.
    if (!q.isEmpty()) {
        c.qtCupons = q.field(QStringLiteral("t_cupqtcanc")).toInt();
        c.qtItens = q.field(QStringLiteral("t_itemqtcanc")).toInt();
        c.qt = q.field(QStringLiteral("t_qtcanc")).toInt();
        c.vlCupons = valor(q, "t_cupvlcanc");
        c.vlItens = valor(q, "t_itemvlcanc");
        c.vl = valor(q, "t_vlcanc");
    }
    // The loop starts on the same first row the totals came from, so that row is also the first
    // detail line.
    for (; !q.eof(); q.next())
        c.linhas.push_back({texto(q, "tipo"), texto(q, "cupom"), valor(q, "vlcanc")});
    return c;
}

// Only receipts that stand and have a positive difference appear. Two units at a table price of
// 10.00 sold at 9.50 add 2 x 0.50 = 1.00 to that receipt's vldesc, and items sold above table
// price are filtered out before the sum.
PeriodoCaixa::Descontos PeriodoCaixa::descontos(db::Connection &conn, int abertcod)
{
    Query q = aberta(conn, kSqlDesc, abertcod);
    Descontos d;
    // Like the cancellation totals, qt and vl repeat on every row and are read once from the
    // first.
    if (!q.isEmpty()) {
        d.qt = q.field(QStringLiteral("t_qtdesc")).toInt();
        d.vl = valor(q, "t_vldesc");
    }
    for (; !q.eof(); q.next())
        d.linhas.push_back({texto(q, "cupnum"), valor(q, "vldesc")});
    return d;
}

// The mask gives thousands grouping and two decimals after the "R$ " prefix.
QString PeriodoCaixa::moeda(Currency v) { return QStringLiteral("R$ ") + FormatFloat("#,##0.00", v); }

QString PeriodoCaixa::quantidadeValor(qint64 quantidade, Currency v)
{
    // The count goes through mask "0", a whole number without decimals, and the value follows in
    // parentheses with the same mask moeda uses.
    return FormatFloat("0", static_cast<double>(quantidade)) + QStringLiteral(" (R$ ") + FormatFloat("#,##0.00", v) +
           u')';
}

} // namespace corvane
