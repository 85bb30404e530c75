// The cash closing on a copy of the demo shop: the figures of a period read back from the
// database, and the screen's buttons and keys for an open and a closed period.

#include "common/db/sqlhelpers.h"
#include "pos/cash/caixa.h"
#include "pos/cash/fechamento.h"
#include "pos/cash/formfechcx.h"
#include "pos/cash/menugeral.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

constexpr int kCaixa = 1, kFiscal = 2, kGerente = 3;   // users of the demo shop

class CashClosing : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        gravarComprovantes();
        fechamento = std::make_unique<Fechamento>(principal->till());
        CodigoPDVLogado = 1;
        NumeroPDVLogado = "001";
        CodigoOperadLogado = kCaixa;
        CodigoFiscalLogado = kFiscal;
    }

    static Currency c(const char *s) { return *Currency::parse(s); }
    // A cash period; fim empty: still open.
    static int periodo(const char *ini, const char *fim = nullptr, int fiscalFim = kGerente)
    {
        return static_cast<int>(
            EncontraValor("insert into abertura (abertpdvcod, abertpdvnum, abertinihorario, abertinifiscalcod, "
                          "abertoperadcod, abertfimhorario, abertfimfiscalcod) "
                          "values (1, '001', cast(:0 as timestamp), :1, :2, cast(:3 as timestamp), :4) "
                          "returning abertcod",
                          {Value(ini), Value(kFiscal), Value(kCaixa), fim ? Value(fim) : Value(),
                           fim ? Value(fiscalFim) : Value()})
                .toInt());
    }
    static void mv(int abert, const char *tipo, const char *valor, int operad = kCaixa, const char *fin = nullptr,
                   const char *fintipo = nullptr, const char *cob = nullptr, bool cancelado = false)
    {
        ExecutaQuery("insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod, mvfindes, mvfintipo, mvcobdes, "
                     "mvcanchorario) values (:0, :1, :2, :3, :4, :5, :6, case when :7 then now() end)",
                     {Value(abert), Value(tipo), Value(c(valor)), Value(operad), fin ? Value(fin) : Value(),
                      fintipo ? Value(fintipo) : Value(), cob ? Value(cob) : Value(), Value(cancelado)});
    }
    static void venda(int abert, const char *valor, int operad, const char *fin, const char *fintipo,
                      bool cancelado = false)
    {
        mv(abert, "VENDA", valor, operad, fin, fintipo, fin, cancelado);
    }
    static int cupom(int abert, int num, const char *total, bool cancelado = false)
    {
        return static_cast<int>(
            EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupabertcod, cupnum, cuptotal, cupcanchorario) "
                          "values (1, 1, :0, :1, :2, case when :3 then now() end) returning cupcod",
                          {Value(abert), Value(num), Value(c(total)), Value(cancelado)})
                .toInt());
    }
    static void item(int cup, int seq, const char *qt, const char *tab, const char *ven, bool cancelado = false)
    {
        ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemqt, itemvltab, itemvlven, "
                     "itemvltotal, itemcanchorario) "
                     "values (1, 1, :0, :1, :2, :3, :4, cast(:2 as numeric) * :4, case when :5 then now() end)",
                     {Value(cup), Value(seq), Value(c(qt)), Value(c(tab)), Value(c(ven)), Value(cancelado)});
    }

    std::unique_ptr<Fechamento> fechamento;
};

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
    for (const auto &caso : casos)
        EXPECT_EQ(Fechamento::codigoPeriodo(caso.entrada), caso.codigo) << caso.entrada;
}

