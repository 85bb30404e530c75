// Every cent accounted for: what a line adds to the receipt is what the panel, the tape and the
// order ticket show for it; cancelling and discounting take off exactly that; and every closed
// receipt's lines add up to what was paid, whatever mix of lines, tiers, discounts and
// cancellations made it.

#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/payment/pagamento.h"
#include "pos/discount/desconto.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/receipt.h"
#include "pos/till/till.h"
#include "support/paymenttest.h"

#include <QRegularExpression>
#include <cstdlib>
#include <random>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

Currency c(const char *s) { return *Currency::parse(QString::fromLatin1(s)); }

class Centavos : public corvane::test::PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        // No discount needs a supervisor here: limits are tested elsewhere.
        ExecutaQuery("update pro set prodesc = 100");
        ExecutaQuery("update usu set usudesc = 100");
    }
    // The script of a sale: "1,5X5" sells, "-2" cancels line 2, "%2:V:0,50" gives line 2 a
    // discount by value ('P' by percentage).
    void passo(const QString &p)
    {
        if (p.startsWith(u'-')) {
            prompts.logins = {{"FISCAL", "1234"}};
            prompts.inputs = {{true, p.mid(1)}};
            principal->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
        } else if (p.startsWith(u'%')) {
            const QStringList d = p.mid(1).split(u':');
            principal->till().AmbienteDesc = "I";
            principal->exibirDescItem = [this, d](DescItem &dlg) {
                dlg.FormShow();
                dlg.EditItemEnter();
                dlg.EditItem = d[0];
                dlg.EditItemExit();
                dlg.EditDesconto = d[2];
                prompts.answers = {mrYes};
                dlg.Aplicar(d[1][0]);
            };
            principal->FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
        } else {
            enter(p);
        }
    }
    Currency cuptotal() { return EncontraValor("select cuptotal from cupom order by cupcod desc limit 1").toCurrency(); }
    // The receipt in hand counts each live line at its amount, which is its quantity times its
    // price to the cent.
    void linhasSomamOTotal()
    {
        const Value r = EncontraValor(
            "select coalesce(sum(itemvltotal) filter (where itemcanchorario is null), 0)::varchar, "
            "count(*) filter (where itemvltotal <> round(itemqt * itemvlven, 2)) from item "
            "where itemcupcod = (select max(cupcod) from cupom)");
        EXPECT_EQ(c(r[0].toString().toLatin1().constData()), cuptotal() + EncontraValor("select coalesce(cupdesc, 0) from cupom "
                                                                                     "order by cupcod desc limit 1")
                                                                            .toCurrency());
        EXPECT_EQ(r[1].toInt(), 0);
    }
};

TEST_F(Centavos, EachLineCountsWhatItShows)
{
    struct Case {
        const char *nome;
        QStringList passos;
        const char *total;
        QString ultimaLinha;   // of the tape
    };
    const Case cases[] = {
        {"a weight of 37,425 is 37,43 everywhere", {"0,750X48"}, "37.43", "0,7500KG X 49,90         0            37,43g"},
        {"cancelling takes off what the line put on", {"0,5X8", "1", "-1"}, "27.90", "Cancelamento de item: 001              -1,50"},
        {"an item discount and its cancellation", {"3X1", "%1:V:0,50", "5", "-1"}, "5.49",
         "Cancelamento de item: 001             -83,20"},
        {"an item discount leaves the amount asked for", {"3X5", "%1:V:0,50"}, "15.97",
         "Desconto no item: 001                  -0,50"},
        {"a weighed line alone, cancelled, leaves nothing", {"0,005X48", "-1"}, "0",
         "Cancelamento de item: 001              -0,25"},
        {"1.5 is no quantity: nothing sold", {"1", "1.5X5"}, "27.90", "1,0000UN X 27,90         0            27,90g"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.nome);
        for (const QString &p : cs.passos)
            passo(p);
        EXPECT_EQ(cuptotal(), c(cs.total));
        EXPECT_EQ(view.campo(PrincipalView::Campo::Total), FormatFloat("#,##0.00", c(cs.total)));
        EXPECT_EQ(view.bobina.last(), cs.ultimaLinha);
        linhasSomamOTotal();
        // Ctrl+F4 ends the sale for the next case.
        prompts.logins = {{"FISCAL", "1234"}};
        principal->FormKeyDown(Qt::Key_F4, Qt::ControlModifier);
        ASSERT_EQ(principal->till().MeuEstado(), "LIVRE");
    }
    // The panel shows the line's amount before it is sold, the same as the tape.
    enter("0,750X48");
    EXPECT_EQ(view.campo(PrincipalView::Campo::SubTotal), "37,43");
}

