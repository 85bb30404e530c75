// Paying and closing a sale on a copy of the demo shop, and taking an interrupted sale up again:
// the payment screen is scripted through its logic, the database is read back.

#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "pos/payment/pagamento.h"
#include "pos/discount/desconto.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "support/paymenttest.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

// Tests the payment screen and the closing of a sale on the demo shop's database, and how an
// unfinished sale or payment is taken up again after a restart. Each test sells through the
// Principal screen, queues callbacks in steps that act on the Pagamento screen that f5 opens, and
// scripts the prompt answers in prompts. It then reads the results back from the cupom, pag, parc
// and mv tables, the printed output and the recording view. Restarting builds a new data module,
// Till and Principal on the same database and carries the payment hook over. The instalment, date
// and number helpers are checked directly.
Currency c(const char *s) { return *Currency::parse(s); }

// Fixture for one payment per sale, with a helper that starts a one-line sale at a chosen total.
class Paying : public corvane::test::PaymentTest {
protected:
    // Sells one line of the given value with product 1 (its price set to the value).
    void vender(const char *valor)
    {
        // The value is parsed with a dot as the decimal mark, so vender("37.40") makes the sale
        // total 37,40, while the amounts typed on the payment screen use the comma form.
        ExecutaQuery("update pro set provl = :0 where procod = 1", c(valor));
        enter("1");
    }
};

TEST_F(Paying, ChangeIsShownAndTheSaleCloses)
{
    struct Case {
        const char *total, *pago, *troco;
    };
    // Each case is a total, the amount handed over and the expected change: 50,00 on 37,40 gives
    // 12,60, the exact amount gives 0,00, and "1.000,00" on 10,00 checks that the thousands dot is
    // read and gives 990,00.
    for (const Case &cs : {Case{"37.40", "50,00", "12,60"}, Case{"37.40", "37,40", "0,00"}, Case{"10.00", "1.000,00", "990,00"}}) {
        SCOPED_TRACE(cs.pago);
        vender(cs.total);
        steps = {pay(cs.pago, Qt::Key_F1)};
        f5();
        // Each case opens a new receipt, so the newest cupcod is the one just closed.
        const Value cup = EncontraValor("select cupsta, cuppago, cuptroco, cupnum, cupfimhorario is not null from cupom "
                                        "order by cupcod desc limit 1");
        EXPECT_EQ(cup[0].toString(), "FECHADO");
        EXPECT_EQ(FormatFloat("#,##0.00", cup[2].toCurrency()), cs.troco);
        EXPECT_TRUE(cup[4].toBool());
        const Value pag = EncontraValor("select pagvalor, pagtroco, pagseq, pagcobdes, pagfindes from pag order by pagcod desc limit 1");
        // pagvalor holds the sale total, not the amount tendered: 37,40 even when 50,00 was handed
        // over.
        EXPECT_EQ(pag[0].toCurrency(), c(cs.total));
        EXPECT_EQ(pag[2].toInt(), 1);
        EXPECT_EQ(pag[3].toString(), "DINHEIRO");   // plan "0": the collection type alone
        EXPECT_EQ(view.painelText, QString("TROCO: ") + cs.troco);
        EXPECT_EQ(view.summary.last(), QString("!TROCO: ") + cs.troco);
        EXPECT_EQ(view.mensText, "F1 p/ próximo cliente");
        EXPECT_TRUE(view.mensReadOnly);
        EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
        // A scan while the summary waits for F1 sells nothing.
        const qint64 linhas = EncontraValor("select count(*) from item").toInt();
        // Return is the scan key; the item count taken before it must not change.
        principal->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
        EXPECT_EQ(EncontraValor("select count(*) from item").toInt(), linhas);
        // F1 clears the summary, so the next case starts from a free till.
        principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        EXPECT_EQ(view.painelText, "CAIXA LIVRE");
        EXPECT_FALSE(view.mensReadOnly);
    }
    // The demo's order kind is numbered by the document counter; the drawer opened each time.
    EXPECT_EQ(EncontraValor("select string_agg(cupnum::text, ',' order by cupcod) from cupom").toString(), "1,2,3");
    // The document counter moved once for each of the three closed sales.
    EXPECT_EQ(EncontraValor("select pdvseqdoc from pdv").toInt(), 3);
    EXPECT_EQ(printed().count("[GAVETA 1]"), 3);
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvtipo = 'VENDA'").toInt(), 3);
    EXPECT_EQ(view.summary.first(), "VOLUME: 1");
}

