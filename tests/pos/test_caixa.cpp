// The cash session on a copy of the demo shop: opening, supply, withdrawal and settling.

#include "common/db/sqlhelpers.h"
#include "pos/cash/caixa.h"
#include "pos/cash/menugeral.h"
#include "pos/sale/principal.h"
#include "pos/startup/datamodule.h"
#include "pos/startup/funcao.h"
#include "support/postest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

class CashSession : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        gravarComprovantes();
        caixa = std::make_unique<Caixa>(*principal);
        CodigoPDVLogado = 1;
        NumeroPDVLogado = "001";
        CodigoOperadLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'CAIXA'").toInt());
        CodigoFiscalLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'FISCAL'").toInt());
        dm->FDQueryAbertura.open();
        dm->FDQueryEstado.open();
        dm->FDQueryMv.open();
    }
    Currency c(const char *s) { return *Currency::parse(s); }
    Currency saque() { return principal->MeuSaldoEmCaixa()[5].toCurrency(); }
    void vendaEmDinheiro(const char *valor)
    {
        const auto abert = dm->FDQueryAbertura.field("abertcod");
        const int cup = static_cast<int>(EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupabertcod, cupoperadcod) "
                                                        "values (1, 1, :0, :1) returning cupcod",
                                                        {abert, Value(CodigoOperadLogado)}).toInt());
        ExecutaQuery("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagvalor, pagfincod, pagfindes, pagfintipo, "
                     "pagcobcod, pagcobdes, pagplpgcod) values (1, 1, 2, :0, :1, 1, 'DINHEIRO', 'DH', 1, 'DINHEIRO', 1)",
                     {Value(cup), Value(c(valor))});
    }

    std::unique_ptr<Caixa> caixa;
};

TEST_F(CashSession, OpeningWithAndWithoutFloat)
{
    // Zero (or a number written with thousands grouping) asks first; No writes nothing.
    prompts.answers = {mrNo};
    EXPECT_EQ(caixa->AbrirCaixa("1.000,00", ""), Caixa::Resultado::FocarValor);
    EXPECT_EQ(prompts.messages, QStringList{"Tem certeza que deseja abrir caixa sem suprimento?"});
    EXPECT_FALSE(caixa->aberto());

    prompts.answers = {mrYes};
    EXPECT_EQ(caixa->AbrirCaixa("", "troco"), Caixa::Resultado::Fechar);
    EXPECT_TRUE(caixa->aberto());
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
    EXPECT_EQ(caixa->AbrirCaixa("150,5", ""), Caixa::Resultado::Fechar);
    EXPECT_EQ(vouchers, QStringList{"ABRIR CAIXA|DINHEIRO|150.50"});
    EXPECT_EQ(EncontraValor("select abertinifiscalcod from abertura").toInt(), CodigoFiscalLogado);

    ExecutaQuery("update pdv set pdvusagaveta = 'N'; update abertura set abertfimhorario = now()");
    prompts.logins.clear();
    CodigoOperadLogado = static_cast<int>(EncontraValor("select usucod from usu where usuusuario = 'CAIXA'").toInt());
    caixa->AbrirCaixa("10", "");
    EXPECT_EQ(vouchers.size(), 1);
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
}

TEST_F(CashSession, SupplyAndWithdrawalLimits)
{
    caixa->AbrirCaixa("100", "");
    EXPECT_EQ(caixa->Suprimento("", "DINHEIRO", ""), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Suprimento("5", "", ""), Caixa::Resultado::FocarFinalizadora);
    EXPECT_EQ(caixa->Suprimento("0,00", "DINHEIRO", "moedas"), Caixa::Resultado::Fechar);
    EXPECT_EQ(prompts.messages, (QStringList{"Informe o Valor.", "Informe a Finalizadora."}));

    // No cash sale yet: any positive withdrawal is refused, whatever the fund holds.
    EXPECT_EQ(saque(), Currency());
    EXPECT_EQ(caixa->Sangria("0,01", "DINHEIRO", "", saque()), Caixa::Resultado::FocarValor);
    EXPECT_EQ(prompts.messages.last(), "Valor da sangria maior que o valor disponível.");

    vendaEmDinheiro("80.25");
    ExecutaQuery("insert into mv (mvabertcod, mvtipo, mvvalor, mvfindes, mvcanchorario) values (:0, 'VENDA', 999, 'DINHEIRO', now())",
                 dm->FDQueryAbertura.field("abertcod"));   // cancelled: does not count
    EXPECT_EQ(saque(), c("80.25"));
    EXPECT_EQ(caixa->Sangria("80,26", "DINHEIRO", "", saque()), Caixa::Resultado::FocarValor);
    EXPECT_EQ(caixa->Sangria("80,25", "", "", saque()), Caixa::Resultado::FocarFinalizadora);
    EXPECT_EQ(caixa->Sangria("80,25", "CHEQUE", "banco", saque()), Caixa::Resultado::Fechar);
    EXPECT_EQ(EncontraValor("select mvfincod || mvfindes || mvfintipo || mvfinindice || mvobs from mv where mvtipo = 'SANGRIA'")
                  .toString(),
              "2CHEQUECH02BANCO");
    EXPECT_EQ(vouchers.last(), "SANGRIA|CHEQUE|80.25");
    EXPECT_EQ(saque(), Currency());
    EXPECT_EQ(principal->MeuSaldoEmCaixa()[4].toCurrency(), c("100"));
}

