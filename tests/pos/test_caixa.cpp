// The cash session on a copy of the demo shop: opening, supply, withdrawal and settling.

#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "pos/cash/caixa.h"
#include "pos/cash/menugeral.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

// Each test starts from the base till fixture and the demo shop, with a Caixa made on the
// principal's till and till 001 logged in as the CAIXA operator and the FISCAL supervisor.
class CashSession : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        recordVouchers();
        caixa = std::make_unique<Caixa>(principal->till());
        CodigoPDVLogado = 1;
        NumeroPDVLogado = "001";
        // The operator and supervisor codes are read from the user table by login name, so they
        // follow whatever codes the demo shop gives those users.
        CodigoOperadLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'CAIXA'").toInt());
        CodigoFiscalLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'FISCAL'").toInt());
        // Opening these three datasets gives the fixture's later reads something to read from,
        // such as the abertcod that vendaEmDinheiro takes from the opening query.
        dm->FDQueryAbertura.open();
        dm->FDQueryEstado.open();
        dm->FDQueryMv.open();
    }
    // The literal must parse, because the optional is dereferenced unchecked; the tests pass "."
    // decimals here, such as "80.25".
    Currency c(const char *s) { return *Currency::parse(s); }
    // Column 5 of the till balance is what a withdrawal may take. In SupplyAndWithdrawalLimits it
    // is zero after opening with 100 and a 0,50 supply, 80,25 after one cash sale, and zero again
    // once that is withdrawn. The float and the supplies show in column 4 (100,5) instead.
    Currency saque() { return principal->till().MeuSaldoEmCaixa()[5].toCurrency(); }
    // Stands for a cash sale with one receipt on the current period and one payment for
    // finalizadora 1, DINHEIRO/DH. No mv row is written, so the balance must find the sale through
    // the payment.
    void vendaEmDinheiro(const char *valor)
    {
        // Every caller opens the cash first, so the opening query's current row is the period the
        // receipt is filed under.
        const auto abert = dm->FDQueryAbertura.field("abertcod");
        // The RETURNING clause hands back the new receipt's key, which ties the payment row to it.
        const int cup = static_cast<int>(EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupabertcod, cupoperadcod) "
                                                        "values (1, 1, :0, :1) returning cupcod",
                                                        {abert, Value(CodigoOperadLogado)}).toInt());
        ExecutaQuery("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagvalor, pagfincod, pagfindes, pagfintipo, "
                     "pagcobcod, pagcobdes, pagplpgcod) values (1, 1, 2, :0, :1, 1, 'DINHEIRO', 'DH', 1, 'DINHEIRO', 1)",
                     {Value(cup), Value(c(valor))});
    }

    // A fresh Caixa for each test, built in SetUp after the base fixture has made the principal.
    std::unique_ptr<Caixa> caixa;
};

TEST_F(CashSession, OpeningWithAndWithoutFloat)
{
    // Zero asks first; No writes nothing.
    prompts.answers = {mrNo};
    // A zero float triggers the confirmation question, and answering No returns focus to the
    // amount with no period opened.
    EXPECT_EQ(caixa->AbrirCaixa("0,00", ""), Caixa::Resultado::FocarValor);
    EXPECT_EQ(prompts.messages, QStringList{"Tem certeza que deseja abrir caixa sem suprimento?"});
    EXPECT_FALSE(caixa->aberto());

    prompts.answers = {mrYes};
    EXPECT_EQ(caixa->AbrirCaixa("", "troco"), Caixa::Resultado::Fechar);
    EXPECT_TRUE(caixa->aberto());
    // The comparison against max(abertcod) is done in SQL, so column 3 is a boolean that says the
    // movement belongs to the newest period.
    const Value mv = EncontraValor("select mvtipo, mvvalor, mvobs, mvabertcod = (select max(abertcod) from abertura), "
                                   "mvfiscalcod, mvoperadcod, mvpdvnum from mv");
    EXPECT_EQ(mv[0].toString(), "ABERTURA");
    EXPECT_EQ(mv[1].toCurrency(), Currency());
    EXPECT_EQ(mv[2].toString(), "TROCO");
    EXPECT_TRUE(mv[3].toBool());
    EXPECT_EQ(mv[4].toInt(), CodigoFiscalLogado);
    EXPECT_EQ(mv[5].toInt(), CodigoOperadLogado);
    EXPECT_EQ(mv[6].toString(), "001");
    EXPECT_TRUE(vouchers.isEmpty());   // no float: no voucher, no drawer
    EXPECT_EQ(view.bobina.value(3), "ABERTURA:  0,00    ABERTURA");
}

