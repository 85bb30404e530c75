// Selling on a copy of the demo shop with an open cash session: the entry line, the receipt,
// its lines and cancellations, as the cashier types them.

#include "common/db/sqlhelpers.h"
#include "platform/scale/simulator.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <thread>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

class Selling : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        startFreeTill();
    }
    Value linha(int seq)
    {
        return EncontraValor("select itemprocod, itemqt, itemvlven, itemvltotal, itemcodbar, itemcanchorario is not null "
                             "from item where itemseq = :0 order by itemcod desc limit 1",
                             seq);
    }
    Currency c(const char *s) { return *Currency::parse(s); }
    int linhas() { return static_cast<int>(EncontraValor("select count(*) from item").toInt()); }

};

TEST_F(Selling, EntryLineQuantitiesAndCodes)
{
    struct Case {
        const char *entrada;
        int procod;
        const char *qt, *total;
    };
    const Case cases[] = {
        {"3X7891234000156", 1, "3", "83.7"},
        {"7891234000156", 1, "1", "27.9"},
        {"3X1", 1, "3", "83.7"},
        {"1,5X5", 5, "1.5", "8.24"},   // 8,235 to the cent, as the tape shows it
        {"1.234X5", 5, "1234", "6774.66"},
        {"2004800099901", 48, "2.002", "99.9"},   // label: product 0048, value 099,90
        {"2x78913578", 47, "2", "3"},             // short stored bar code
    };
    int seq = 0;
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.entrada);
        enter(cs.entrada);
        const Value l = linha(++seq);
        EXPECT_EQ(l[0].toInt(), cs.procod);
        EXPECT_EQ(l[1].toCurrency(), c(cs.qt));
        EXPECT_EQ(l[3].toCurrency(), c(cs.total));
    }
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_EQ(linha(6)[4].toString(), "2004800099901");
    EXPECT_EQ(linha(7)[4].toString(), "");
    // Tape: "0002" + the code with 13 digits; a short code shows zeros.
    EXPECT_TRUE(view.bobina.contains("0002 7891234000156 " +
                                     EncontraValor("select prodes from pro where procod = 1").toString()));
    EXPECT_TRUE(std::any_of(view.bobina.begin(), view.bobina.end(), [](const QString &l) { return l.startsWith("0007 0000000000000 "); }));
    // The label's description carries quantity and price.
    EXPECT_TRUE(EncontraValor("select itemprodes from item where itemseq = 6").toString().endsWith(" 2,002KG x 49,90"));
    // The receipt total is the sum of the lines rounded to the cent.
    EXPECT_EQ(EncontraValor("select cuptotal from cupom").toCurrency(), c("7081.1"));
    EXPECT_EQ(view.campo(PrincipalView::Campo::Total), "7.081,10");
    EXPECT_EQ(view.campo(PrincipalView::Campo::Volume), "7");
}

TEST_F(Selling, RefusalsSellNothing)
{
    struct Case {
        const char *entrada, *painel;
    };
    const Case cases[] = {
        {"999", "PRODUTO NÃO LOCALIZADO"},
        {"7895810000677", "PRODUTO NÃO LOCALIZADO"},   // inactive
        {"7899120000495", "TRIBUTAÇÃO NÃO CADASTRADA"},
        {"ABC", "PRODUTO NÃO LOCALIZADO"},
        {"1234567", "PRODUTO NÃO LOCALIZADO"},          // more than 6 digits: a bar code
        {"0X7891234000156", "QUANTIDADE INVÁLIDA"},
        {"-1X7891234000156", "QUANTIDADE INVÁLIDA"},
        {"99999999999X7891234000156", "QUANTIDADE INVÁLIDA"},
        {"1.5X7891234000156", "QUANTIDADE INVÁLIDA"},   // not 15
        {"1.50X1", "QUANTIDADE INVÁLIDA"},
        {"12,3,4X1", "QUANTIDADE INVÁLIDA"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.entrada);
        enter(cs.entrada);
        EXPECT_EQ(view.painelText, QString::fromUtf8(cs.painel));
        EXPECT_EQ(linhas(), 0);
    }
    // Before a product code a quantity of 0 is shown but not sold.
    enter("0X1");
    EXPECT_EQ(linhas(), 0);
    EXPECT_FALSE(Encontrou("select 1 from cupom"));
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    // A label of a product without price: an error, nothing sold.
    ExecutaQuery("update pro set provl = 0 where procod = 48");
    EXPECT_THROW(enter("2004800099901"), std::runtime_error);
    EXPECT_EQ(linhas(), 0);
}

TEST_F(Selling, NoReceiptWithTheCashClosed)
{
    ExecutaQuery("update abertura set abertfimhorario = now()");
    EXPECT_THROW(enter("1"), SilentAbort);
    EXPECT_EQ(view.painelText, "CAIXA FECHADO");
    EXPECT_FALSE(Encontrou("select 1 from cupom"));
}

// Opening a receipt saves the receipt and the VENDA state together: when the database refuses
// either, neither stays, the screen keeps what the database holds and the next Enter opens it.
TEST_F(Selling, AReceiptOpensWithItsStateOrNotAtAll)
{
    ExecutaQuery("create function recusa() returns trigger language plpgsql as "
                 "$$ begin raise exception 'gravação recusada'; end $$");
    const struct {
        const char *tabela, *quando;
    } recusas[] = {{"estado", "before update on estado for each row when (new.estdes = 'VENDA')"},
                   {"cupom", "before insert on cupom for each row"}};
    for (const auto &r : recusas) {
        SCOPED_TRACE(r.tabela);
        ExecutaQuery(QStringLiteral("create trigger recusa %1 execute function recusa()").arg(QLatin1String(r.quando)));
        EXPECT_THROW(enter("1"), DbError);
        EXPECT_TRUE(view.painelText.endsWith("ERRO AO ABRIR CUPOM"));
        EXPECT_FALSE(Encontrou("select 1 from cupom"));
        EXPECT_EQ(EncontraValor("select estdes from estado").toString(), "LIVRE");
        EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
        ExecutaQuery(QStringLiteral("drop trigger recusa on %1").arg(QLatin1String(r.tabela)));
    }
    enter("1");
    EXPECT_EQ(EncontraValor("select count(*) from cupom where cupsta = 'ABERTO'").toInt(), 1);
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_EQ(linhas(), 1);
}