TEST_F(CashClosing, ListsTheLast60PeriodsNewestFirstWithTheirHeader)
{
    ExecutaQuery("insert into abertura (abertinihorario, abertfimhorario) "
                 "select timestamp '2020-01-01' + n * interval '1 day', "
                 "timestamp '2020-01-01 18:00' + n * interval '1 day' "
                 "from generate_series(1, 60) as n");
    const int fechado = periodo("2024-03-01 08:00:00", "2024-03-01 20:30:05");
    const int aberto = periodo("2024-03-02 07:59:01");
    const qint64 dias = EncontraValor("select current_date - date '2024-03-01'").toInt();

    const QStringList lista = fechamento->historico();
    ASSERT_EQ(lista.size(), 60);
    EXPECT_EQ(lista[0], QStringLiteral("ABERTO em 02/03/2024 07:59:01 (%1 dias) - Mov: %2").arg(dias - 1).arg(aberto));
    EXPECT_EQ(lista[1], QStringLiteral("FECHADO em 01/03/2024 20:30:05 (%1 dias) - Mov: %2").arg(dias).arg(fechado));
    // 62 periods: the two oldest are left out.
    EXPECT_TRUE(lista.last().startsWith("FECHADO em 04/01/2020 18:00:00")) << lista.last().toStdString();

    fechamento->escolher(lista[1]);
    const Fechamento::Cabecalho &h = fechamento->atual();
    EXPECT_EQ(h.abertcod, fechado);
    EXPECT_EQ(h.situacao, "FECHADO");
    EXPECT_FALSE(h.aberto());
    EXPECT_EQ(h.dtabertura, "01/03/2024 08:00:00");
    EXPECT_EQ(h.fiscalabertura, "FISCAL");
    EXPECT_EQ(h.operador, "CAIXA");
    EXPECT_EQ(h.dtfechamento, "01/03/2024 20:30:05");
    EXPECT_EQ(h.fiscalfechamento, "GERENTE");

    fechamento->escolher(lista[0]);
    EXPECT_TRUE(fechamento->atual().aberto());
    EXPECT_EQ(fechamento->atual().dtfechamento, "");

    // An entry whose code cannot be read finds no period and shows empty figures.
    fechamento->escolher("?");
    EXPECT_EQ(fechamento->atual().abertcod, 0);
    EXPECT_EQ(fechamento->atual().situacao, "");
    EXPECT_EQ(Fechamento::moeda(fechamento->totaisAtuais().caixa), "R$ 0,00");
    EXPECT_TRUE(fechamento->vendasAtuais().empty());
    EXPECT_EQ(Fechamento::quantidadeValor(fechamento->cancelamentosAtuais().qt, fechamento->cancelamentosAtuais().vl),
              "0 (R$ 0,00)");
}

TEST_F(CashClosing, TotalsAndSalesByPaymentTypeWithTheCashLineOfEachOperator)
{
    const int p = periodo("2024-03-02 08:00:00");
    mv(p, "ABERTURA", "100");
    mv(p, "SUPRIMENTO", "20");
    mv(p, "SANGRIA", "30");
    mv(p, "SUPRIMENTO", "999", kCaixa, nullptr, nullptr, nullptr, true);   // cancelled
    venda(p, "50", kCaixa, "DINHEIRO", "DH");
    venda(p, "25", kCaixa, "DINHEIRO", "DH");
    venda(p, "500", kCaixa, "DINHEIRO", "DH", true);                      // cancelled
    venda(p, "40", kGerente, "DINHEIRO", "DH");
    venda(p, "60", kCaixa, "CHEQUE", "CH");
    venda(p, "10.5", kGerente, "PIX", "PIX");
    mv(p, "VENDA", "3", kCaixa, "DINHEIRO", "DH", "TROCO");                // cash of another collection type
    // Another period does not count, neither in the totals nor in the cash lines.
    const int outro = periodo("2024-03-01 08:00:00", "2024-03-01 18:00:00");
    mv(outro, "ABERTURA", "1000");
    venda(outro, "7", kCaixa, "DINHEIRO", "DH");

    const Fechamento::Totais t = fechamento->totais(p);
    EXPECT_EQ(t.abertura, c("100"));
    EXPECT_EQ(t.suprimento, c("20"));
    EXPECT_EQ(t.sangria, c("30"));
    EXPECT_EQ(t.pagamento, c("188.5"));
    EXPECT_EQ(t.caixa, c("278.5"));
    EXPECT_EQ(Fechamento::moeda(t.caixa), "R$ 278,50");
    EXPECT_EQ(Fechamento::moeda(c("1234567.891")), "R$ 1.234.567,89");

    // Each operator's cash line carries opening + supplies - withdrawals (90,00).
    QStringList linhas;
    for (const auto &v : fechamento->vendas(p))
        linhas << QStringLiteral("%1|%2|%3").arg(v.finalizadora, v.operador, v.valor.toSqlText());
    linhas.sort();
    EXPECT_EQ(linhas, (QStringList{"CHEQUE - CHEQUE|CAIXA|60.0000", "DINHEIRO - DINHEIRO|CAIXA|165.0000",
                                   "DINHEIRO - DINHEIRO|GERENTE|130.0000", "DINHEIRO - TROCO|CAIXA|3.0000",
                                   "PIX - PIX|GERENTE|10.5000"}));
}