TEST_F(CashSession, OpeningWithFloatPrintsTheVoucherOrFreesATillWithoutDrawer)
{
    // "150,5" is taken as 150,50. The voucher writes the amount with a dot and two decimals.
    EXPECT_EQ(caixa->AbrirCaixa("150,5", ""), Caixa::Resultado::Fechar);
    EXPECT_EQ(vouchers, QStringList{"ABRIR CAIXA|DINHEIRO|150.50"});
    EXPECT_EQ(EncontraValor("select abertinifiscalcod from abertura").toInt(), CodigoFiscalLogado);

    // The first period is closed directly in SQL so a second opening is allowed, this time on a
    // till set to have no drawer.
    ExecutaQuery("update pdv set pdvusagaveta = 'N'; update abertura set abertfimhorario = now()");
    prompts.logins.clear();
    CodigoOperadLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'CAIXA'").toInt());
    // Still a positive float, yet the voucher count stays at one and the panel goes straight to
    // CAIXA LIVRE.
    caixa->AbrirCaixa("10", "");
    EXPECT_EQ(vouchers.size(), 1);
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
}

TEST_F(CashSession, SupplyAndWithdrawalLimits)
{
    caixa->AbrirCaixa("100", "");
    EXPECT_EQ(caixa->Suprimento("", "DINHEIRO", ""), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Suprimento("5", "", ""), Caixa::Resultado::FocarFinalizadora);
    EXPECT_EQ(caixa->Suprimento("0,50", "DINHEIRO", "moedas"), Caixa::Resultado::Fechar);
    EXPECT_EQ(prompts.messages, (QStringList{"Informe o Valor.", "Informe a Finalizadora."}));

    // No cash sale yet: any positive withdrawal is refused, whatever the fund holds.
    EXPECT_EQ(saque(), Currency());
    // One cent is already over an available amount of zero. The 100 float and the 0,50 supply do
    // not make it withdrawable.
    EXPECT_EQ(caixa->Sangria("0,01", "DINHEIRO", "", saque()), Caixa::Resultado::FocarValor);
    EXPECT_EQ(prompts.messages.last(), "Valor da sangria maior que o valor disponível.");

    vendaEmDinheiro("80.25");
    // An mv VENDA row with mvcanchorario set is ignored by the balance, so 999 never shows in
    // saque().
    ExecutaQuery("insert into mv (mvabertcod, mvtipo, mvvalor, mvfindes, mvcanchorario) values (:0, 'VENDA', 999, 'DINHEIRO', now())",
                 dm->FDQueryAbertura.field("abertcod"));   // cancelled: does not count
    EXPECT_EQ(saque(), c("80.25"));
    // One cent over the 80,25 available is refused. The exact amount passes the limit and then
    // stops at the missing finalizadora.
    EXPECT_EQ(caixa->Sangria("80,26", "DINHEIRO", "", saque()), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Sangria("80,25", "", "", saque()), Caixa::Resultado::FocarFinalizadora);
    EXPECT_EQ(caixa->Sangria("80,25", "CHEQUE", "banco", saque()), Caixa::Resultado::Fechar);
    EXPECT_EQ(EncontraValor("select mvfincod || mvfindes || mvfintipo || mvfinindice || mvobs from mv where mvtipo = 'SANGRIA'")
                  .toString(),
              "2CHEQUECH02BANCO");
    EXPECT_EQ(vouchers.last(), "SANGRIA|CHEQUE|80.25");
    EXPECT_EQ(saque(), Currency());
    // Withdrawing all of column 5 leaves column 4 at the float plus the supply.
    EXPECT_EQ(principal->till().MeuSaldoEmCaixa()[4].toCurrency(), c("100.5"));
}

