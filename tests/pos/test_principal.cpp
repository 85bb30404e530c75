// The sale screen's logic on a copy of the demo shop: start-up, freeing the till, logins and
// the key map, with the window and the dialogs scripted.

#include "common/db/sqlhelpers.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "support/pgtest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

using FakeView = corvane::test::RecordingView;

// Tests the sale screen's logic on the demo shop's database: start-up from each saved state,
// logins, the key map and the cash queries. Each test gets a reset database state and reset login
// globals, and a new data module, Till and Principal drawing into a recording view, with prompts
// scripted by prompts. openCash records an open cash session for a named user; start shows and
// activates the screen as the program would.
class SaleScreen : public corvane::test::DemoPgTest {
protected:
    void SetUp() override
    {
        // No open cash, a free saved state, no TEF and a drawer in use, so each test sets only
        // what it differs in.
        ExecutaQuery("delete from abertura; update estado set estdes = 'LIVRE'; update pdv set pdvusatef = 'N', pdvusagaveta = 'S'");
        // The logged-in globals carry over between tests unless cleared here.
        CodigoOperadLogado = 0;
        OperadLogado.clear();
        CodigoFiscalLogado = 0;
        dm = std::make_unique<TDM>(dir.path());
        till = std::make_unique<Till>(*dm);
        // The data module's connection points at this suite's database.
        dm->FDDBCorvane.open(database().settings());
        principal = std::make_unique<Principal>(*till, view);
    }
    void openCash(const char *operador = "CAIXA")
    {
        // Opens a session for the user with the given login on till 1, number 001.
        ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) "
                     "select now(), usucod, 1, '001' from usu where usuusuario = :0",
                     operador);
    }
    void start()
    {
        principal->FormShow();
        try {
            // Activation can end with SilentAbort; start ignores it so the test can inspect the
            // screen afterwards.
            principal->MeuAtivar();
        } catch (const SilentAbort &) {
        }
    }

    QTemporaryDir dir;
    corvane::test::ScriptedPrompter prompts;
    FakeView view;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Till> till;
    std::unique_ptr<Principal> principal;
};

TEST_F(SaleScreen, StartInDanfeWithOpenCashEndsFreeWithACleanScreen)
{
    openCash();
    // A DANFE state saved with cash open is finished at start, and the till is freed.
    ExecutaQuery("update estado set estdes = 'DANFE'");
    prompts.logins = {{"CAIXA", "1234"}};
    start();
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(EncontraValor("select estdes from estado").toString(), "LIVRE");
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
    EXPECT_EQ(view.mensText, "");
    EXPECT_EQ(view.labelPDV, "PDV: 001");
    EXPECT_EQ(view.labelOperad, "Operador: CAIXA");
    EXPECT_EQ(NumeroPDVLogado, "001");
    EXPECT_GT(CodigoOperadLogado, 0);
    EXPECT_FALSE(view.totalVisible);
    EXPECT_TRUE(view.op);           // closing issues the fiscal document
    EXPECT_TRUE(view.opEnabled);
}

TEST_F(SaleScreen, ClosedCashShowsCaixaFechadoAfterLogin)
{
    // A saved GAVETA with no open cash, on a till using TEF.
    ExecutaQuery("update estado set estdes = 'GAVETA'; update pdv set pdvusatef = 'S'");
    prompts.logins = {{"CAIXA", "1234"}};
    start();
    EXPECT_FALSE(view.opEnabled);   // the fiscal-document box is off limits on a TEF till
    EXPECT_EQ(view.painelText, "CAIXA FECHADO");
    EXPECT_EQ(view.mensText, "CTRL+F1 P/ ABRIR CAIXA");
    EXPECT_EQ(principal->till().MeuEstado(), "GAVETA");   // not a state: it keeps its value
}

TEST_F(SaleScreen, FailedLoginLeavesTheScreenWaitingForF1)
{
    prompts.logins = {{"CAIXA", "errada"}};
    start();
    EXPECT_EQ(view.painelText, "ERRO - LOGIN INVÁLIDO");
    EXPECT_EQ(view.mensText, "F1 p/ Login");
    EXPECT_EQ(prompts.messages, QStringList{"Usuário ou senha inválidos!"});
    // F1 tries again.
    openCash();
    prompts.logins = {{"CAIXA", "1234"}};
    // FormKeyDown returns true for a key it handled.
    EXPECT_TRUE(principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier));
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
}

TEST_F(SaleScreen, OperatorLoginRules)
{
    struct Case {
        const char *usuario, *senha, *message;
        bool ok;
    };
    openCash("GERENTE");
    // The session belongs to GERENTE, so CAIXA is refused even with the right password.
    const Case cases[] = {
        {"", "1234", "Informe o Usuário.", false},
        {"CAIXA", "", "Informe a Senha.", false},
        {"CAIXA", "4321", "Usuário ou senha inválidos!", false},
        {"caixa", "1234", "Usuário ou senha inválidos!", false},   // compared exactly as typed
        {"FISCAL", "1234", "Acesso permitido somente para operador.", false},
        {"CAIXA", "1234", "Caixa aberto para usuário \"GERENTE\"!", false},
        {"GERENTE", "1234", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usuario);
        prompts.messages.clear();
        // Cleared each case, so a positive code proves that this login set it.
        CodigoOperadLogado = 0;
        EXPECT_EQ(principal->till().LogarOperador(c.usuario, c.senha), c.ok);
        EXPECT_EQ(prompts.messages, c.message ? QStringList{c.message} : QStringList{});
        EXPECT_EQ(CodigoOperadLogado > 0, c.ok);
    }
    // With the session closed anyone with the operator role logs in.
    ExecutaQuery("update abertura set abertfimhorario = now()");
    EXPECT_TRUE(principal->till().LogarOperador("CAIXA", "1234"));
    EXPECT_EQ(OperadLogado, "CAIXA");
}