TEST_F(Selling, CancellingLinesKeepsNumbersAndTotals)
{
    enter("1");
    enter("5");
    enter("3X33");
    ASSERT_EQ(principal->till().MeuEstado(), "VENDA");
    prompts.logins = {{"FISCAL", "1234"}};
    prompts.inputs = {{true, "2"}};
    principal->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
    EXPECT_TRUE(linha(2)[5].toBool());
    EXPECT_EQ(EncontraValor("select itemcancfiscalcod from item where itemseq = 2").toInt(),
              EncontraValor("select usucod from usu where usuusuario = 'FISCAL'").toInt());
    EXPECT_EQ(EncontraValor("select cuptotal from cupom").toCurrency(), c("39.87"));
    EXPECT_EQ(view.bobina.last(), "Cancelamento de item: 002              -5,49");
    EXPECT_EQ(view.campo(PrincipalView::Campo::Volume), "2");

    // Twice: refused, total unchanged.
    prompts.logins = {{"FISCAL", "1234"}};
    prompts.inputs = {{true, "2"}};
    principal->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
    EXPECT_EQ(prompts.messages.last(), "Cancelamento não efetuado. Item não localizado ou já excluído anteriormente.");
    EXPECT_EQ(EncontraValor("select cuptotal from cupom").toCurrency(), c("39.87"));

    enter("1");
    EXPECT_EQ(linha(4)[0].toInt(), 1);
    EXPECT_TRUE(view.bobina.contains("0004 7891234000156 " + EncontraValor("select prodes from pro where procod = 1").toString()));
}

TEST_F(Selling, CancellingTheReceiptInHandAndAfterClosing)
{
    enter("1");
    prompts.logins = {{"FISCAL", "1234"}};
    const int perguntas = prompts.messages.size();
    principal->FormKeyDown(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(prompts.messages.size(), perguntas);   // no question in VENDA
    EXPECT_EQ(EncontraValor("select cupsta from cupom").toString(), "CANCELADO");
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
    QFile voucher(dir.filePath("impressora/impressora.txt"));
    ASSERT_TRUE(voucher.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(voucher.readAll());
    EXPECT_TRUE(texto.contains("* COMPROVANTE DE CANCELAMENTO"));
    EXPECT_TRUE(texto.contains("Valor: R$ 27,90"));

    // From LIVRE: the latest receipt, already cancelled.
    principal->FormKeyDown(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(prompts.messages.last(), "Último cupom de R$ 27,90 já cancelado.");
    // A closed one goes to the document screen.
    enter("5");
    ExecutaQuery("update cupom set cupfimhorario = now(), cupsta = 'FECHADO' where cupsta = 'ABERTO'");
    principal->till().AtualizarMeuEstado("LIVRE");
    principal->FormKeyDown(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(prompts.messages.last(), "Cupom já finalizado, favor utilizar a tecla F8 para realizar o cancelamento.");
}

TEST_F(Selling, WeighedProductByScaleOrTypedWeight)
{
    ExecutaQuery("update pdv set pdvusabalanca = 'S'");
    // No scale answering: asked to retry; No leads to typing the weight.
    prompts.answers = {mrNo /* Nota legal? */};
    prompts.answers.push_front(mrNo);   // Balança sem comunicação? -> type it
    prompts.inputs = {{true, "0,350"}};
    enter("48");
    EXPECT_TRUE(prompts.messages.contains("Balança sem comunicação. Tentar novamente?"));
    EXPECT_EQ(linha(1)[1].toCurrency(), c("0.35"));
    EXPECT_EQ(linha(1)[3].toCurrency(), c("17.47"));

    // With the scale on its port, the weight comes from it and the typed quantity is ignored.
    scale::ScaleSimulator sim(scale::Model::Toledo);
    sim.open();
    sim.setWeight(c("1.25"));
    std::jthread serve([&sim](std::stop_token stop) { sim.serve(stop); });
    dm->balanca.setPort(sim.path());
    dm->balanca.setModel(2);
    dm->balanca.setSpeed(9600);
    dm->balanca.activate();
    enter("5X48");
    EXPECT_EQ(linha(2)[1].toCurrency(), c("1.25"));
    EXPECT_EQ(linha(2)[3].toCurrency(), c("62.38"));
}

TEST_F(Selling, DocumentNumbersByOperationKind)
{
    const int g = static_cast<int>(EncontraValor("select opnfcod from opnf where opnfsta = 'G'").toInt());
    const int gc = static_cast<int>(EncontraValor("select opnfcod from opnf where opnfsta = 'GC'").toInt());
    ExecutaQuery("update pdv set pdvseqdoc = 41, pdvseriedoc = 2, pdvseqnf = null, pdvserienf = 1");
    EXPECT_EQ(principal->till().MeuRetornarNumCupom(g), std::make_pair(42, 2));
    EXPECT_EQ(principal->till().MeuRetornarNumCupom(gc), std::make_pair(1, 1));
    EXPECT_EQ(principal->till().MeuRetornarNumCupom(gc), std::make_pair(2, 1));
    EXPECT_EQ(principal->till().MeuRetornarNumCupom(9999), std::make_pair(0, 0));
}

} // namespace