TEST_F(Centavos, AScaleLabelChargesItsAmountAtAnyPrice)
{
    // 250,01 of a product at 189,90/kg: 1,3165 kg, whose amount at 189,90 would be 250,00.
    ExecutaQuery("update pro set provl = 189.90 where procod = 49");
    enter("2004900250011");
    const Value l = EncontraValor("select itemqt, itemvlven, itemvltab, itemvltotal from item");
    EXPECT_EQ(l[0].toCurrency(), c("1.3165"));
    EXPECT_EQ(l[3].toCurrency(), c("250.01"));
    EXPECT_EQ(valorLinha(l[0].toCurrency(), l[1].toCurrency()), c("250.01"));
    EXPECT_EQ(l[1].toCurrency(), l[2].toCurrency());
    EXPECT_EQ(cuptotal(), c("250.01"));
    EXPECT_EQ(view.bobina.last(), "1,0000UN X 250,01        0           250,01g");
}

TEST_F(Centavos, NothingTheDatabaseCannotHold)
{
    // Three lines of 2.789.999.972,10 fit; a fourth would take the total beyond numeric(14, 4).
    for (int i = 0; i < 3; ++i)
        enter("99999999X1");
    EXPECT_EQ(cuptotal(), c("8369999916.3"));
    enter("99999999X1");
    EXPECT_EQ(view.painelText, "TOTAL DO CUPOM ACIMA DO LIMITE");
    EXPECT_EQ(EncontraValor("select count(*) from item").toInt(), 3);
    EXPECT_TRUE(prompts.errors.isEmpty());
    enter("1");   // what fits still sells
    EXPECT_EQ(cuptotal(), c("8369999944.2"));
}

TEST_F(Centavos, AReceiptWithNothingDueIsNeverClosedAsASale)
{
    enter("0,005X48");
    passo("-1");
    f5();   // nothing to pay
    EXPECT_TRUE(remainingShown.isEmpty());
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    // Taken up after a restart in "PAGAMENTO": back to selling, not closed.
    principal->till().AtualizarMeuEstado(kPagamento);
    principal->RetomarPagamento();
    EXPECT_TRUE(remainingShown.isEmpty());
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_EQ(EncontraValor("select cupsta || coalesce(cupnum::text, '-') from cupom").toString(), "ABERTO-");
    EXPECT_EQ(EncontraValor("select pdvseqdoc from pdv").toInt(), 0);
}

TEST_F(Centavos, AReceiptAlreadyPaidTakesNoFurtherPayment)
{
    enter("1");
    // Paid in full, then the closing does not happen (the program stops, or the database
    // refuses it).
    ExecutaQuery("alter table cupom add constraint recusa check (cupsta <> 'FECHADO')");
    steps = {pay("30,00", Qt::Key_F1)};
    EXPECT_THROW(f5(), DbError);
    ExecutaQuery("alter table cupom drop constraint recusa");
    remainingShown.clear();
    principal->till().AtualizarMeuEstado(kPagamento);
    principal->RetomarPagamento();
    EXPECT_TRUE(remainingShown.isEmpty());   // the payment screen never opened
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 1);
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "FECHADO");
    EXPECT_EQ(view.painelText, "TROCO: 2,10");

    // And a payment screen left open on a paid receipt refuses another payment.
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    enter("5");
    ExecutaQuery("update cupom set cuppago = 5.49 where cupsta = 'ABERTO'");
    dm->FDQueryCup.open();
    Pagamento p(principal->till());
    p.FormShow();
    p.EditRestante = "10,00";
    p.MeuEfetuarPagamento(Qt::Key_F1);
    EXPECT_TRUE(p.fechar);
    EXPECT_EQ(EncontraValor("select count(*) from pag").toInt(), 1);
}