TEST_F(CashClosing, CancellationsAndDiscountsWithTheirSummaries)
{
    const int p = periodo("2024-03-02 08:00:00");
    const int c101 = cupom(p, 101, "30", true);   // cancelled receipt: one line, whatever its items
    item(c101, 1, "1", "10", "10");
    item(c101, 2, "2", "10", "9");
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
    const int outro = periodo("2024-03-01 08:00:00", "2024-03-01 18:00:00");
    item(cupom(outro, 99, "50", true), 1, "1", "60", "50");

    const Fechamento::Cancelamentos canc = fechamento->cancelamentos(p);
    QStringList linhas;
    for (const auto &l : canc.linhas)
        linhas << QStringLiteral("%1|%2|%3").arg(l.tipo, l.cupom, l.valor.toSqlText());
    EXPECT_EQ(linhas, (QStringList{"CUPOM|101|30.0000", "CUPOM|104|8.0000", "ITEM|001-105|9.0000",
                                   "ITEM|002-102|5.5000"}));
    EXPECT_EQ(Fechamento::quantidadeValor(canc.qtCupons, canc.vlCupons), "2 (R$ 38,00)");
    EXPECT_EQ(Fechamento::quantidadeValor(canc.qtItens, canc.vlItens), "2 (R$ 14,50)");
    EXPECT_EQ(Fechamento::quantidadeValor(canc.qt, canc.vl), "4 (R$ 52,50)");

    const Fechamento::Descontos desc = fechamento->descontos(p);
    linhas.clear();
    for (const auto &l : desc.linhas)
        linhas << QStringLiteral("%1|%2").arg(l.cupom, l.valor.toSqlText());
    EXPECT_EQ(linhas, (QStringList{"102|2.0000", "103|0.5000"}));
    EXPECT_EQ(Fechamento::quantidadeValor(desc.qt, desc.vl), "2 (R$ 2,50)");
}