// Each dialog's amount as typed: what is written in mv and which voucher, or the message shown
// with nothing written, no note and no voucher. The opening takes an empty or zero float after
// asking; a supply or withdrawal moves money, so zero or less is refused.
TEST_F(CashSession, TypedAmountsOfTheThreeDialogs)
{
    const char *const inv = "Valor inválido.";
    // A column value that Currency::parse accepts is the amount expected in mv. Any other value is
    // the one message expected instead.
    const struct {
        QString texto;
        const char *abertura, *movimento;   // amount written, or the message shown
    } casos[] = {
        {"1.234,50", "1234.50", "1234.50"},
        {"10", "10.00", "10.00"},
        {"0,5", "0.50", "0.50"},
        {" 7,25 ", "7.25", "7.25"},
        {"9.999.999.999,99", "9999999999.99", "9999999999.99"},   // the most numeric(14, 4) holds
        {"0", "0.00", inv},
        {"0,00", "0.00", inv},
        {"", "0.00", "Informe o Valor."},
        {"   ", "0.00", "Informe o Valor."},
        {"-5", inv, inv},
        {"-0,01", inv, inv},
        {"1.50", inv, inv},   // "." only groups thousands
        {"1.5", inv, inv},
        {"12,3,4", inv, inv},
        {"1,234", inv, inv},   // money has two decimals
        {"abc", inv, inv},
        {"1e3", inv, inv},
        {"R$ 10", inv, inv},
        {"99999999999", inv, inv},
        {QString(300, u'1'), inv, inv},
        {"10' or '1'='1", inv, inv},
        {"'10'", inv, inv},
    };
    // Counts the rows of one mv type, so a case can be checked to have written at most one.
    const auto contar = [](const char *tipo) {
        return EncontraValor("select count(*) from mv where mvtipo = :0", tipo).toInt();
    };
    // The newest row of the type, by mvcod, is the one the current case wrote.
    const auto ultimo = [](const char *tipo) {
        return EncontraValor("select mvvalor, mvobs from mv where mvtipo = :0 order by mvcod desc limit 1", tipo);
    };
    // Resets the prompts, vouchers and tape so each case is judged only on what its own Ok
    // produced.
    const auto limpar = [&] {
        prompts.messages.clear();
        vouchers.clear();
        view.bobina.clear();
    };
    // What one dialog's Ok did; acao: the action its voucher names.
    const auto conferir = [&](const char *tipo, const char *acao, const char *esperado, Caixa::Resultado r,
                              qint64 antes, qint64 periodosAntes) {
        const auto valor = Currency::parse(esperado);
        if (!valor) {
            EXPECT_EQ(r, Caixa::Resultado::FocarValor);
            EXPECT_EQ(prompts.messages, QStringList{esperado});
            EXPECT_EQ(contar(tipo), antes);
            EXPECT_EQ(EncontraValor("select count(*) from abertura").toInt(), periodosAntes);
            EXPECT_TRUE(vouchers.isEmpty());
            EXPECT_TRUE(view.bobina.isEmpty());
            return;
        }
        EXPECT_EQ(r, Caixa::Resultado::Fechar);
        ASSERT_EQ(contar(tipo), antes + 1);
        const Value mv = ultimo(tipo);
        EXPECT_EQ(mv[0].toCurrency(), *valor);
        EXPECT_EQ(mv[1].toString(), "TROCO D'ÁGUA");
        if (*valor > Currency())
            EXPECT_EQ(vouchers, QStringList{QStringLiteral("%1|DINHEIRO|%2").arg(acao, esperado)});
        else
            EXPECT_TRUE(vouchers.isEmpty());   // no float: no voucher, no drawer
        // The amount is matched with two spaces before and four after, so "10,00" cannot match
        // inside a longer figure such as "110,00".
        EXPECT_TRUE(view.bobina.value(3).contains("  " + FormatFloat("#,##0.00", *valor) + "    "))
            << view.bobina.value(3).toStdString();
    };

    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.texto.left(40).toStdString());
        limpar();
        // The counts are taken before the call, so a refused case can be shown to have added
        // neither a movement nor a period.
        const qint64 antes = contar("ABERTURA"), periodos = EncontraValor("select count(*) from abertura").toInt();
        prompts.answers = {mrYes};
        const Caixa::Resultado r = caixa->AbrirCaixa(caso.texto, "troco d'água");
        conferir("ABERTURA", "ABRIR CAIXA", caso.abertura, r, antes, periodos);
        if (Currency::parse(caso.abertura)) {
            const bool perguntou = prompts.messages == QStringList{"Tem certeza que deseja abrir caixa sem suprimento?"};
            EXPECT_EQ(perguntou, *Currency::parse(caso.abertura) == Currency());
            EXPECT_TRUE(caixa->aberto());
            // Each accepted opening is closed in SQL so the next case can open again.
            ExecutaQuery("update abertura set abertfimhorario = now()");
        }
        prompts.answers.clear();
    }

    // One open period serves every supply and withdrawal case that follows.
    caixa->AbrirCaixa("100", "");
    const Currency limite = c("9999999999.99");   // the withdrawal limit is not what is tested here
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.texto.left(40).toStdString());
        // The number of periods must not change here, since supplies and withdrawals never open
        // one.
        const qint64 periodos = EncontraValor("select count(*) from abertura").toInt();
        limpar();
        qint64 antes = contar("SUPRIMENTO");
        Caixa::Resultado r = caixa->Suprimento(caso.texto, "DINHEIRO", "troco d'água");
        conferir("SUPRIMENTO", "SUPRIMENTO", caso.movimento, r, antes, periodos);

        limpar();
        antes = contar("SANGRIA");
        r = caixa->Sangria(caso.texto, "DINHEIRO", "troco d'água", limite);
        conferir("SANGRIA", "SANGRIA", caso.movimento, r, antes, periodos);
    }
}