TEST_F(Centavos, SummaryAndTotalsAreThoseOfTheReceiptInHand)
{
    // A later receipt of another till with a live line is never the summary of this one.
    enter("1");
    steps = {totalDiscount("5,00"),
             pay("10,00", Qt::Key_F1),
             [this](Pagamento &) {
                 // The bottom bar follows the receipt: 27,90 less 5,00.
                 EXPECT_EQ(view.campo(PrincipalView::Campo::Total), "22,90");
                 ExecutaQuery("insert into cupom (cupcod, cuplojacod, cuppdvcod, cupsta, cuptotal, cuppago, cupinihorario) "
                              "values (9000, 1, 2, 'FECHADO', 1, 100, now())");
                 ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemqt, itemvlven, itemvltotal) "
                              "values (1, 2, 9000, 1, 1, 1, 1)");
             },
             pay("20,00", Qt::Key_F1)};
    f5();
    EXPECT_EQ(view.painelText, "TROCO: 7,10");
    EXPECT_EQ(view.summary, (QStringList{"VOLUME: 1", "TOTAL: 22,90", "PAGO: 30,00", "!TROCO: 7,10"}));
}

// The order ticket: from the database, within 48 columns, and adding up.
TEST_F(Centavos, TheTicketAddsUpAndFits)
{
    ExecutaQuery("update pdv set pdvimprimeped = 'S'");
    ExecutaQuery("update pro set prodes = 'PRODUTO DE NOME MUITO LONGO QUE NAO CABE NUMA LINHA DA BOBINA' where procod = 8");
    for (const char *p : {"3X1", "0,750X48", "6X33", "8", "1"})
        passo(p);
    passo("-5");
    offerChosen = 0;
    steps = {totalDiscount("2,50"),
             pay("50,00", Qt::Key_F2), pay("200,00", Qt::Key_F1)};
    f5();
    const QString texto = printed();
    const qsizetype inicio = texto.indexOf("CONTROLE N");
    ASSERT_GE(inicio, 0);
    const QStringList ticket = texto.mid(inicio).split('\n');
    for (const QString &l : ticket)
        EXPECT_LE(l.size(), 48) << l.toStdString();

    // Lines at what they were sold for, less their discounts and cancellations, make the
    // subtotal; less the discount, the total; the payments less the change, the total.
    const auto valor = [](const QString &l) {
        static const QRegularExpression num(QStringLiteral("(-?[\\d.]+,\\d\\d)g?$"));
        return *lerValor(num.match(l).captured(1));
    };
    Currency itens, subtotal, desconto, total, pago, troco;
    for (const QString &l : ticket) {
        if (l.endsWith(u'g'))
            itens += valor(l);
        else if (l.startsWith("Desconto no item") || l.startsWith("Cancelamento de item"))
            itens += valor(l);
        else if (l.startsWith("Subtotal R$"))
            subtotal = valor(l);
        else if (l.startsWith("Desconto no total"))
            desconto = valor(l);
        else if (l.startsWith("Total R$"))
            total = valor(l);
        else if (l.startsWith("CHEQUE") || l.startsWith("DINHEIRO"))
            pago += valor(l);
        else if (l.startsWith("Troco R$"))
            troco = valor(l);
    }
    EXPECT_EQ(itens, subtotal);
    EXPECT_EQ(subtotal - desconto, total);
    EXPECT_EQ(total, cuptotal());
    EXPECT_EQ(pago - troco, total);
    EXPECT_TRUE(ticket.contains("0004 7891234000842 PRODUTO DE NOME MUITO LONGO Q"));   // cut at 48
    EXPECT_TRUE(ticket.contains("Desconto no total " + QString(26, u' ') + "2,50"));
    EXPECT_TRUE(ticket.contains("Troco R$                              " + FormatFloat("#,##0.00", troco)));
}

