// The cash closing on a copy of the demo shop: the figures of a period read back from the
// database, and the screen's buttons and keys for an open and a closed period.

#include "common/db/sqlhelpers.h"
#include "pos/cash/caixa.h"
#include "pos/cash/fechamento.h"
#include "pos/cash/menugeral.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QFile>
#include <QTemporaryDir>
#include "support/cashclosingtest.h"

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

using namespace corvane::test;



// Each case pairs a list entry with the code that Fechamento::codigoPeriodo reads after "Mov: ".
// The largest int, 2147483647, still reads back. An eleven-digit number that overflows an int
// gives 0. So do trailing letters ("7x"), a missing "Mov:" and an empty string.
TEST_F(CashClosing, PeriodCodeFromTheListEntry)
{
    const struct {
        const char *entrada;
        int codigo;
    } casos[] = {
        {"ABERTO em 05/06/2024 08:00:00 (0 dias) - Mov: 12", 12},
        {"FECHADO em 05/06/2024 20:00:00 (3 dias) - Mov: 2147483647", 2147483647},
        {"FECHADO em 05/06/2024 20:00:00 (3 dias) - Mov: 99999999999", 0},   // its 10 characters overflow
        {"Mov: 7x", 0},
        {"sem código", 0},
        {"", 0},
    };
    // The entry is streamed into the failure message, so a failing case names itself.
    for (const auto &caso : casos)
        EXPECT_EQ(Fechamento::codigoPeriodo(caso.entrada), caso.codigo) << caso.entrada;
}

TEST_F(CashClosing, ListsTheLast60PeriodsNewestFirstWithTheirHeader)
{
    // This inserts 60 closed periods, one a day from 02/01/2020 to 01/03/2020, each ending at
    // 18:00. With the two periods below there are 62, more than the list holds.
    ExecutaQuery("insert into abertura (abertinihorario, abertfimhorario) "
                 "select timestamp '2020-01-01' + n * interval '1 day', "
                 "timestamp '2020-01-01 18:00' + n * interval '1 day' "
                 "from generate_series(1, 60) as n");
    // The period helper returns the period's code, which the list shows after "Mov:". With a
    // closing time the period lists as FECHADO; without one it lists as ABERTO.
    const int fechado = period("2024-03-01 08:00:00", "2024-03-01 20:30:05");
    const int aberto = period("2024-03-02 07:59:01");
    // The day count comes from the database's own current_date, so the expected text matches on
    // any run day. For example, on 11/03/2024 dias is 10: the closed period shows 10 and the open
    // one, a day later, shows 9.
    const qint64 dias = EncontraValor("select current_date - date '2024-03-01'").toInt();

    // historico puts the open period of 02/03 ahead of the closed one of 01/03, newest first.
    const QStringList lista = fechamento->historico();
    ASSERT_EQ(lista.size(), 60);
    EXPECT_EQ(lista[0], QStringLiteral("ABERTO em 02/03/2024 07:59:01 (%1 dias) - Mov: %2").arg(dias - 1).arg(aberto));
    EXPECT_EQ(lista[1], QStringLiteral("FECHADO em 01/03/2024 20:30:05 (%1 dias) - Mov: %2").arg(dias).arg(fechado));
    // 62 periods: the two oldest are left out.
    EXPECT_TRUE(lista.last().startsWith("FECHADO em 04/01/2020 18:00:00")) << lista.last().toStdString();

    // escolher receives the displayed text and finds the period by the code it reads from that
    // text. atual() then describes the period chosen last.
    fechamento->escolher(lista[1]);
    const Fechamento::Cabecalho &h = fechamento->atual();
    EXPECT_EQ(h.abertcod, fechado);
    EXPECT_EQ(h.situacao, "FECHADO");
    EXPECT_FALSE(h.aberto());
    // The header's dates use the same dd/MM/yyyy hh:mm:ss form as the list entries.
    EXPECT_EQ(h.dtabertura, "01/03/2024 08:00:00");
    EXPECT_EQ(h.fiscalabertura, "FISCAL");
    EXPECT_EQ(h.operador, "CAIXA");
    EXPECT_EQ(h.dtfechamento, "01/03/2024 20:30:05");
    EXPECT_EQ(h.fiscalfechamento, "GERENTE");

    fechamento->escolher(lista[0]);
    // The open period has no closing fiscal or closing date, so dtfechamento is empty rather than
    // a formatted null.
    EXPECT_TRUE(fechamento->atual().aberto());
    EXPECT_EQ(fechamento->atual().dtfechamento, "");

    // An entry whose code cannot be read finds no period and shows empty figures.
    fechamento->escolher("?");
    EXPECT_EQ(fechamento->atual().abertcod, 0);
    EXPECT_EQ(fechamento->atual().situacao, "");
    // Even with no period chosen, the totals, sales and cancellations come back as zero or empty
    // values rather than failing.
    EXPECT_EQ(Fechamento::moeda(fechamento->totaisAtuais().caixa), "R$ 0,00");
    EXPECT_TRUE(fechamento->vendasAtuais().empty());
    // quantidadeValor writes the count and then the money value in parentheses.
    EXPECT_EQ(Fechamento::quantidadeValor(fechamento->cancelamentosAtuais().qt, fechamento->cancelamentosAtuais().vl),
              "0 (R$ 0,00)");
}