// The checks run in this order: whether the amount is valid, then the withdrawal limit, then the
// finalizadora.
TEST_F(CashSession, AmountIsJudgedBeforeThePaymentLabelAndTheLimit)
{
    caixa->AbrirCaixa("100", "");
    vendaEmDinheiro("20");
    const Currency disponivel = saque();
    // A negative withdrawal is refused, not taken as cash put back.
    EXPECT_EQ(caixa->Sangria("-5", "DINHEIRO", "", disponivel), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Sangria("1.5", "", "", disponivel), Caixa::Resultado::FocarValor);
    // Even with no finalizadora, 20,01 against 20 available is reported as over the limit, so the
    // limit is judged before the label.
    EXPECT_EQ(caixa->Sangria("20,01", "", "", disponivel), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Sangria("20", "", "", disponivel), Caixa::Resultado::FocarFinalizadora);
    EXPECT_EQ(caixa->Suprimento("abc", "", ""), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Suprimento("5", "", ""), Caixa::Resultado::FocarFinalizadora);
    EXPECT_EQ(prompts.messages, (QStringList{"Valor inválido.", "Valor inválido.",
                                             "Valor da sangria maior que o valor disponível.", "Informe a Finalizadora.",
                                             "Valor inválido.", "Informe a Finalizadora."}));
    EXPECT_EQ(saque(), c("20"));
    // Every call above was refused, so neither a supply nor a withdrawal row exists.
    EXPECT_FALSE(Encontrou("select 1 from mv where mvtipo in ('SANGRIA', 'SUPRIMENTO')"));
}