TEST_F(CashClosing, ScreenButtonsAndKeysForAnOpenAndAClosedPeriod)
{
    corvane::test::qtApp();
    const int fechado = periodo("2024-03-01 08:00:00", "2024-03-01 18:00:00");
    mv(fechado, "ABERTURA", "10");
    const int aberto = periodo("2024-03-02 08:00:00");
    mv(aberto, "ABERTURA", "100");
    venda(aberto, "50", kCaixa, "DINHEIRO", "DH");
    dm->FDQueryAbertura.open();
    dm->FDQueryMv.open();
    QFile ini(dir.filePath("CorvanePDV.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Relatorio]\ncomando=/nao/existe/visualizador\n");
    ini.close();

    TFormFechCX form(principal->till());
    form.show();
    EXPECT_EQ(form.windowTitle(), "Fechamento");
    ASSERT_EQ(form.CBAberturaHistorico->count(), 2);
    EXPECT_EQ(form.CBAberturaHistorico->currentIndex(), 0);   // the newest period, open
    EXPECT_TRUE(form.bbImpr->isVisible());
    EXPECT_TRUE(form.bbAbrirGaveta->isVisible());
    EXPECT_TRUE(form.bbAcertar->isVisible());
    EXPECT_EQ(form.lbTotalAcerto->text(), "R$ 150,00");
    ASSERT_EQ(form.DBGrid5->rowCount(), 1);
    EXPECT_EQ(form.DBGrid5->horizontalHeaderItem(0)->text(), "Finalizadoras");
    EXPECT_EQ(form.DBGrid5->item(0, 0)->text(), "DINHEIRO - DINHEIRO");
    EXPECT_EQ(form.DBGrid5->item(0, 1)->text(), "150,00");
    EXPECT_TRUE(form.DBGrid5->item(0, 1)->textAlignment() & Qt::AlignRight);

    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_EQ(vouchers, QStringList{"FECHAMENTO DO CAIXA|DINHEIRO|0.00"});

    // A closed period hides the drawer and the settling.
    form.CBAberturaHistorico->setCurrentIndex(1);
    EXPECT_TRUE(form.bbImpr->isVisible());
    EXPECT_FALSE(form.bbAbrirGaveta->isVisible());
    EXPECT_FALSE(form.bbAcertar->isVisible());
    EXPECT_EQ(form.EditDtFechamento->text(), "01/03/2024 18:00:00");
    EXPECT_EQ(form.lbTotalAcerto->text(), "R$ 10,00");
    EXPECT_EQ(form.DBGrid5->rowCount(), 0);

    // F2 prints the chosen period; a viewer that is not there is told, not hidden.
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F2);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("/nao/existe/visualizador")) << prompts.messages[0].toStdString();

    // Esc asks first; No keeps the screen.
    prompts.answers = {mrNo};
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_Escape);
    EXPECT_EQ(prompts.messages.last(), "Tem certeza que deseja desistir da operação?");
    EXPECT_TRUE(form.isVisible());

    // F4 with its button hidden settles the data module's current period, the open one; the
    // screen closes, the menu is told to close and the till is freed (no cash open now).
    prompts.answers = {mrYes, mrOk};
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F4);
    EXPECT_EQ(prompts.messages.mid(prompts.messages.size() - 2),
              (QStringList{"Tem certeza que deseja fechar Caixa?", "Caixa fechado."}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.FecharMenu);
    EXPECT_EQ(view.painelText, "CAIXA FECHADO");
    EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is not null", aberto));
}

TEST_F(CashClosing, EnterMovesTheFocusAndRefusedSettlingKeepsTheScreen)
{
    corvane::test::qtApp();
    periodo("2024-03-02 08:00:00", "2024-03-02 18:00:00");
    dm->FDQueryAbertura.open();

    TFormFechCX form(principal->till());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.CBAberturaHistorico->setFocus();
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form.bbImpr);
    EXPECT_TRUE(prompts.messages.isEmpty());   // Enter pressed nothing

    // No cash open: F4 says so and the screen stays.
    QTest::keyClick(form.bbImpr, Qt::Key_F4);
    EXPECT_EQ(prompts.messages, QStringList{"Caixa não está aberto!"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.FecharMenu);
}

// The menu's F5 asks whether anything is left to settle, not whether it adds up to something.
TEST_F(CashClosing, MenuOffersTheClosingWhileAnyMovementIsUnsettled)
{
    const int p = periodo("2024-03-02 08:00:00");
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
    MenuGeral menu(principal->till());
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.caso);
        ExecutaQuery("delete from mv");
        if (*caso.movimentos)
            ExecutaQuery(caso.movimentos, p);
        prompts.messages.clear();
        EXPECT_EQ(menu.podeFecharCaixa(), caso.oferece);
        EXPECT_EQ(prompts.messages, caso.oferece ? QStringList() : QStringList{"Caixa não possui movimento!"});
    }
}

