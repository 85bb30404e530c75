/*
 * Builds the reports the viewer knows from the database. gerar picks a builder by the request's
 * name. Each builder reads its parameters from the Pedido, queries, and fills a Relatorio: header
 * fields, then blocks that are field lists, tables (columns, rows, an empty text and an optional
 * total row) or signatures. vendasAcumuladas and curvaAbc return the raw figures; the builders
 * turn them into cells, adding per-cent shares computed by percentual. Every amount, quantity and
 * share is a Currency.
 */
#include "reports/core/definicoes.h"

#include "common/db/sqlhelpers.h"
#include "common/report/apresentacoes.h"
#include "common/report/periodocaixa.h"

namespace corvane::relatorios {

using db::Query;

namespace {

// The request names that gerar matches, and the list relatoriosConhecidos reports.
const QString kFechamento = QStringLiteral("pdv_dem_fech_80mm");
const QString kVendasAcumuladas = QStringLiteral("pdv_venda_acumulada_80mm");
const QString kCurvaAbc = QStringLiteral("pdv_curva_abc_80mm");

// Closed receipts that stand, closed between :0 and :1 (dates, both included).
const QString kCupons = QStringLiteral(
    "select cupcod, cuplojacod, cupopnfcod, cupoperadcod, cupfimhorario, cuptotal\n"
    "from cupom\n"
    "where cupsta = 'FECHADO' and cupcanchorario is null\n"
    "and cupfimhorario::date between :0 and :1");

// kCupons becomes the CTE c, and each grouping reads from it. Every branch returns the columns
// grupo, cupons and valor that vendasAcumuladas reads, and leaves :0 and :1 for the caller's
// dates.
QString sqlVendas(Apresentacao a)
{
    const QString base = QStringLiteral("with c as (\n") + kCupons + QStringLiteral("\n)\n");
    switch (a) {
    case Apresentacao::Data:
        // The label is text, so the rows are ordered by the date itself: 02/01 comes after 31/12
        // of the year before.
        return base + QStringLiteral(
                          "select to_char(cupfimhorario::date, 'DD/MM/YYYY') as grupo, count(*) as cupons, "
                          "sum(cuptotal) as valor\n"
                          "from c group by cupfimhorario::date order by cupfimhorario::date");
    case Apresentacao::Loja:
        // Store 3 with an empty fantasy name and description "Centro" gives "3 - Centro"; a store
        // missing from emp (left join) gives "3 - ".
        return base + QStringLiteral(
                          "select cuplojacod || ' - ' || coalesce(nullif(max(empfan), ''), max(empdes), '') as grupo, "
                          "count(*) as cupons, sum(cuptotal) as valor\n"
                          "from c left join emp on empcod = cuplojacod\n"
                          "group by cuplojacod order by cuplojacod");
    case Apresentacao::Operacao:
        // A receipt without an operation has a null code, which makes the whole concatenation
        // null, so it is grouped as 'Sem operação'.
        return base + QStringLiteral(
                          "select coalesce(cupopnfcod || ' - ' || coalesce(max(opnfdes), ''), 'Sem operação') as grupo, "
                          "count(*) as cupons, sum(cuptotal) as valor\n"
                          "from c left join opnf on opnfcod = cupopnfcod\n"
                          "group by cupopnfcod order by cupopnfcod");
    case Apresentacao::Operador:
        // The user's login name; for a code missing from usu, "Operador 7"; for a null code, 'Sem
        // operador'. Ordered by that label.
        return base + QStringLiteral(
                          "select coalesce(max(usuusuario), 'Operador ' || cupoperadcod, 'Sem operador') as grupo, "
                          "count(*) as cupons, sum(cuptotal) as valor\n"
                          "from c left join usu on usucod = cupoperadcod\n"
                          "group by cupoperadcod order by 1");
    case Apresentacao::Cobranca:
        // The inner join drops receipts with no standing payment. A receipt paid twice by the same
        // collection type counts once (distinct), and valor sums the payments, not the receipts'
        // totals.
        return base + QStringLiteral(
                          "select coalesce(max(cobdes), max(pagcobdes), 'Cobrança ' || pagcobcod) as grupo, "
                          "count(distinct cupcod) as cupons, sum(pagvalor) as valor\n"
                          "from c join pag on pagcupcod = cupcod and pagcanchorario is null\n"
                          "left join cob on cobcod = pagcobcod\n"
                          "group by pagcobcod order by 1");
    }
    // Reached only for a value outside the enumerators; the query is then empty.
    return {};
}

// Products sold in closed receipts that stand, lines that stand; the description the product
// has now, else the one it was sold with.
const QString kAbc = QStringLiteral(
    "select v.itemprocod as procod, coalesce(nullif(pro.prodes, ''), v.itemprodes, '') as prodes, v.qt, v.valor\n"
    "from (\n"
    "select itemprocod, max(itemprodes) as itemprodes, sum(itemqt) as qt, sum(itemvltotal) as valor\n"
    "from cupom join item on itemcupcod = cupcod\n"
    "where cupsta = 'FECHADO' and cupcanchorario is null and itemcanchorario is null\n"
    "and cupfimhorario::date between :0 and :1\n"
    "group by itemprocod\n"
    ") as v\n"
    "left join pro on pro.procod = v.itemprocod\n"
    "order by v.valor desc, v.itemprocod");

// The first company by code: its fantasy name, or its description when the fantasy name is empty
// or null.
const QString kEmpresa = QStringLiteral("select coalesce(nullif(empfan, ''), empdes) from emp order by empcod limit 1");

// Returns the query already open on its first row, for the caller's eof/next loop.
Query aberta(db::Connection &conn, const QString &sql, const db::Parametro &params)
{
    Query q(conn);
    q.setSql(sql);
    q.setParams(params);
    q.open();
    return q;
}

// One hundred as a Currency: whole units are scaled by kScale.
Currency cem() { return Currency::fromUnits(100 * Currency::kScale); }

// parte as a share of total, in per cent; zero of a zero total.
Currency percentual(Currency parte, Currency total)
{
    // Multiplying before dividing keeps the share's decimals: 25 of 200 gives 2500 / 200 = 12.5.
    return total == Currency() ? Currency() : parte.times(cem()).dividedBy(total);
}

QString dataBr(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

Campo campo(const QString &rotulo, const QString &valor) { return {rotulo, Celula::de(valor)}; }

// vazio goes into the block's texts; the callers pass the line for a table with no rows, and the
// class summary passes none.
Bloco tabela(const QString &titulo, std::vector<Coluna> colunas, const QString &vazio)
{
    Bloco b;
    b.tipo = Bloco::Tipo::Tabela;
    b.titulo = titulo;
    b.colunas = std::move(colunas);
    b.textos << vazio;
    return b;
}

// P_DTDE and P_DTATE, in order.
std::pair<QDate, QDate> periodo(const Pedido &p)
{
    const QDate de = p.data(QStringLiteral("P_DTDE"));
    const QDate ate = p.data(QStringLiteral("P_DTATE"));
    // Equal dates are accepted, giving a one-day period; only a start after the end is refused.
    if (de > ate)
        throw ErroRelatorio(QStringLiteral("A data inicial (%1) é posterior à data final (%2).")
                                .arg(dataBr(de), dataBr(ate)));
    return {de, ate};
}

// The issue time is the agora passed in, which gerar takes as the current time by default.
Relatorio novo(db::Connection &conn, const QString &nome, const QString &titulo, const QDateTime &agora)
{
    Relatorio r;
    r.nome = nome;
    r.titulo = titulo;
    r.empresa = db::EncontraValor(conn, kEmpresa).toString();
    r.emitido = agora;
    return r;
}

Relatorio fechamento(db::Connection &conn, const Pedido &p, const QDateTime &agora)
{
    const int abertcod = p.inteiro(QStringLiteral("P_ABERT"));
    const PeriodoCaixa::Cabecalho c = PeriodoCaixa::cabecalho(conn, abertcod);
    // The header comes back with code 0 when the period does not exist.
    if (c.abertcod == 0)
        throw ErroRelatorio(QStringLiteral("Movimento de caixa %1 não encontrado.").arg(abertcod));
    Relatorio r = novo(conn, kFechamento, QStringLiteral("FECHAMENTO DE CAIXA"), agora);
    // The number of the first PDV by code; the PDV line is left out of the header when there is
    // none.
    const QString pdv = db::EncontraValor(conn, QStringLiteral("select pdvnum from pdv order by pdvcod limit 1")).toString();
    r.cabecalho = {campo(QStringLiteral("Movimento:"), QString::number(c.abertcod) + QStringLiteral(" - ") + c.situacao)};
    if (!pdv.isEmpty())
        r.cabecalho.push_back(campo(QStringLiteral("PDV:"), pdv));
    r.cabecalho.push_back(campo(QStringLiteral("Horário abertura:"), c.dtabertura));
    r.cabecalho.push_back(campo(QStringLiteral("Fiscal:"), c.fiscalabertura));
    r.cabecalho.push_back(campo(QStringLiteral("Operador:"), c.operador));
    r.cabecalho.push_back(campo(QStringLiteral("Horário fechamento:"), c.dtfechamento));
    r.cabecalho.push_back(campo(QStringLiteral("Fiscal fechamento:"), c.fiscalfechamento));

    const PeriodoCaixa::Totais t = PeriodoCaixa::totais(conn, abertcod);
    Bloco resumo;
    resumo.titulo = QStringLiteral("RESUMO");
    resumo.campos = {{QStringLiteral("Abertura (+):"), Celula::de(Tipo::Reais, t.abertura)},
                     {QStringLiteral("Suprimento (+):"), Celula::de(Tipo::Reais, t.suprimento)},
                     {QStringLiteral("Venda (+):"), Celula::de(Tipo::Reais, t.pagamento)},
                     {QStringLiteral("Sangria (-):"), Celula::de(Tipo::Reais, t.sangria)},
                     {QStringLiteral("Total acerto (=):"), Celula::de(Tipo::Reais, t.caixa)}};
    r.blocos.push_back(resumo);

    // The column widths add up to 100 in every table of this file.
    Bloco vendas = tabela(QStringLiteral("MOVIMENTAÇÃO"),
                          {{QStringLiteral("Finalizadora"), Tipo::Texto, 50},
                           {QStringLiteral("Operador"), Tipo::Texto, 25},
                           {QStringLiteral("Valor"), Tipo::Moeda, 25}},
                          QStringLiteral("Nenhuma venda no período."));
    for (const PeriodoCaixa::Venda &v : PeriodoCaixa::vendas(conn, abertcod))
        vendas.linhas.push_back({Celula::de(v.finalizadora), Celula::de(v.operador), Celula::de(Tipo::Moeda, v.valor)});
    r.blocos.push_back(vendas);

    // One read gives both the cancelled lines and the counts and totals printed under them.
    const PeriodoCaixa::Cancelamentos canc = PeriodoCaixa::cancelamentos(conn, abertcod);
    Bloco cancelados = tabela(QStringLiteral("CUPONS/ITENS CANCELADOS"),
                              {{QStringLiteral("Tipo"), Tipo::Texto, 25},
                               {QStringLiteral("Cupom"), Tipo::Texto, 45},
                               {QStringLiteral("Valor"), Tipo::Moeda, 30}},
                              QStringLiteral("Nenhum cancelamento."));
    for (const PeriodoCaixa::Cancelamento &l : canc.linhas)
        cancelados.linhas.push_back({Celula::de(l.tipo), Celula::de(l.cupom), Celula::de(Tipo::Moeda, l.valor)});
    r.blocos.push_back(cancelados);
    Bloco resumoCanc;
    resumoCanc.campos = {
        campo(QStringLiteral("Cancelamento de cupons:"), PeriodoCaixa::quantidadeValor(canc.qtCupons, canc.vlCupons)),
        campo(QStringLiteral("Cancelamento de itens:"), PeriodoCaixa::quantidadeValor(canc.qtItens, canc.vlItens)),
        campo(QStringLiteral("Total de cancelamentos:"), PeriodoCaixa::quantidadeValor(canc.qt, canc.vl))};
    r.blocos.push_back(resumoCanc);

    const PeriodoCaixa::Descontos desc = PeriodoCaixa::descontos(conn, abertcod);
    Bloco descontos = tabela(QStringLiteral("CUPONS COM DESCONTO"),
                             {{QStringLiteral("Cupom"), Tipo::Texto, 70}, {QStringLiteral("Valor"), Tipo::Moeda, 30}},
                             QStringLiteral("Nenhum desconto."));
    for (const PeriodoCaixa::Desconto &d : desc.linhas)
        descontos.linhas.push_back({Celula::de(d.cupom), Celula::de(Tipo::Moeda, d.valor)});
    r.blocos.push_back(descontos);
    Bloco resumoDesc;
    resumoDesc.campos = {
        campo(QStringLiteral("Total de desconto:"), PeriodoCaixa::quantidadeValor(desc.qt, desc.vl))};
    r.blocos.push_back(resumoDesc);

    Bloco assinaturas;
    assinaturas.tipo = Bloco::Tipo::Assinaturas;
    // The fiscal who closed the period signs; while that name is empty, the one who opened it.
    assinaturas.textos << QStringLiteral("Operador: ") + c.operador
                       << QStringLiteral("Fiscal: ") + (c.fiscalfechamento.isEmpty() ? c.fiscalabertura
                                                                                     : c.fiscalfechamento);
    r.blocos.push_back(assinaturas);
    return r;
}

Relatorio relatorioVendas(db::Connection &conn, const Pedido &p, const QDateTime &agora)
{
    const auto [de, ate] = periodo(p);
    int apr = p.inteiro(QStringLiteral("P_APR"));
    // -1 is accepted and read as 0 (Data); anything outside -1..4 stops the report before any
    // query runs.
    if (apr < -1 || apr > 4)
        throw ErroRelatorio(QStringLiteral("Apresentação inválida em P_APR: %1 (use 0 a 4).").arg(apr));
    if (apr < 0)
        apr = 0;   // nothing picked in the list, which shows "Data"
    const auto apresentacao = static_cast<Apresentacao>(apr);
    // The data are read before the report is assembled, so a failing query leaves nothing half
    // built.
    const VendasAcumuladas v = vendasAcumuladas(conn, de, ate, apresentacao);

    Relatorio r = novo(conn, kVendasAcumuladas, QStringLiteral("VENDAS ACUMULADAS"), agora);
    r.cabecalho = {campo(QStringLiteral("Período:"), dataBr(de) + QStringLiteral(" a ") + dataBr(ate)),
                   campo(QStringLiteral("Apresentação:"), apresentacoesVendas().at(apr))};
    Bloco t = tabela({},
                     {{apresentacoesVendas().at(apr), Tipo::Texto, 42},
                      {QStringLiteral("Cupons"), Tipo::Inteiro, 16},
                      {QStringLiteral("Valor"), Tipo::Moeda, 26},
                      {QStringLiteral("%"), Tipo::Percentual, 16}},
                     QStringLiteral("Nenhuma venda no período."));
    for (const LinhaVendas &l : v.linhas) {
        // The share is of v.valor, the sum of the lines; by collection type that is the sum of the
        // payments, so the shares still add up to about 100.
        const Currency perc = percentual(l.valor, v.valor);
        t.linhas.push_back({Celula::de(l.grupo), Celula::inteiro(l.cupons), Celula::de(Tipo::Moeda, l.valor),
                            Celula::de(Tipo::Percentual, perc)});
    }
    // The total row only when there are rows; its share is 100 unless the total is zero, where
    // percentual gives 0.
    if (!v.linhas.empty())
        t.total = {Celula::de(QStringLiteral("TOTAL")), Celula::inteiro(v.cupons), Celula::de(Tipo::Moeda, v.valor),
                   Celula::de(Tipo::Percentual, percentual(v.valor, v.valor))};
    r.blocos.push_back(t);
    // The guard avoids dividing by zero. For example, 1000.00 over 3 receipts gives 333.33, to two
    // decimals rounded half up. By collection type, the divisor is the period's count of receipts,
    // not the sum of the lines.
    if (v.cupons > 0) {
        Bloco medio;
        medio.campos = {{QStringLiteral("Ticket médio:"),
                         Celula::de(Tipo::Reais, v.valor.dividedBy(Currency::fromUnits(v.cupons * Currency::kScale), 2,
                                                                   Rounding::HalfUp))}};
        r.blocos.push_back(medio);
    }
    return r;
}

Relatorio relatorioAbc(db::Connection &conn, const Pedido &p, const QDateTime &agora)
{
    const auto [de, ate] = periodo(p);
    const std::vector<LinhaAbc> linhas = curvaAbc(conn, de, ate);

    Relatorio r = novo(conn, kCurvaAbc, QStringLiteral("CURVA ABC DE PRODUTOS"), agora);
    r.cabecalho = {campo(QStringLiteral("Período:"), dataBr(de) + QStringLiteral(" a ") + dataBr(ate)),
                   campo(QStringLiteral("Classes:"), QStringLiteral("A até 80%, B até 95%, C resto"))};
    Bloco t = tabela({},
                     {{QStringLiteral("Produto"), Tipo::Texto, 6},
                      {QStringLiteral("Qtde"), Tipo::Quantidade, 18},
                      {QStringLiteral("Valor"), Tipo::Moeda, 24},
                      {QStringLiteral("%"), Tipo::Percentual, 16},
                      {QStringLiteral("% Acum."), Tipo::Percentual, 24},
                      {QStringLiteral("Cl."), Tipo::Texto, 12}},
                     QStringLiteral("Nenhuma venda no período."));
    t.primeiraEmLinhaPropria = true;
    // Per-class counters, indexed by classe - 'A'. curvaAbc returns no lines unless it has set
    // each line's class to A, B or C, so the index stays within 0..2.
    struct Classe {
        qint64 produtos = 0;
        Currency valor;
    } classes[3];
    Currency total;
    for (const LinhaAbc &l : linhas) {
        t.linhas.push_back({Celula::de(QString::number(l.procod) + QStringLiteral(" - ") + l.prodes),
                            Celula::de(Tipo::Quantidade, l.qt), Celula::de(Tipo::Moeda, l.valor),
                            Celula::de(Tipo::Percentual, l.participacao), Celula::de(Tipo::Percentual, l.acumulada),
                            Celula::de(QString(QLatin1Char(l.classe)))});
        Classe &c = classes[l.classe - 'A'];
        ++c.produtos;
        c.valor += l.valor;
        total += l.valor;
    }
    // The total row states 100 % outright rather than computing it; the empty cells fill the
    // columns that have no total.
    if (!linhas.empty())
        t.total = {Celula::de(QStringLiteral("TOTAL: %1 produtos").arg(linhas.size())), Celula::de(QString()),
                   Celula::de(Tipo::Moeda, total), Celula::de(Tipo::Percentual, cem()), Celula::de(QString()),
                   Celula::de(QString())};
    r.blocos.push_back(t);
    // Only with products; the table gets no empty text, and it lists all three classes, a class
    // without products with 0.
    if (!linhas.empty()) {
        Bloco resumo = tabela(QStringLiteral("RESUMO POR CLASSE"),
                              {{QStringLiteral("Classe"), Tipo::Texto, 25},
                               {QStringLiteral("Produtos"), Tipo::Inteiro, 22},
                               {QStringLiteral("Valor"), Tipo::Moeda, 31},
                               {QStringLiteral("%"), Tipo::Percentual, 22}},
                              {});
        for (int i = 0; i < 3; ++i)
            resumo.linhas.push_back({Celula::de(QString(QLatin1Char('A' + i))), Celula::inteiro(classes[i].produtos),
                                     Celula::de(Tipo::Moeda, classes[i].valor),
                                     Celula::de(Tipo::Percentual, percentual(classes[i].valor, total))});
        r.blocos.push_back(resumo);
    }
    return r;
}

} // namespace

// The lines come in the query's order, and valor is their sum.
VendasAcumuladas vendasAcumuladas(db::Connection &conn, QDate de, QDate ate, Apresentacao apresentacao)
{
    VendasAcumuladas v;
    Query q = aberta(conn, sqlVendas(apresentacao), db::Parametro{de, ate});
    for (; !q.eof(); q.next()) {
        LinhaVendas l{q.field(QStringLiteral("grupo")).toString(), q.field(QStringLiteral("cupons")).toInt(),
                      q.field(QStringLiteral("valor")).toCurrency()};
        v.valor += l.valor;
        v.linhas.push_back(std::move(l));
    }
    // Each receipt stands in one group, except by collection type (a receipt paid two ways
    // counts under both): only then are the period's receipts counted apart.
    if (apresentacao != Apresentacao::Cobranca) {
        for (const LinhaVendas &l : v.linhas)
            v.cupons += l.cupons;
        return v;
    }
    // A receipt paid half in cash and half by card adds 1 to each of two lines, 2 in all, but
    // counts once here.
    v.cupons = db::EncontraValor(conn, QStringLiteral("select count(*) from (\n") + kCupons + QStringLiteral("\n) as c"),
                                 db::Parametro{de, ate})
                   .toInt();
    return v;
}

// The limits are inclusive: with a total of 1000.00, a cumulative 800.00 gives 80000 <= 80000, so
// A.
char classeAbc(Currency acumulado, Currency total)
{
    // Exact: acumulado / total <= 80 % without rounding a share. Ten-thousandths of amounts
    // below 10^12 reais times 100 stay far inside 64 bits.
    const qint64 a = acumulado.units(), t = total.units();
    if (a * 100 <= t * 80)
        return 'A';
    if (a * 100 <= t * 95)
        return 'B';
    return 'C';
}

// The query orders by revenue, largest first, with ties by product code, so the cumulative share
// grows down the list.
std::vector<LinhaAbc> curvaAbc(db::Connection &conn, QDate de, QDate ate)
{
    std::vector<LinhaAbc> linhas;
    Query q = aberta(conn, kAbc, db::Parametro{de, ate});
    Currency total;
    for (; !q.eof(); q.next()) {
        LinhaAbc l;
        l.procod = q.field(QStringLiteral("procod")).toInt();
        l.prodes = q.field(QStringLiteral("prodes")).toString();
        l.qt = q.field(QStringLiteral("qt")).toCurrency();
        l.valor = q.field(QStringLiteral("valor")).toCurrency();
        total += l.valor;
        linhas.push_back(std::move(l));
    }
    // A total that is zero or less gives no lines, so no share is divided by zero.
    if (total <= Currency())
        return {};
    Currency acumulado;
    // The cumulative sum includes the current product. With a total of 100, a first product of 85
    // gives 8500 > 8000, so B, even though it is the largest.
    for (LinhaAbc &l : linhas) {
        acumulado += l.valor;
        l.participacao = percentual(l.valor, total);
        l.acumulada = percentual(acumulado, total);
        l.classe = classeAbc(acumulado, total);
    }
    return linhas;
}

QStringList relatoriosConhecidos() { return {kFechamento, kVendasAcumuladas, kCurvaAbc}; }

void exigirRelatorioConhecido(const QString &nome)
{
    if (!relatoriosConhecidos().contains(nome))
        throw ErroRelatorio(QStringLiteral("Relatório desconhecido: \"%1\". Os relatórios disponíveis são: %2.")
                                .arg(nome, relatoriosConhecidos().join(QStringLiteral(", "))));
}

// Closing and accumulated sales are matched first; any other name must be known, and the only one
// left is the ABC curve.
Relatorio gerar(db::Connection &conn, const Pedido &pedido, const QDateTime &agora)
{
    if (pedido.nome == kFechamento)
        return fechamento(conn, pedido, agora);
    if (pedido.nome == kVendasAcumuladas)
        return relatorioVendas(conn, pedido, agora);
    exigirRelatorioConhecido(pedido.nome);
    return relatorioAbc(conn, pedido, agora);
}

} // namespace corvane::relatorios