TEST_F(Paying, PartialPaymentsInstalmentsAndTheCloseRules)
{
    vender("300.00");
    // Index 3 picks the fourth offer, the three instalments at 30/60/90 days.
    offerChosen = 3;   // CHEQUE: a vista, 30, 30/60, 30/60/90
    QStringList bobina;
    steps = {
        pay("100,00", Qt::Key_F2),
        [](Pagamento &p) {
            // Esc is refused once something is paid; the warning is checked after f5 returns.
            EXPECT_FALSE(p.FormCloseQuery());   // Esc after a partial payment
            EXPECT_EQ(p.EditRestante, "200,00");
            EXPECT_EQ(p.EditPago, "100,00");
        },
        [&](Pagamento &p) {
            // 250,00 against the 200,00 still owed leaves 50,00 change; the tape is copied while
            // this step runs.
            pay("250,00", Qt::Key_F1)(p);
            bobina = view.bobina;
        },
    };
    f5();
    ASSERT_EQ(offersSeen.size(), 4u);
    EXPECT_EQ(offersSeen[0].coddes, "CHEQUE");
    EXPECT_EQ(offersSeen[1].coddes, "CHEQUE - 30 DIAS");
    EXPECT_EQ(offersSeen[3].coddes, "CHEQUE - 3 PARC(30/60/90 DIAS)");
    EXPECT_TRUE(prompts.messages.contains("Pagamento já iniciado. É necessário concluir o pagamento."));

    // The 100,00 cheque in three parts: the first two are rounded to 33,33 and the last takes the
    // remainder, 33,34, due 30, 60 and 90 days from today.
    const Result parc = conn().exec("select parcvalor, parcdtvenc, parcseq from parc join pag on parcpagcod = pagcod where pagseq = 1 order by parcseq");
    ASSERT_EQ(parc.rows(), 3);
    const char *valores[] = {"33.33", "33.33", "33.34"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parc.value(i, 0).toCurrency(), c(valores[i]));
        EXPECT_EQ(parc.text(i, 1), QDate::currentDate().addDays(30 * (i + 1)).toString(Qt::ISODate));
    }
    // The second payment records the 200,00 still owed as pagvalor, 50,00 change and, as
    // pagpagocup, the 100,00 already paid on the receipt; cuppago is 100 + 250 = 350.
    const Result pag = conn().exec("select pagseq, pagpago, pagvalor, pagtroco, pagpagocup from pag order by pagseq");
    ASSERT_EQ(pag.rows(), 2);
    EXPECT_EQ(pag.value(1, 0).toInt(), 2);
    EXPECT_EQ(pag.value(1, 2).toCurrency(), c("200"));
    EXPECT_EQ(pag.value(1, 3).toCurrency(), c("50"));
    EXPECT_EQ(pag.value(1, 4).toCurrency(), c("100"));
    EXPECT_EQ(EncontraValor("select cuppago from cupom").toCurrency(), c("350"));
    EXPECT_EQ(view.painelText, "TROCO: 50,00");
    // The roll: the total, each payment and the change.
    const QStringList fim = bobina.mid(bobina.size() - 5);
    EXPECT_EQ(fim, (QStringList{QString(48, '-'), "Total R$                              300,00",
                                "CHEQUE                              100,00", "DINHEIRO                              250,00",
                                "Troco R$                               50,00"}));
}

TEST_F(Paying, LeavingWithNothingPaidGoesBackToTheSale)
{
    vender("10.00");
    enter("5");
    prompts.answers = {mrNo, mrYes};
    // With nothing paid, leaving is accepted and the till goes back to VENDA with no pag row.
    steps = {[](Pagamento &p) { EXPECT_FALSE(p.FormCloseQuery()); }};
    f5();
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 0);
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "ABERTO");
    // The sale is on the screen again and goes on.
    EXPECT_EQ(view.painelText, "PRÓXIMO PRODUTO");
    EXPECT_TRUE(view.bobina.contains(QStringLiteral("0002 7891234000538 ACUCAR REFINADO 1KG")));
    // The sale goes on: the third line gets sequence 3.
    enter("8");
    EXPECT_EQ(EncontraValor("select max(itemseq) from item").toInt(), 3);
}