TEST_F(CashSession, SettlingWritesTheClosingAndSettlesEveryMovement)
{
    // Nothing open.
    EXPECT_FALSE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa não está aberto!");
    EXPECT_FALSE(caixa->haMovimentoNaoAcertado());

    caixa->AbrirCaixa("100", "");
    vendaEmDinheiro("30");
    caixa->Suprimento("20", "DINHEIRO", "");
    EXPECT_TRUE(caixa->haMovimentoNaoAcertado());

    // Pending fiscal documents block the closing when the till does not allow it.
    ExecutaQuery("update cupom set cupsta = 'FECHADO', cupsefazsituacao = 'CONTINGENCIA', cupopnfcod = 2; "
                 "update pdv set pdvpermitefecharcaixa = 'N'");
    // Answering either Yes or No leaves the closing refused.
    prompts.answers = {mrYes};
    EXPECT_FALSE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa não pode ser fechado pois existem DOCs não enviados para SEFAZ.");
    prompts.answers = {mrNo};
    EXPECT_FALSE(caixa->Acertar());

    ExecutaQuery("update pdv set pdvpermitefecharcaixa = 'S'");
    prompts.answers = {mrYes};
    EXPECT_TRUE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa fechado.");
    // The closing amount is 150: the 100 float, the 30 cash sale and the 20 supply.
    EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO'").toCurrency(), c("150"));
    // Every movement ends up with a settling date and the logged supervisor's code.
    EXPECT_FALSE(Encontrou("select 1 from mv where mvdtacerto is null or mvacertofiscalcod <> :0", CodigoFiscalLogado));
    EXPECT_TRUE(Encontrou("select 1 from abertura where abertfimhorario is not null and abertfimfiscalcod = :0", CodigoFiscalLogado));
    EXPECT_FALSE(caixa->aberto());
    EXPECT_FALSE(caixa->haMovimentoNaoAcertado());
}

TEST_F(CashSession, SettlingAPeriodWithoutMovement)
{
    // The first Yes confirms the zero-float opening and the second is there for the settling.
    prompts.answers = {mrYes, mrYes};
    caixa->AbrirCaixa("0", "");
    EXPECT_TRUE(caixa->Acertar());
    // A period with only its opening movement gets its own message, and a FECHAMENTO of zero is
    // still written.
    EXPECT_EQ(prompts.messages.last(), "Caixa fechado sem movimento.");
    EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO'").toCurrency(), Currency());
}

TEST_F(CashSession, MenuGuardsTheCashButtons)
{
    MenuGeral menu(principal->till());
    // Each refused guard adds its message in order: not open for movements, no movement for
    // closing.
    EXPECT_TRUE(menu.podeAbrirCaixa());
    EXPECT_FALSE(menu.podeMovimentar());
    EXPECT_FALSE(menu.podeFecharCaixa());
    EXPECT_EQ(prompts.messages, (QStringList{"Caixa não está aberto!", "Caixa não possui movimento!"}));

    menu.caixa().AbrirCaixa("50", "");
    EXPECT_FALSE(menu.podeAbrirCaixa());
    EXPECT_EQ(prompts.messages.last(), "Caixa já está aberto.");
    EXPECT_TRUE(menu.podeMovimentar());
    EXPECT_TRUE(menu.podeFecharCaixa());
    // Only cancelled or settled movements: nothing to close.
    ExecutaQuery("update mv set mvcanchorario = now()");
    EXPECT_FALSE(menu.podeFecharCaixa());
    menu.AbrirGaveta();
    // Opening the drawer from the menu prints a voucher with a zero amount.
    EXPECT_EQ(vouchers.last(), "ABRIR GAVETA|DINHEIRO|0.00");
}