// The snapshot that the fiscal builders and the export read is the receipt as the database
// holds it: its live and cancelled lines, its payments and its totals, adding up to the cent.
TEST_F(Centavos, TheSnapshotIsTheReceiptAsStored)
{
    passo("0,750X48");   // 49,90 a kg: 37,43
    passo("3X1");
    passo("-2");
    passo("2X5");
    const int cupcod = principal->till().cupom().cupcod();
    ASSERT_GT(cupcod, 0);
    // Open, the snapshot owes its lines less nothing yet.
    EXPECT_EQ(principal->till().cupom().snapshot(cupcod).total(), c("48.41"));
    steps = {totalDiscount("1,00"), pay("20,00", Qt::Key_F2), pay("50,00", Qt::Key_F1)};
    f5();

    const ReceiptSnapshot s = principal->till().cupom().snapshot(cupcod);
    EXPECT_EQ(s.cupcod, cupcod);
    EXPECT_EQ(s.cupsta, "FECHADO");
    EXPECT_GT(s.cupnum, 0);
    ASSERT_EQ(s.linhas.size(), 3u);
    EXPECT_EQ(s.linhas[0].itemqt, c("0.75"));
    EXPECT_LT(s.linhas[0].itemvltotal, c("37.43"));       // the discount spread over it
    EXPECT_FALSE(s.linhas[1].itemcanchorario.isNull());   // cancelled
    EXPECT_TRUE(s.linhas[2].itemcanchorario.isNull());
    EXPECT_EQ(s.cupdesc, c("1"));
    EXPECT_EQ(s.total(), s.cuptotal);
    EXPECT_EQ(s.cuptotal, c("47.41"));                    // 37,43 + 10,98 - 1,00
    ASSERT_EQ(s.pagamentos.size(), 2u);
    Currency pago;
    for (const auto &pag : s.pagamentos)
        pago += pag.pagpago;
    EXPECT_EQ(pago, s.cuppago);
    EXPECT_EQ(s.cuppago - s.cuptotal, s.cuptroco);
    EXPECT_EQ(principal->till().cupom().snapshot(-1).cupcod, 0);   // no such receipt
}