TEST_F(Paying, RefusedPaymentTypes)
{
    vender("10.00");
    struct Case {
        const char *setup;
        int key;
        const char *message;
    };
    // Setups apply in turn and stay applied, so fin 2 remains 'CRED' for the later cases.
    const Case cases[] = {
        {"", Qt::Key_F5, "Finalizadora não disponível."},   // TEF on a till without it
        {"", Qt::Key_F8, "Para pagamento tipo \"CONVÊNIO\" é obritário informar o cliente no início da venda."},
        {"update fin set fintipo = 'CRED' where fincod = 2", Qt::Key_F2, "Finalizadora não habilitada."},
        {"", Qt::Key_F9, "Finalizadora não cadastrada na impressora: DINHEIRO"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.message);
        if (*cs.setup)
            ExecutaQuery(cs.setup);
        steps = {pay("10,00", cs.key)};
        prompts.answers = {mrOk, mrNo};   // the refusal, then "desistir?" No
        f5();
        EXPECT_TRUE(prompts.messages.contains(QString::fromUtf8(cs.message)));
        // No refusal may leave a payment row behind.
        EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 0);
    }
    // "F1" also matches a label "F10" that comes first in the list.
    ExecutaQuery("update fin set fintecla = 'F10', finindice = '00', fintipo = 'DH' where fincod = 8");
    steps = {pay("10,00", Qt::Key_F1)};
    offerChosen = 0;
    f5();
    // Finalizer 8, now labelled F10, took the payment made with F1.
    EXPECT_EQ(EncontraValor("select pagfincod from pag").toInt(), 8);
}

TEST_F(Paying, TotalDiscountReachesTheReceiptAtTheFirstPayment)
{
    vender("100.00");
    // The demo till allows the total discount only; "I" refuses it.
    principal->exibirDescTotal = [](DescTotal &d) {
        d.Selecionou = true;
        d.Diferenca = 10;
        d.Fiscal = 2;
    };
    ExecutaQuery("update pdv set pdvambientedesc = 'I'");
    // The second attempt changes only this in-memory value, and the pdv row still says 'I', yet
    // the discount goes through.
    principal->till().AmbienteDesc = "I";
    steps = {[](Pagamento &p) { p.MeuDescontoTotal(); }};
    prompts.answers = {mrOk, mrNo};
    f5();
    EXPECT_TRUE(prompts.messages.contains("Sistema configurado para desconto somente no item!"));

    principal->till().AmbienteDesc = "C";
    QString restante;
    steps = {[&](Pagamento &p) {
                 p.MeuDescontoTotal();
                 restante = p.EditRestante;
                 // 100,00 less the 10,00 discount leaves 90,00 to pay.
                 EXPECT_EQ(p.EditDesconto, "10,00");
             },
             pay("90,00", Qt::Key_F1)};
    f5();
    EXPECT_EQ(restante, "90,00");
    const Value cup = EncontraValor("select cupdesc, cupdescfiscalcod, cuptotal, cupsta, cupdeschorario is not null from cupom");
    EXPECT_EQ(cup[0].toCurrency(), c("10"));
    EXPECT_EQ(cup[1].toInt(), 2);
    // cuptotal is the total after the discount.
    EXPECT_EQ(cup[2].toCurrency(), c("90"));
    EXPECT_EQ(cup[3].toString(), "FECHADO");
    // Spread over the line when the sale closed.
    EXPECT_EQ(EncontraValor("select sum(itemvltotal) from item").toCurrency(), c("90"));
}