TEST_F(SaleScreen, SupervisorLoginRulesAndCtrlF1OpensTheMenu)
{
    EXPECT_FALSE(principal->till().LogarFiscal("CAIXA", "1234"));
    EXPECT_EQ(prompts.messages.last(), "Acesso permitido somente para fiscal.");
    EXPECT_TRUE(principal->till().LogarFiscal("FISCAL", "1234"));

    openCash();
    prompts.logins = {{"CAIXA", "1234"}};
    start();
    int menus = 0;
    principal->MeuAbrirMenu = [&] { ++menus; };
    // Ctrl+F1 asks for the operator first and then the supervisor, and opens the menu once both
    // pass.
    prompts.logins = {{"CAIXA", "1234"}, {"FISCAL", "1234"}};
    principal->FormKeyDown(Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(CodigoFiscalLogado, EncontraValor("select usucod from usu where usuusuario = 'FISCAL'").toInt());
    // Giving up ends the action silently.
    prompts.logins.clear();
    EXPECT_THROW(principal->FormKeyDown(Qt::Key_F1, Qt::ControlModifier), SilentAbort);
    EXPECT_EQ(menus, 1);
}

TEST_F(SaleScreen, KeyMapFollowsTheState)
{
    openCash();
    prompts.logins = {{"CAIXA", "1234"}};
    start();
    principal->till().AtualizarMeuEstado("VENDA");
    // During a sale Esc, F12 and F1 are all ignored.
    principal->FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
    principal->FormKeyDown(Qt::Key_F12, Qt::NoModifier);
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(view.closeCount, 0);
    EXPECT_TRUE(view.op);   // checked at start; F12 during a sale changes nothing
    EXPECT_EQ(principal->till().MeuEstado(), "VENDA");
    EXPECT_FALSE(principal->FormKeyDown(Qt::Key_F12, Qt::AltModifier));   // Alt without Ctrl: ignored

    // F1 in PAGAMENTO with a drawer frees the till; the receipt stays as it is.
    principal->till().AtualizarMeuEstado("PAGAMENTO");
    bool asked = false;
    // The drawer check is replaced so that it reports the drawer open.
    principal->till().gavetaAberta = [&] { asked = true; return true; };
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(asked);
    EXPECT_EQ(prompts.messages.last(), "imp");
    EXPECT_EQ(principal->till().MeuEstado(), "LIVRE");
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");

    // Outside a sale F12 turns the fiscal document off; with TEF on, it stays off.
    principal->FormKeyDown(Qt::Key_F12, Qt::NoModifier);
    EXPECT_FALSE(view.op);
    ExecutaQuery("update pdv set pdvusatef = 'S'");
    principal->FormKeyDown(Qt::Key_F12, Qt::NoModifier);
    EXPECT_FALSE(view.op);

    // Esc on a free till asks the window to close.
    principal->FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(view.closeCount, 1);
    // Closing asks; only No keeps the program open (Esc on the question closes it).
    prompts.answers = {mrNo, mrCancel, mrYes};
    EXPECT_FALSE(principal->FormCloseQuery());
    EXPECT_TRUE(principal->FormCloseQuery());
    EXPECT_TRUE(principal->FormCloseQuery());
    EXPECT_EQ(prompts.messages.last(), "Tem certeza que deseja fechar aplicação?");
}

TEST_F(SaleScreen, TillQueries)
{
    EXPECT_FALSE(principal->till().MeuCaixaEstaAberto());
    openCash();
    EXPECT_TRUE(principal->till().MeuCaixaEstaAberto());
    dm->FDQueryAbertura.open();
    const int abert = static_cast<int>(dm->FDQueryAbertura.field("abertcod").toInt());
    // Besides the opening 100, a 20 supply and a 30 withdrawal, a 999 supply that is then
    // cancelled; two payments follow, 15,50 in cash and 40,00 by card.
    ExecutaQuery("insert into mv (mvabertcod, mvtipo, mvvalor) values (:0, 'ABERTURA', 100), (:0, 'SUPRIMENTO', 20), "
                 "(:0, 'SANGRIA', 30), (:0, 'SUPRIMENTO', 999)",
                 abert);
    ExecutaQuery("update mv set mvcanchorario = now() where mvvalor = 999");
    ExecutaQuery("insert into cupom (cupcod, cuplojacod, cuppdvcod, cupabertcod) values (77, 1, 1, :0)", abert);
    ExecutaQuery("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagvalor, pagfincod, pagfindes, pagcobcod, "
                 "pagplpgcod) values (1, 1, 2, 77, 15.5, 1, 'DINHEIRO', 1, 1), (1, 1, 2, 77, 40, 3, 'POS CRED', 4, 1)");
    const Value saldo = principal->till().MeuSaldoEmCaixa();
    ASSERT_EQ(saldo.size(), 6u);
    // The fifth value is 100 + 20 − 30 + 15,50 = 105,50; neither the cancelled 999 nor the card
    // payment counts in it.
    const char *expected[] = {"100", "20", "30", "15.5", "105.5", "-14.5"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(saldo[i].toCurrency(), *Currency::parse(expected[i])) << i;
    // The till flags are read for till 1, set in SetUp to use the drawer and not TEF.
    CodigoPDVLogado = 1;
    EXPECT_TRUE(principal->till().MeuUsaGaveta());
    EXPECT_FALSE(principal->till().MeuUsaTEF());
}

} // namespace