TEST_F(CashSession, ReprocessingTaxDataOfPendingReceipts)
{
    MenuGeral menu(principal->till());
    const int pro = static_cast<int>(EncontraValor("select min(procod) from pro where protribcod = 1").toInt());
    // Receipt 501 is not yet sent and 502 is authorized. Both have an item with a stale NCM, so
    // the test shows which receipt gets reprocessed.
    ExecutaQuery("insert into cupom (cupcod, cuplojacod, cuppdvcod, cupsefazsituacao) values (501, 1, 1, 'NAO ENVIADO'), "
                 "(502, 1, 1, 'AUTORIZADO')");
    ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemcupcod, itemprocod, itemproembcod, itemncm) "
                 "values (1, 1, 501, :0, 1, 'velho'), (1, 1, 502, :0, 1, 'velho')",
                 pro);
    QStringList log;
    // novaLinha starts a new log line, and otherwise the text is appended to the last one. That is
    // how "ok (n)" ends up on the same line as "- Tributação...".
    const auto collect = [&](const QString &t, bool novaLinha) {
        if (novaLinha)
            log << t;
        else
            log.last() += t;
    };
    // "Exibir SQL" shows the selection and changes nothing.
    menu.Processar(true, true, collect, {});
    EXPECT_EQ(prompts.messages.last(), MenuGeral::kSqlTributacao);
    EXPECT_EQ(log, (QStringList{"* PROCESSAMENTO *", "- Tributação... ok (0)"}));
    EXPECT_EQ(EncontraValor("select count(*) from item where itemncm = 'velho'").toInt(), 2);

    log.clear();
    int last = -1;
    // The real run updates one item and reports progress up to 1.
    menu.Processar(true, false, collect, [&](int done, int) { last = done; });
    EXPECT_EQ(log.last(), "- Tributação... ok (1)");
    EXPECT_EQ(last, 1);
    // Item 501 now carries the product's NCM and its tax group's CSOSN and CST, while the
    // authorized receipt 502 keeps "velho".
    const Value novo = EncontraValor("select itemncm = proncm and itemtribcsosncod = tribcsosncod and itemtribcst = tribcst "
                                     "from item join pro on procod = itemprocod join trib on tribcod = protribcod where itemcupcod = 501");
    EXPECT_TRUE(novo.toBool());
    EXPECT_EQ(EncontraValor("select itemncm from item where itemcupcod = 502").toString(), "velho");
}

TEST_F(CashSession, AmountsTheColumnsCannotHoldAndFailingSavesLeaveNothingHalfDone)
{
    prompts.answers = {mrYes};
    // An amount too large for the column is refused as invalid before any period is written.
    EXPECT_EQ(caixa->AbrirCaixa("99999999999", ""), Caixa::Resultado::FocarValor);
    EXPECT_EQ(prompts.messages.last(), "Valor inválido.");
    EXPECT_FALSE(Encontrou("select 1 from abertura"));

    // The opening movement refused: no period stays open without it.
    ExecutaQuery("alter table mv add constraint sem_abertura check (mvtipo <> 'ABERTURA')");
    EXPECT_THROW(caixa->AbrirCaixa("10", ""), DbError);
    EXPECT_FALSE(Encontrou("select 1 from abertura"));
    EXPECT_FALSE(caixa->aberto());
    ExecutaQuery("alter table mv drop constraint sem_abertura");

    // A voucher the printer cannot print is reported; the supply stands and the dialog closes.
    caixa->AbrirCaixa("10", "");
    // The drawer call now throws. The error is reported, but the supply row stays and the dialog
    // still closes.
    principal->till().MeuAbrirGaveta2 = [](const QString &, const QString &, double) {
        throw std::runtime_error("Impressora desligada");
    };
    EXPECT_EQ(caixa->Suprimento("5", "DINHEIRO", ""), Caixa::Resultado::Fechar);
    EXPECT_EQ(prompts.errors, QStringList{"Impressora desligada"});
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvtipo = 'SUPRIMENTO'").toInt(), 1);
}

} // namespace
