// Every state has the ways out the rules allow and no other: the drawer opens only through a
// sale, nothing is sold without an operator, a partly paid sale can be given up, the scale never
// traps the cashier, and each refusal says what to do next.

#include "common/db/sqlhelpers.h"
#include "pos/payment/pagamento.h"
#include "pos/discount/desconto.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/paymenttest.h"

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

class Saidas : public corvane::test::PaymentTest {
protected:
    int gavetas() { return static_cast<int>(printed().count("[GAVETA 1]")); }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { principal->FormKeyDown(k, m); }
    static int fiscal() { return static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'FISCAL'").toInt()); }
};

TEST_F(Saidas, TheDrawerOpensOnlyThroughASale)
{
    enter("1");
    steps = {pay("30,00", Qt::Key_F1)};
    f5();
    ASSERT_EQ(EncontraValor("select cupsta from cupom").toString(), "FECHADO");
    key(Qt::Key_F1);
    const int antes = gavetas();
    ASSERT_EQ(antes, 1);

    // Ctrl+F4 on the closed receipt is refused and leaves nothing in hand; F5 then does nothing.
    for (int vez = 0; vez < 2; ++vez) {
        prompts.messages.clear();
        key(Qt::Key_F4, Qt::ControlModifier);
        EXPECT_EQ(prompts.messages, QStringList{"Cupom já finalizado, favor utilizar a tecla F8 para realizar o cancelamento."});
        EXPECT_EQ(dm->FDQueryCup.field("cupcod").toInt(), 0);
        key(Qt::Key_F5);
        EXPECT_TRUE(remainingShown.size() == 1);   // no payment screen either
        EXPECT_EQ(view.painelText, "CAIXA LIVRE");
    }
    // Answered No, or without a supervisor, the open receipt offered is not kept either.
    ExecutaQuery("insert into cupom (cuplojacod, cuppdvcod, cupsta, cuptotal, cupinihorario) values (1, 1, 'ABERTO', 5, now())");
    prompts.answers = {mrNo};
    key(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(dm->FDQueryCup.field("cupcod").toInt(), 0);
    prompts.answers = {mrYes};
    prompts.logins.clear();
    EXPECT_THROW(key(Qt::Key_F4, Qt::ControlModifier), SilentAbort);
    EXPECT_EQ(dm->FDQueryCup.field("cupcod").toInt(), 0);
    key(Qt::Key_F5);
    EXPECT_EQ(gavetas(), antes);
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvtipo = 'VENDA'").toInt(), 1);
}

TEST_F(Saidas, NoSaleWithoutAnOperator)
{
    enter("1");
    ASSERT_EQ(principal->till().MeuEstado(), "VENDA");
    // The program starts again and the operator gives up the login.
    CodigoOperadLogado = 0;
    prompts.logins.clear();
    EXPECT_THROW(principal->MeuColocarCaixaLivre(), SilentAbort);
    EXPECT_EQ(view.mensText, "F1 p/ Login");
    for (int k : {int(Qt::Key_Return), int(Qt::Key_F5), int(Qt::Key_F4), int(Qt::Key_F2)}) {
        view.mensText = "5";
        key(k);
        EXPECT_EQ(view.painelText, "ERRO - LOGIN INVÁLIDO");
    }
    EXPECT_EQ(EncontraValor("select count(*) from item").toInt(), 1);
    EXPECT_EQ(EncontraValor("select count(*) from cupom where cupoperadcod = 0").toInt(), 0);
    // F1 offers the login again, in "VENDA" too; the sale comes back.
    prompts.logins = {{"CAIXA", "1234"}};
    key(Qt::Key_F1);
    EXPECT_GT(CodigoOperadLogado, 0);
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_TRUE(view.bobina.contains("0001 7891234000156 ARROZ BRANCO TIPO 1 5KG"));
}

// Ctrl+F4 on the payment screen gives the sale up with the supervisor: the receipt, its payments
// and their cash movements cancelled, the voucher printed, the till free.
TEST_F(Saidas, APartlyPaidSaleCanBeGivenUp)
{
    enter("1");
    int estornos = 0;
    principal->till().estornarCartoes = [&](int) { return ++estornos > 0; };
    steps = {pay("10,00", Qt::Key_F1), [](Pagamento &p) { EXPECT_FALSE(p.FormCloseQuery()); },
              [&](Pagamento &p) {
                  // Without the supervisor nothing happens, no card reversed either.
                  prompts.logins.clear();
                  EXPECT_THROW(p.MeuCancelarCupom(), SilentAbort);
                  EXPECT_FALSE(p.fechar);
                  EXPECT_EQ(estornos, 0);
                  prompts.logins = {{"FISCAL", "1234"}};
                  p.MeuCancelarCupom();
                  EXPECT_TRUE(p.fechar);
              }};
    f5();
    EXPECT_EQ(estornos, 1);
    const Value cup = EncontraValor("select cupsta, cupcancfiscalcod, cupnum is null from cupom");
    EXPECT_EQ(cup[0].toString(), "CANCELADO");
    EXPECT_EQ(cup[1].toInt(), fiscal());
    EXPECT_TRUE(cup[2].toBool());
    EXPECT_FALSE(Encontrou("select 1 from pag where pagcanchorario is null"));
    EXPECT_FALSE(Encontrou("select 1 from mv where mvtipo = 'VENDA' and mvcanchorario is null"));
    EXPECT_TRUE(printed().contains("* COMPROVANTE DE CANCELAMENTO"));
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
    EXPECT_EQ(gavetas(), 0);
}

TEST_F(Saidas, TheScaleNeverTrapsTheCashier)
{
    ExecutaQuery("update pdv set pdvusabalanca = 'S'");
    prompts.answers = {mrNo};              // Balança sem comunicação? -> type the weight
    prompts.inputs = {{false, QString()}}; // Esc: the item is given up
    enter("48");
    EXPECT_EQ(EncontraValor("select count(*) from item").toInt(), 0);
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(view.painelText, "PRÓXIMO PRODUTO");
}

// F8 opens the documents screen in any state; a sale in hand is still in hand when it closes,
// whatever the screen's sends did to the till's state.
TEST_F(Saidas, TheDocumentsScreenLeavesASaleInHand)
{
    int aberturas = 0;
    principal->MeuAbrirDocumentos = [&] {
        ++aberturas;
        principal->till().AtualizarMeuEstado("DANFE");
    };
    key(Qt::Key_F8);
    EXPECT_EQ(principal->till().MeuEstado(), "DANFE");   // at the free till, F1 frees it again
    principal->till().AtualizarMeuEstado("LIVRE");
    enter("1");
    ASSERT_EQ(principal->till().MeuEstado(), "VENDA");
    key(Qt::Key_F8);
    EXPECT_EQ(aberturas, 2);
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    enter("1");
    EXPECT_EQ(EncontraValor("select count(*) from item").toInt(), 2);
}

TEST_F(Saidas, EachRefusalSaysWhatToDoNext)
{
    struct Case {
        const char *entrada, *painel;
    };
    for (const Case &c : {Case{"-1X1", "QUANTIDADE INVÁLIDA"}, Case{"0X1", "QUANTIDADE INVÁLIDA"}}) {
        enter(c.entrada);
        EXPECT_EQ(view.painelText, c.painel);
        EXPECT_EQ(view.campo(PrincipalView::Campo::SubTotal), "");
    }
    // A key shown in the legend whose function this till lacks says so.
    prompts.messages.clear();
    key(Qt::Key_F6);
    EXPECT_EQ(prompts.messages.size(), 1);
    // A refused amount on the payment screen gives "Restante" back.
    enter("1");
    steps = {[](Pagamento &p) {
        p.EditRestante = "1.50";
        p.MeuEfetuarPagamento(Qt::Key_F1);
        EXPECT_EQ(p.EditRestante, "27,90");
    }};
    f5();
}

TEST_F(Saidas, TheNextCustomerStartsBlank)
{
    principal->till().cupom().cliente.CliFone = "11999990000";
    principal->till().cupom().cliente.CliCEP = 1234567;
    principal->till().cupom().cliente.CliEnderNum = "10";
    principal->till().cupom().cliente.CliBai = "CENTRO";
    principal->till().cupom().cliente.CliMun = "SAO PAULO";
    principal->till().cupom().cliente.CliMunCod = 3550308;
    principal->till().cupom().cliente.CliUF = "SP";
    key(Qt::Key_F1);
    enter("1");
    const Value cup = EncontraValor("select cupclifone, cupclicep, cupcliendernum, cupclibai, cupclimun, cupclimuncod, cupcliuf "
                                    "from cupom");
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(cup[i].toString().trimmed().isEmpty() || cup[i].toString() == "0") << i << " " << cup[i].toString().toStdString();
}

TEST_F(Saidas, AProductChosenWithF3IsSoldByItsCode)
{
    // A bar code starting with "2" would read as a scale label of product 0000.
    ExecutaQuery("update pro set procodbar = '2000000000015' where procod = 5");
    ExecutaQuery("update pdv set pdvusabuscaproduto = 'S'");
    struct Escolhe : corvane::test::ScriptedPrompter {
        std::optional<ProdutoEscolhido> buscarProduto(const QString &, const QString &) override
        {
            ProdutoEscolhido p;
            p.procod = 5;
            p.procodbar = "2000000000015";
            p.prodes = "ACUCAR REFINADO 1KG";
            p.provl = 5.49;
            p.probalanca = "N";
            p.proembcod = 1;
            return p;
        }
    } escolhe;
    escolhe.inputs = {{true, "2"}};
    key(Qt::Key_F3);
    corvane::setPrompter(&prompts);
    const Value l = EncontraValor("select itemprocod, itemqt from item");
    EXPECT_EQ(l[0].toInt(), 5);
    EXPECT_EQ(l[1].toCurrency(), Currency::fromUnits(2 * Currency::kScale));
}

// A discount names the supervisor who authorised it, or nobody; never one left over.
TEST_F(Saidas, DiscountsRecordWhoAuthorisedThem)
{
    ExecutaQuery("update pro set prodesc = 10 where procod = 1");
    principal->till().AmbienteDesc = "I";
    enter("1");
    // A supervisor logged in for something else before.
    prompts.logins = {{"FISCAL", "1234"}};
    enter("5");
    prompts.inputs = {{true, "2"}};
    key(Qt::Key_F4);
    ASSERT_GT(CodigoFiscalLogado, 0);
    const auto desconto = [this](const char *valor, bool supervisor) {
        principal->exibirDescItem = [=, this](DescItem &d) {
            d.FormShow();
            d.EditItem = "1";
            d.EditDesconto = valor;
            prompts.logins = {{"FISCAL", "1234"}};
            prompts.answers = supervisor ? std::deque<int>{mrOk, mrYes} : std::deque<int>{mrYes};
            d.Aplicar(u'V');
        };
        key(Qt::Key_F7, Qt::ControlModifier);
        return EncontraValor("select coalesce(itemdescfiscalcod, -1) from item where itemseq = 1").toInt();
    };
    EXPECT_EQ(desconto("1,00", false), -1);   // within the product's 10 %: nobody
    EXPECT_EQ(desconto("5,00", true), fiscal());
}

} // namespace