TEST_F(Paying, NothingIsRecordedWhenAPaymentCannotBeSaved)
{
    vender("90.00");
    // No instalment value can pass this check, so saving the instalments fails inside the payment.
    ExecutaQuery("alter table parc add constraint recusa check (parcvalor < 0)");
    offerChosen = 3;
    bool falhou = false;
    steps = {[&](Pagamento &p) {
        // The full total is set as the remaining amount before F2 pays it in three instalments.
        p.EditRestante = "90,00";
        try {
            p.MeuEfetuarPagamento(Qt::Key_F2);
        } catch (const DbError &) {
            falhou = true;
        }
        // The failed payment leaves no row in the screen's payment dataset either.
        EXPECT_EQ(p.FDQueryPag.recordCount(), 0);
    }};
    prompts.answers = {mrNo};
    f5();
    EXPECT_TRUE(falhou);
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 0);
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvtipo = 'VENDA'").toInt(), 0);
    // The receipt shows nothing paid and no total time stamp, both in the table and in the data
    // module's cached record.
    const Value cup = EncontraValor("select coalesce(cuppago, 0), cuptotalhorario is null from cupom");
    EXPECT_EQ(cup[0].toCurrency(), Currency());
    EXPECT_TRUE(cup[1].toBool());
    EXPECT_EQ(dm->FDQueryCup.field("cuppago").toCurrency(), Currency());
}

TEST_F(Paying, PixVoucherAndOrderPrint)
{
    // Turns on the order print at closing.
    ExecutaQuery("update pdv set pdvimprimeped = 'S'");
    vender("12.34");
    steps = {pay("12,34", Qt::Key_F7)};
    f5();
    const QStringList txt = printed().split('\n');
    // The PIX voucher is found by its header; the four lines after it carry the receipt code, the
    // value, the user and the till.
    const qsizetype pix = txt.indexOf("* RECIBO DE PAGAMENTO PIX *");
    ASSERT_GE(pix, 0);
    const QString cupcod = EncontraValor("select cupcod from cupom").toString();
    EXPECT_EQ(txt.mid(pix + 1, 4), (QStringList{"CONTROLE: " + cupcod, "VALOR R$:                               12,34",
                                                 "USUARIO: 0 - CAIXA", "PDV: 001"}));
    // The order: the tape as it stood, with the payment lines.
    EXPECT_TRUE(txt.contains("0001 7891234000156 ARROZ BRANCO TIPO 1 5KG"));
    // The order repeats the payment lines of the tape.
    EXPECT_TRUE(txt.contains("PIX " + QString(30, ' ') + "12,34"));
    EXPECT_EQ(EncontraValor("select cupnum from cupom").toInt(), 1);

    // Without the order print nothing is printed but the drawer; the receipt is numbered.
    ExecutaQuery("update pdv set pdvimprimeped = 'N'");
    // F1 frees the till before the second sale.
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    // Only the output printed after this point is compared.
    const qsizetype antes = printed().size();
    vender("5.00");
    steps = {pay("5,00", Qt::Key_F1)};
    f5();
    EXPECT_EQ(printed().mid(antes).trimmed(), "[GAVETA 1]");
    EXPECT_EQ(EncontraValor("select max(cupnum) from cupom").toInt(), 2);
}

// The program is started again on the same database, as after a crash.
class Restarting : public Paying {
protected:
    // Simulates a restart: the screen is rebuilt on the same database and reads the saved state
    // when activated.
    void reiniciar()
    {
        // The old Principal goes first, before the Till and data module it was built on are
        // replaced.
        principal.reset();
        dm = std::make_unique<pos::TDM>(dir.path());
        till = std::make_unique<pos::Till>(*dm);
        dm->FDDBCorvane.open(database().settings());
        principal = std::make_unique<pos::Principal>(*till, view);
        // Moving the hook out empties pagamento, so a test that restarts again must store
        // principal->exibirPagamento anew.
        auto hook = std::move(pagamento);
        // A fresh view, so the checks see only what the restarted screen draws.
        view = corvane::test::RecordingView{};
        CodigoOperadLogado = 0;
        prompts.logins = {{"CAIXA", "1234"}};
        principal->exibirPagamento = hook;
        // The sale taken up again closes without the fiscal document, as it would have.
        view.op = false;
        view.opFixed = true;
        principal->FormShow();
        // Activation logs in CAIXA from the scripted logins and restores the saved sale or
        // payment.
        principal->MeuAtivar();
    }
    void SetUp() override
    {
        Paying::SetUp();
        // Keeps the payment hook installed by the base fixture so reiniciar can hand it to the new
        // Principal.
        pagamento = principal->exibirPagamento;
    }
    std::function<void(Pagamento &)> pagamento;
};