TEST_F(CashClosing, TotalsAndSalesByPaymentTypeWithTheCashLineOfEachOperator)
{
    const int p = period("2024-03-02 08:00:00");
    mv(p, "ABERTURA", "100");
    mv(p, "SUPRIMENTO", "20");
    mv(p, "SANGRIA", "30");
    mv(p, "SUPRIMENTO", "999", kCaixa, nullptr, nullptr, nullptr, true);   // cancelled
    sale(p, "50", kCaixa, "DINHEIRO", "DH");
    sale(p, "25", kCaixa, "DINHEIRO", "DH");
    sale(p, "500", kCaixa, "DINHEIRO", "DH", true);                      // cancelled
    sale(p, "40", kGerente, "DINHEIRO", "DH");
    sale(p, "60", kCaixa, "CHEQUE", "CH");
    sale(p, "10.5", kGerente, "PIX", "PIX");
    mv(p, "VENDA", "3", kCaixa, "DINHEIRO", "DH", "TROCO");                // cash of another collection type
    // Another period does not count, neither in the totals nor in the cash lines.
    const int outro = period("2024-03-01 08:00:00", "2024-03-01 18:00:00");
    mv(outro, "ABERTURA", "1000");
    sale(outro, "7", kCaixa, "DINHEIRO", "DH");

    const Fechamento::Totais t = fechamento->totais(p);
    EXPECT_EQ(t.abertura, c("100"));
    EXPECT_EQ(t.suprimento, c("20"));
    EXPECT_EQ(t.sangria, c("30"));
    // Payments are 50 + 25 + 40 + 60 + 10,50 plus the 3,00 TROCO movement, giving 188,50. The
    // cancelled 500 and the other period's 7 are left out.
    EXPECT_EQ(t.pagamento, c("188.5"));
    // The cash figure is opening + supplies − withdrawals + payments: 100 + 20 − 30 + 188,50 =
    // 278,50. The cancelled 999 supply does not count.
    EXPECT_EQ(t.caixa, c("278.5"));
    EXPECT_EQ(Fechamento::moeda(t.caixa), "R$ 278,50");
    // moeda groups thousands with dots, uses a decimal comma and shows two decimals.
    EXPECT_EQ(Fechamento::moeda(c("1234567.891")), "R$ 1.234.567,89");

    // Each operator's cash line carries opening + supplies - withdrawals (90,00).
    QStringList linhas;
    for (const auto &v : fechamento->vendas(p))
        linhas << QStringLiteral("%1|%2|%3").arg(v.finalizadora, v.operador, v.valor.toSqlText());
    // Sorting makes the check independent of the order vendas returns its lines in.
    linhas.sort();
    // CAIXA's cash line is 50 + 25 + 90 = 165 and GERENTE's is 40 + 90 = 130. The 3,00 of
    // collection type TROCO gets a line of its own and does not join the cash line.
    EXPECT_EQ(linhas, (QStringList{"CHEQUE - CHEQUE|CAIXA|60.0000", "DINHEIRO - DINHEIRO|CAIXA|165.0000",
                                   "DINHEIRO - DINHEIRO|GERENTE|130.0000", "DINHEIRO - TROCO|CAIXA|3.0000",
                                   "PIX - PIX|GERENTE|10.5000"}));
}