TEST_F(CashClosing, APeriodWhoseCashWasAllWithdrawnIsClosedThroughTheMenu)
{
    dm->FDQueryEstado.open();   // the opening frees the sale screen's till
    Caixa caixa(principal->till());
    prompts.answers = {mrYes};
    ASSERT_EQ(caixa.AbrirCaixa("", ""), Caixa::Resultado::Fechar);   // no float
    const int p = static_cast<int>(dm->FDQueryAbertura.field("abertcod").toInt());
    venda(p, "30", kCaixa, "DINHEIRO", "DH");
    ASSERT_EQ(caixa.Sangria("30", "DINHEIRO", "", principal->till().MeuSaldoEmCaixa()[5].toCurrency()),
              Caixa::Resultado::Fechar);
    ASSERT_EQ(caixa.MeuSaldoEmCaixaFechamento(), Currency());

    MenuGeral menu(principal->till());
    ASSERT_TRUE(menu.podeFecharCaixa());
    prompts.answers = {mrYes};
    EXPECT_TRUE(fechamento->Acertar({}));
    EXPECT_EQ(prompts.messages.last(), "Caixa fechado sem movimento.");
    EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is not null", p));
    EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO' and mvabertcod = :0", p).toCurrency(),
              Currency());
    EXPECT_FALSE(Encontrou("select 1 from mv where mvdtacerto is null"));
    // Settled: nothing is left to close.
    EXPECT_FALSE(menu.podeFecharCaixa());
    EXPECT_EQ(prompts.messages.last(), "Caixa não possui movimento!");
}

// Settling writes the closing movement, the period's end and the settling of every movement.
// Whichever of them the database refuses, none stays: the period is open, nothing is settled,
// the error reaches the error box, the screen stays, the data module shows what the database
// holds, and the settling can be done again.
TEST_F(CashClosing, ARefusedStatementLeavesNothingOfTheSettling)
{
    corvane::test::qtApp();
    ExecutaQuery("create function recusa() returns trigger language plpgsql as "
                 "$$ begin raise exception 'gravação recusada'; end $$");
    const struct {
        const char *passo, *tabela, *gatilho;
    } casos[] = {
        {"closing movement", "mv", "before insert on mv for each row when (new.mvtipo = 'FECHAMENTO')"},
        {"period's end", "abertura", "before update on abertura for each row when (new.abertfimhorario is not null)"},
        {"settling", "mv", "before update on mv for each row when (new.mvdtacerto is not null)"},
    };
    int dia = 10;
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.passo);
        const int p = periodo(QByteArray("2024-03-" + QByteArray::number(dia++) + " 08:00:00").constData());
        mv(p, "ABERTURA", "100");
        venda(p, "50", kCaixa, "DINHEIRO", "DH");
        dm->FDQueryAbertura.open();
        dm->FDQueryMv.open();
        ExecutaQuery(QStringLiteral("create trigger recusa %1 execute function recusa()").arg(caso.gatilho));
        prompts.errors.clear();

        TFormFechCX form(principal->till());
        form.show();
        prompts.answers = {mrYes};
        QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F4);
        ASSERT_EQ(prompts.errors.size(), 1);
        EXPECT_TRUE(prompts.errors[0].contains("gravação recusada")) << prompts.errors[0].toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.FecharMenu);

        EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is null "
                              "and abertfimfiscalcod is null", p));
        EXPECT_FALSE(Encontrou("select 1 from mv where mvtipo = 'FECHAMENTO'"));
        EXPECT_FALSE(Encontrou("select 1 from mv where mvdtacerto is not null or mvacertofiscalcod is not null"));
        EXPECT_EQ(dm->FDQueryAbertura.field("abertcod").toInt(), p);
        EXPECT_TRUE(dm->FDQueryAbertura.field("abertfimhorario").isEmpty());
        for (dm->FDQueryMv.first(); !dm->FDQueryMv.eof(); dm->FDQueryMv.next())
            EXPECT_NE(dm->FDQueryMv.field("mvtipo").toString(), "FECHAMENTO");
        EXPECT_TRUE(MenuGeral(principal->till()).podeFecharCaixa());

        // Once the database takes it, the same screen settles the period whole.
        ExecutaQuery(QStringLiteral("drop trigger recusa on %1").arg(caso.tabela));
        prompts.answers = {mrYes, mrOk};
        QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F4);
        EXPECT_EQ(prompts.messages.last(), "Caixa fechado.");
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is not null", p));
        EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO' and mvabertcod = :0", p).toCurrency(),
                  c("150"));
        EXPECT_FALSE(Encontrou("select 1 from mv where mvabertcod = :0 and mvdtacerto is null", p));
        ExecutaQuery("delete from mv");   // the next case starts from its own period alone
    }
}

} // namespace