TEST_F(Restarting, TheSaleInHandComesBack)
{
    // Sells three of product 1 and then products 5 and 8; F4, under the FISCAL login, cancels item
    // 2 (the tape later shows "Cancelamento de item: 002").
    enter("3X1");
    enter("5");
    enter("8");
    prompts.logins = {{"FISCAL", "1234"}};
    prompts.inputs = {{true, "2"}};
    principal->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
    // The total and the tape are taken before the restart for comparison.
    const Currency total = EncontraValor("select cuptotal from cupom").toCurrency();
    const QStringList fita = view.bobina;

    reiniciar();
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_EQ(view.painelText, "PRÓXIMO PRODUTO");
    EXPECT_EQ(view.campo(PrincipalView::Campo::Total), FormatFloat("#,##0.00", total));
    EXPECT_EQ(view.campo(PrincipalView::Campo::Volume), "2");
    // The tape comes back with the lines selling wrote, each cancellation under its line.
    QStringList antes = fita, depois = view.bobina;
    // Sorted copies compare the tape's lines regardless of order; the index checks after this fix
    // their order around item 1.
    antes.sort();
    depois.sort();
    EXPECT_EQ(depois, antes);
    const qsizetype l1 = view.bobina.indexOf("0001 7891234000156 ARROZ BRANCO TIPO 1 5KG");
    ASSERT_GE(l1, 0);
    // Item 1 takes two lines, item 2 the next two, then its cancellation, then item 3.
    EXPECT_EQ(view.bobina[l1 + 1], "3,0000UN X 27,90         0            83,70g");
    EXPECT_EQ(view.bobina[l1 + 4], "Cancelamento de item: 002              -5,49");
    EXPECT_EQ(view.bobina[l1 + 5], "0003 7891234000842 SAL REFINADO IODADO 1KG");
    enter("7");
    // The cancelled line keeps its sequence, so the next line is 4, on the same receipt.
    EXPECT_EQ(EncontraValor("select max(itemseq) from item").toInt(), 4);
    EXPECT_EQ(EncontraValor("select count(*) from cupom").toInt(), 1);
}

TEST_F(Restarting, AnInterruptedPaymentOpensAgainWithWhatWasPaid)
{
    vender("80.00");
    steps = {pay("30,00", Qt::Key_F1)};
    f5();   // the screen is left open: the program dies here
    // The payment screen was left open after 30,00 of 80,00, so the saved state is PAGAMENTO.
    ASSERT_EQ(principal->till().MeuEstado(), "PAGAMENTO");

    steps = {pay("50,00", Qt::Key_F3)};
    // Only the remaining amount shown by the restarted screen is recorded: 80,00 − 30,00 = 50,00.
    remainingShown.clear();
    offerChosen = 0;
    reiniciar();
    ASSERT_EQ(remainingShown.size(), 1);
    EXPECT_EQ(remainingShown[0], "50,00");
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "FECHADO");
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 2);
    // The two sale movements add up to the total: 30 + 50 = 80.
    EXPECT_EQ(EncontraValor("select sum(mvvalor) from mv where mvtipo = 'VENDA'").toCurrency(), c("80"));
    EXPECT_EQ(view.painelText, "TROCO: 0,00");
    EXPECT_EQ(view.mensText, "F1 p/ próximo cliente");   // the summary stays until F1
}