TEST_F(CashClosing, CancellationsAndDiscountsWithTheirSummaries)
{
    const int p = period("2024-03-02 08:00:00");
    // A cancelled receipt is listed once, at its own total of 30, not at the sum of its items.
    const int c101 = cupom(p, 101, "30", true);   // cancelled receipt: one line, whatever its items
    item(c101, 1, "1", "10", "10");
    item(c101, 2, "2", "10", "9", true);        // cancelled before its receipt: still one line
    const int c102 = cupom(p, 102, "23.5");
    item(c102, 1, "2", "10", "9");                // discount 2,00
    item(c102, 2, "1", "5.5", "5.5", true);       // cancelled item of a standing receipt
    item(c102, 3, "1", "3", "3");
    const int c103 = cupom(p, 103, "5.5");
    item(c103, 1, "1", "4", "3.5");               // discount 0,50
    item(c103, 2, "1", "1", "2");                 // sold above the table price: no discount
    const int c104 = cupom(p, 104, "8", true);
    item(c104, 1, "1", "9", "8");                 // discount of a cancelled receipt: not counted
    const int c105 = cupom(p, 105, "9");
    item(c105, 1, "1", "10", "9", true);          // discount of a cancelled item: not counted
    const int outro = period("2024-03-01 08:00:00", "2024-03-01 18:00:00");
    // A cancelled receipt of another period must not show up in either summary.
    item(cupom(outro, 99, "50", true), 1, "1", "60", "50");

    const Fechamento::Cancelamentos canc = fechamento->cancelamentos(p);
    QStringList linhas;
    for (const auto &l : canc.linhas)
        linhas << QStringLiteral("%1|%2|%3").arg(l.tipo, l.cupom, l.valor.toSqlText());
    // Receipts come first, then items. An item is labelled with its sequence and its receipt
    // number, each in three digits: 001-105 is item 1 of receipt 105. Item 2 of the cancelled
    // receipt 101 adds no line.
    EXPECT_EQ(linhas, (QStringList{"CUPOM|101|30.0000", "CUPOM|104|8.0000", "ITEM|001-105|9.0000",
                                   "ITEM|002-102|5.5000"}));
    // Cancelled receipts: 30 + 8 = 38,00.
    EXPECT_EQ(Fechamento::quantidadeValor(canc.qtCupons, canc.vlCupons), "2 (R$ 38,00)");
    // Cancelled items: 9 + 5,50 = 14,50.
    EXPECT_EQ(Fechamento::quantidadeValor(canc.qtItens, canc.vlItens), "2 (R$ 14,50)");
    // Both kinds together: 4 lines and 38 + 14,50 = 52,50.
    EXPECT_EQ(Fechamento::quantidadeValor(canc.qt, canc.vl), "4 (R$ 52,50)");

    const Fechamento::Descontos desc = fechamento->descontos(p);
    linhas.clear();
    for (const auto &l : desc.linhas)
        linhas << QStringLiteral("%1|%2").arg(l.cupom, l.valor.toSqlText());
    // A discount is (table price − sale price) × quantity, summed per receipt. Receipt 102 gets 2
    // × (10 − 9) = 2,00 and receipt 103 gets 4 − 3,50 = 0,50. The line sold above its table price
    // adds nothing rather than a negative amount.
    EXPECT_EQ(linhas, (QStringList{"102|2.0000", "103|0.5000"}));
    // Two receipts with discounts, totalling 2,50.
    EXPECT_EQ(Fechamento::quantidadeValor(desc.qt, desc.vl), "2 (R$ 2,50)");
}