TEST_F(CashSession, SettlingWritesTheClosingAndSettlesEveryMovement)
{
    // Nothing open.
    EXPECT_FALSE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa não está aberto!");
    EXPECT_EQ(caixa->saldoNaoAcertado(), Currency());

    caixa->AbrirCaixa("100", "");
    vendaEmDinheiro("30");
    caixa->Suprimento("20", "DINHEIRO", "");
    EXPECT_EQ(caixa->saldoNaoAcertado(), c("150"));

    // Pending fiscal documents block the closing when the till does not allow it.
    ExecutaQuery("update cupom set cupsta = 'FECHADO', cupsefazsituacao = 'CONTINGENCIA', cupopnfcod = 2; "
                 "update pdv set pdvpermitefecharcaixa = 'N'");
    prompts.answers = {mrYes};
    EXPECT_FALSE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa não pode ser fechado pois existem DOCs não enviados para SEFAZ.");
    prompts.answers = {mrNo};
    EXPECT_FALSE(caixa->Acertar());

    ExecutaQuery("update pdv set pdvpermitefecharcaixa = 'S'");
    prompts.answers = {mrYes};
    EXPECT_TRUE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa fechado.");
    EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO'").toCurrency(), c("150"));
    EXPECT_FALSE(Encontrou("select 1 from mv where mvdtacerto is null or mvacertofiscalcod <> :0", CodigoFiscalLogado));
    EXPECT_TRUE(Encontrou("select 1 from abertura where abertfimhorario is not null and abertfimfiscalcod = :0", CodigoFiscalLogado));
    EXPECT_FALSE(caixa->aberto());
    EXPECT_EQ(caixa->saldoNaoAcertado(), Currency());
}

TEST_F(CashSession, SettlingAPeriodWithoutMovement)
{
    prompts.answers = {mrYes, mrYes};
    caixa->AbrirCaixa("0", "");
    EXPECT_TRUE(caixa->Acertar());
    EXPECT_EQ(prompts.messages.last(), "Caixa fechado sem movimento.");
    EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO'").toCurrency(), Currency());
}

TEST_F(CashSession, MenuGuardsTheCashButtons)
{
    MenuGeral menu(*principal);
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
    EXPECT_EQ(vouchers.last(), "ABRIR GAVETA|DINHEIRO|0.00");
}

TEST_F(CashSession, ReprocessingTaxDataOfPendingReceipts)
{
    MenuGeral menu(*principal);
    const int pro = static_cast<int>(EncontraValor("select min(procod) from pro where protribcod = 1").toInt());
    ExecutaQuery("insert into cupom (cupcod, cuplojacod, cuppdvcod, cupsefazsituacao) values (501, 1, 1, 'NAO ENVIADO'), "
                 "(502, 1, 1, 'AUTORIZADO')");
    ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemcupcod, itemprocod, itemproembcod, itemncm) "
                 "values (1, 1, 501, :0, 1, 'velho'), (1, 1, 502, :0, 1, 'velho')",
                 pro);
    QStringList log;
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
    menu.Processar(true, false, collect, [&](int done, int) { last = done; });
    EXPECT_EQ(log.last(), "- Tributação... ok (1)");
    EXPECT_EQ(last, 1);
    const Value novo = EncontraValor("select itemncm = proncm and itemtribcsosncod = tribcsosncod and itemtribcst = tribcst "
                                     "from item join pro on procod = itemprocod join trib on tribcod = protribcod where itemcupcod = 501");
    EXPECT_TRUE(novo.toBool());
    EXPECT_EQ(EncontraValor("select itemncm from item where itemcupcod = 502").toString(), "velho");
}

TEST_F(CashSession, AmountsTheColumnsCannotHoldAndFailingSavesLeaveNothingHalfDone)
{
    prompts.answers = {mrYes};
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
    principal->MeuAbrirGaveta2 = [](const QString &, const QString &, double) {
        throw std::runtime_error("Impressora desligada");
    };
    EXPECT_EQ(caixa->Suprimento("5", "DINHEIRO", ""), Caixa::Resultado::Fechar);
    EXPECT_EQ(prompts.errors, QStringList{"Impressora desligada"});
    EXPECT_EQ(EncontraValor("select count(*) from mv where mvtipo = 'SUPRIMENTO'").toInt(), 1);
}

} // namespace