// The order ticket comes from the database: the same whether or not the sale was taken up
// again after a restart in the middle of its payment.
TEST_F(Restarting, ARecoveredSaleGivesTheSameTicket)
{
    ExecutaQuery("update pdv set pdvimprimeped = 'S'");
    ExecutaQuery("update usu set usudesc = 100");
    // Sells 3 × 27,90 and 0,750 kg × 49,90 = 37,43, cancels item 2 and takes 2,00 off the total.
    // It pays 50,00 by cheque and then 100,00 in cash, with or without a restart in between, and
    // returns the printed ticket from after the last CONTROLE header through the change line.
    const auto ticket = [this](bool reiniciando) {
        for (const char *e : {"3X1", "5", "0,750X48"})
            enter(e);
        prompts.logins = {{"FISCAL", "1234"}};
        prompts.inputs = {{true, "2"}};
        principal->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
        steps = {totalDiscount("2,00"), pay("50,00", Qt::Key_F2)};
        f5();   // the screen stays open after the first payment
        steps = {pay("100,00", Qt::Key_F1)};
        if (reiniciando) {
            reiniciar();
            // reiniciar left pagamento empty, so the new screen's hook is stored for the next
            // call.
            pagamento = principal->exibirPagamento;
        } else {
            f5();
        }
        const QStringList txt = printed().split('\n');
        const qsizetype de = txt.lastIndexOf(QRegularExpression("^ +CONTROLE N \\d+$"));
        const qsizetype ate = txt.lastIndexOf(QRegularExpression("^Troco R\\$ .*"));
        principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        // Counting ate − de lines from de + 1 ends exactly on the change line.
        return txt.mid(de + 1, ate - de);
    };
    const QStringList direto = ticket(false);
    const QStringList retomado = ticket(true);
    EXPECT_EQ(retomado, direto);
    // 83,70 + 37,43 = 121,13, less 2,00 gives 119,13; 150,00 paid leaves 30,87 change.
    EXPECT_EQ(direto.mid(3), (QStringList{
                                 "0001 7891234000156 ARROZ BRANCO TIPO 1 5KG",
                                 "3,0000UN X 27,90         0            83,70g",
                                 "0002 7891234000538 ACUCAR REFINADO 1KG",
                                 "1,0000UN X 5,49          0             5,49g",
                                 "Cancelamento de item: 002              -5,49",
                                 "0003 0000000000000 QUEIJO MUSSARELA FATIADO KG",
                                 "0,7500KG X 49,90         0            37,43g",
                                 QString(48, u'-'),
                                 "Subtotal R$                              121,13",
                                 "Desconto no total                           2,00",
                                 "Total R$                              119,13",
                                 "CHEQUE                               50,00",
                                 "DINHEIRO                              100,00",
                                 "Troco R$                               30,87",
                             }));
}

TEST_F(Restarting, WhatEachSavedStateLeadsTo)
{
    struct Case {
        const char *estado, *cupsta, *painel;
    };
    // Every saved state ends with a free till; only a payment whose receipt is already closed
    // shows its summary, since 10 paid on 8 gives 2,00 change.
    for (const Case &cs : {Case{"DANFE", "FECHADO", "CAIXA LIVRE"}, Case{"GAVETA", "FECHADO", "CAIXA LIVRE"},
                           Case{"VENDA", "CANCELADO", "CAIXA LIVRE"}, Case{"PAGAMENTO", "CANCELADO", "CAIXA LIVRE"},
                           Case{"PAGAMENTO", "FECHADO", "TROCO: 2,00"}}) {
        SCOPED_TRACE(std::string(cs.estado) + " " + cs.cupsta);
        vender("8.00");
        // The open receipt is forced into the case's status, with 10 paid and number 77.
        ExecutaQuery("update cupom set cupsta = :0, cuppago = 10, cupnum = 77 where cupsta = 'ABERTO'", QString(cs.cupsta));
        principal->till().AtualizarMeuEstado(cs.estado);
        reiniciar();
        EXPECT_EQ(view.painelText, cs.painel);
        EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
        principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        EXPECT_EQ(view.painelText, "CAIXA LIVRE");
    }
    // A receipt closed before the program stopped is not closed, numbered or counted again.
    EXPECT_EQ(EncontraValor("select count(*) from cupom where cupnum <> 77").toInt(), 0);
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 0);
}

TEST_F(Paying, AClosingTheDatabaseRefusesLeavesTheReceiptOpenAndUnnumbered)
{
    vender("20.00");
    // The database refuses any closed receipt, so the closing update fails.
    ExecutaQuery("alter table cupom add constraint recusa check (cupsta <> 'FECHADO')");
    steps = {pay("20,00", Qt::Key_F1)};
    EXPECT_THROW(f5(), DbError);
    const Value cup = EncontraValor("select cupsta, cupnum is null, cupfimhorario is null, cuppago from cupom");
    EXPECT_EQ(cup[0].toString(), "ABERTO");
    EXPECT_TRUE(cup[1].toBool());
    EXPECT_TRUE(cup[2].toBool());
    EXPECT_EQ(cup[3].toCurrency(), c("20"));   // the payment itself stands
    // The document counter did not move.
    EXPECT_EQ(EncontraValor("select pdvseqdoc from pdv").toInt(), 0);
    EXPECT_EQ(dm->FDQueryCup.field("cupsta").toString(), "ABERTO");

    // Once the database takes it, the sale closes with the first number.
    ExecutaQuery("alter table cupom drop constraint recusa");
    // With no steps, the reopened payment, already paid in full, closes.
    steps = {};
    f5();
    EXPECT_EQ(EncontraValor("select cupsta || cupnum from cupom").toString(), "FECHADO1");
}