// The menu's F5 asks whether anything is left to settle, not whether it adds up to something.
TEST_F(CashClosing, MenuOffersTheClosingWhileAnyMovementIsUnsettled)
{
    const int p = period("2024-03-02 08:00:00");
    const struct {
        const char *caso;
        const char *movimentos;   // rows of mv for period :0
        bool oferece;
    } casos[] = {
        {"no movement", "", false},
        {"only cancelled", "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod, mvcanchorario) "
                           "values (:0, 'ABERTURA', 10, 1, now())", false},
        {"only settled", "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod, mvdtacerto) "
                         "values (:0, 'ABERTURA', 10, 1, now())", false},
        {"operator unknown", "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod) values (:0, 'ABERTURA', 10, 999)",
         false},
        {"opened without float", "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod) values (:0, 'ABERTURA', 0, 1)",
         true},
        {"sales all withdrawn", "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod, mvfindes) "
                                "values (:0, 'ABERTURA', 0, 1, null), (:0, 'VENDA', 30, 1, 'DINHEIRO'), "
                                "(:0, 'SANGRIA', 30, 1, 'DINHEIRO')", true},
        {"a balance", "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod) values (:0, 'ABERTURA', 10, 1)", true},
    };
    // One menu serves every case; each case only changes the rows of mv.
    MenuGeral menu(principal->till());
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.caso);
        // Each case starts from an empty mv, so an earlier case's rows cannot make the menu offer
        // the closing.
        ExecutaQuery("delete from mv");
        // The "no movement" case has an empty statement and runs nothing.
        if (*caso.movimentos)
            ExecutaQuery(caso.movimentos, p);
        // Messages are cleared so that each case checks only the message its own call shows.
        prompts.messages.clear();
        EXPECT_EQ(menu.podeFecharCaixa(), caso.oferece);
        // When the closing is refused, exactly one message is shown; when it is offered, none is.
        EXPECT_EQ(prompts.messages, caso.oferece ? QStringList() : QStringList{"Caixa não possui movimento!"});
    }
}

TEST_F(CashClosing, APeriodWhoseCashWasAllWithdrawnIsClosedThroughTheMenu)
{
    dm->FDQueryEstado.open();   // the opening frees the sale screen's till
    Caixa caixa(principal->till());
    // The scripted yes answers the confirmation that opening the till asks for.
    prompts.answers = {mrYes};
    ASSERT_EQ(caixa.AbrirCaixa("", ""), Caixa::Resultado::Fechar);   // no float
    // The new period's code is read from the opening query the till has just opened.
    const int p = static_cast<int>(dm->FDQueryAbertura.field("abertcod").toInt());
    sale(p, "30", kCaixa, "DINHEIRO", "DH");
    // The withdrawal takes all 30 sold in cash, which leaves the closing balance at zero.
    ASSERT_EQ(caixa.Sangria("30", "DINHEIRO", "", principal->till().MeuSaldoEmCaixa()[5].toCurrency()),
              Caixa::Resultado::Fechar);
    ASSERT_EQ(caixa.MeuSaldoEmCaixaFechamento(), Currency());

    MenuGeral menu(principal->till());
    // A zero balance still counts as unsettled movement, as in the "sales all withdrawn" case.
    ASSERT_TRUE(menu.podeFecharCaixa());
    prompts.answers = {mrYes};
    // The scripted yes confirms the closing.
    EXPECT_TRUE(fechamento->Acertar({}));
    EXPECT_EQ(prompts.messages.last(), "Caixa fechado sem movimento.");
    // Closing the period sets its end time.
    EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is not null", p));
    // The closing is recorded as a FECHAMENTO movement with a value of zero.
    EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO' and mvabertcod = :0", p).toCurrency(),
              Currency());
    // Every movement is now settled, which is what the menu checks next.
    EXPECT_FALSE(Encontrou("select 1 from mv where mvdtacerto is null"));
    // Settled: nothing is left to close.
    EXPECT_FALSE(menu.podeFecharCaixa());
    EXPECT_EQ(prompts.messages.last(), "Caixa não possui movimento!");
}

} // namespace