// A few thousand receipts of random lines, weights, labels, tiers, item and total discounts,
// cancellations, abandoned and split payments: each closes with its lines adding up to it.
TEST_F(Centavos, EveryClosedReceiptAddsUp)
{
    const int recibos = std::getenv("CORVANE_RECIBOS") ? std::atoi(std::getenv("CORVANE_RECIBOS")) : 2000;
    const unsigned semente = std::getenv("CORVANE_SEMENTE") ? std::atoi(std::getenv("CORVANE_SEMENTE")) : 20261213;
    std::mt19937 rng(semente);
    const auto sorteio = [&rng](int de, int ate) { return std::uniform_int_distribution<int>(de, ate)(rng); };
    const auto dinheiro = [](int centavos) { return FormatFloat("#,##0.00", Currency::fromUnits(centavos * 100LL)); };
    ExecutaQuery("update pdv set pdvimprimeped = 'N'");
    // Weighed goods at prices whose steps skip cents too.
    ExecutaQuery("update pro set provl = 189.90 where procod = 49");
    RecordProperty("semente", static_cast<int>(semente));

    for (int n = 0; n < recibos; ++n) {
        SCOPED_TRACE("recibo " + std::to_string(n) + ", semente " + std::to_string(semente));
        const bool descontoItem = sorteio(0, 2) == 0;
        principal->till().AmbienteDesc = descontoItem ? "I" : "C";
        int linhas = 0;
        for (int l = sorteio(1, 6); l > 0; --l) {
            switch (sorteio(0, 5)) {
            case 0: passo(QString::number(sorteio(1, 4)) + "X7891234000156"); break;
            case 1: passo(FormatFloat("0.###", sorteio(1, 9999) / 1000.0) + "X" + QString::number(sorteio(1, 8))); break;
            case 2: passo(FormatFloat("0.000", sorteio(1, 2500) / 1000.0) + "X48"); break;
            case 3: passo("2004" + QString::number(sorteio(8, 9)) + "00" + QString("%1").arg(sorteio(1, 60000), 5, 10, QChar(u'0')) + "1"); break;
            case 4: passo(QString::number(sorteio(1, 8)) + "X33"); break;   // beer: tiers at 3 and 6 cans
            default: passo(QString::number(sorteio(1, 3)) + "X" + QString::number(sorteio(1, 12))); break;
            }
            linhas = principal->till().MeuEstado() == kVenda ? static_cast<int>(dm->FDQueryItem.recordCount()) : 0;
            if (linhas == 0)
                continue;
            if (descontoItem && sorteio(0, 3) == 0)
                passo(u'%' + QString::number(sorteio(1, linhas)) + (sorteio(0, 1) ? ":V:" : ":P:") + dinheiro(sorteio(1, 900)));
            if (sorteio(0, 4) == 0)
                passo("-" + QString::number(sorteio(1, linhas)));
        }
        if (principal->till().MeuEstado() != kVenda)
            continue;   // nothing sold: every line refused
        linhasSomamOTotal();

        // At the payment screen: maybe give up once, maybe a discount on the total, then one
        // to three payments.
        steps.clear();
        if (sorteio(0, 9) == 0) {
            steps.push_back([this](Pagamento &p) {
                prompts.answers = {mrYes};
                p.FormCloseQuery();
            });
        } else {
            if (!descontoItem && sorteio(0, 2) == 0) {
                const QString d = sorteio(0, 1) ? dinheiro(sorteio(1, 500)) : QString::number(sorteio(1, 30));
                const QChar tipo = d.contains(u',') ? u'V' : u'P';
                steps.push_back(totalDiscount(d, tipo));
            }
            for (int k = sorteio(0, 2); k > 0; --k)
                steps.push_back(pay(dinheiro(sorteio(1, 3000)), Qt::Key_F1 + sorteio(0, 1)));   // cash or cheque
            steps.push_back([](Pagamento &p) {
                p.EditRestante = FormatFloat("#,##0.00", *lerValor(p.EditRestante) + Currency::fromUnits(5000 * 100));
                p.MeuEfetuarPagamento(Qt::Key_F1);
            });
        }
        f5();
        if (principal->till().MeuEstado() == kVenda) {   // gave up: the sale goes on to be cancelled
            linhasSomamOTotal();
            prompts.logins = {{"FISCAL", "1234"}};
            principal->FormKeyDown(Qt::Key_F4, Qt::ControlModifier);
            continue;
        }
        const Value r = EncontraValor(
            "select cupsta, cuptotal, round(cuptotal, 2) = cuptotal, cuppago - cuptroco, "
            "(select coalesce(sum(round(itemqt * itemvlven, 2)), 0) from item where itemcupcod = cupcod and itemcanchorario is null), "
            "(select count(*) from item where itemcupcod = cupcod and itemcanchorario is null and itemvltotal <> round(itemqt * itemvlven, 2)), "
            "(select sum(pagvalor) from pag where pagcupcod = cupcod) "
            "from cupom order by cupcod desc limit 1");
        ASSERT_EQ(r[0].toString(), "FECHADO");
        EXPECT_TRUE(r[2].toBool());
        EXPECT_EQ(r[4].toCurrency(), r[1].toCurrency());   // the lines add up to the receipt
        EXPECT_EQ(r[5].toInt(), 0);
        EXPECT_EQ(r[3].toCurrency(), r[1].toCurrency());   // paid less change
        EXPECT_EQ(r[6].toCurrency(), r[1].toCurrency());
        for (const QString &l : view.bobina)
            ASSERT_LE(l.size(), 48) << l.toStdString();
        if (HasFailure())
            return;
        principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    }
    // Every kind of mix was met.
    const Value mix = EncontraValor(
        "select count(*) filter (where cupsta = 'FECHADO'), count(*) filter (where cupdesc > 0), "
        "count(*) filter (where exists (select 1 from item where itemcupcod = cupcod "
        "and itemdeschorario is not null and itemprocod <> 33)), "
        "count(*) filter (where exists (select 1 from item where itemcupcod = cupcod and itemprocod = 33 and itemvlven < itemvltab)), "
        "count(*) filter (where exists (select 1 from item where itemcupcod = cupcod and itemcanchorario is not null)), "
        "count(*) filter (where (select count(*) from pag where pagcupcod = cupcod) > 1) from cupom where cupsta = 'FECHADO'");
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(mix[i].toInt(), recibos / 100) << i;
}

} // namespace