TEST_F(Paying, APrinterOutOfReachDoesNotHoldTheTill)
{
    vender("9.00");
    // The printer path lies in a folder that does not exist under the test directory.
    ExecutaQuery("update pdv set pdvimpressoranfce = :0", dir.filePath("sem-pasta/lp0"));
    dm->impressora.deactivate();
    steps = {pay("10,00", Qt::Key_F1)};
    EXPECT_ANY_THROW(f5());   // reported by the error box
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "FECHADO");
    // The receipt is closed and the till waits at GAVETA despite the print error; F1 then frees
    // it.
    EXPECT_EQ(principal->till().MeuEstado(), "GAVETA");
    EXPECT_EQ(view.painelText, "TROCO: 1,00");
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
}

TEST_F(Paying, TheAmountShownPaysATotalWithFractionsOfACent)
{
    enter("6X7895810000431");   // beer: 10 % from 6 cans, 21,546
    steps = {[](Pagamento &p) { p.MeuEfetuarPagamento(Qt::Key_F1); }};
    f5();
    // The remaining amount is shown rounded to 21,55; paying it closes the sale with 21,55 stored
    // and no change.
    EXPECT_EQ(remainingShown.value(0), "21,55");
    EXPECT_EQ(EncontraValor("select cupsta || ' ' || cuptotal || ' ' || cuptroco from cupom").toString(), "FECHADO 21.5500 0.0000");
}

// RetornarValorParcela rounds every part but the last, which takes what is left: 100 in 6 gives 5
// × 16,67 and 16,65 last, and 0,02 in 3 gives 0,01, 0,01, 0,00. A count of 0 returns the whole
// total, and an index past the count returns 0.
TEST(Instalments, ValuesDatesAndMaskedNumbers)
{
    struct Parc {
        int n, i;
        const char *total, *valor;
    };
    for (const Parc &p : {Parc{3, 1, "100", "33.33"}, Parc{3, 3, "100", "33.34"}, Parc{0, 1, "10", "10"}, Parc{2, 3, "10", "0"},
                          Parc{3, 3, "0.02", "0.00"}, Parc{3, 1, "0.02", "0.01"}, Parc{6, 6, "100", "16.65"}}) {
        SCOPED_TRACE(p.total);
        EXPECT_EQ(Pagamento::RetornarValorParcela(p.n, p.i, c(p.total)), c(p.valor));
    }
    const QDate hoje = QDate::currentDate();
    // The i-th day offset from the list, split at ';' or a space; an unreadable entry or an index
    // past the list gives today.
    EXPECT_EQ(Pagamento::RetornarDataParcela("30;60;90", 2), hoje.addDays(60));
    EXPECT_EQ(Pagamento::RetornarDataParcela("30 45", 2), hoje.addDays(45));
    EXPECT_EQ(Pagamento::RetornarDataParcela("x;15", 1), hoje);
    EXPECT_EQ(Pagamento::RetornarDataParcela("0", 4), hoje);
    // Strips the currency sign and the thousands dots and reads the comma as the decimal mark;
    // text that cannot be read, or that has two commas, gives an empty Currency.
    EXPECT_EQ(Pagamento::NumeroSemMascara("R$ 1.234,56"), c("1234.56"));
    EXPECT_EQ(Pagamento::NumeroSemMascara("-3,5"), c("-3.5"));
    EXPECT_EQ(Pagamento::NumeroSemMascara("abc"), Currency());
    EXPECT_EQ(Pagamento::NumeroSemMascara("1,2,3"), Currency());
}

} // namespace
