// The SAT till against the emulator library, loaded with dlopen as a maker's library: the
// device's status at start-up, a sale's CF-e issued and recorded, the stored sale data sent
// again on a retry, the test identity, and what a refusal or a silent device leaves behind.

#include "platform/nfce/accesskey.h"
#include "platform/sat/biblioteca.h"
#include "pos/till/sat.h"
#include "support/nfcetest.h"

#include <QFile>
#include <QRegularExpression>

#include <libxml/tree.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class SatTill : public NfceTest {
protected:
    void SetUp() override
    {
        NfceTest::SetUp();
        if (HasFatalFailure())
            return;
        qputenv("CORVANE_SAT_EMULADOR", dir.filePath("sat").toUtf8());
        dm->UsaSat = true;
        dm->sat.modelo = 1;
        dm->sat.nomeDLL = QStringLiteral(CORVANE_SAT_EMULADOR_SO);
        dm->sat.numeroCaixa = 1;
        dm->sat.homologacao = true;
        dm->sat.ideCNPJ = QStringLiteral("16716114000172");
        dm->sat.emitCNPJ = QStringLiteral("11111111111111");
        dm->sat.emitIE = QStringLiteral("111.111.111.111");
        dm->sat.versaoDadosEnt = 0.07;
        dm->signAC = QStringLiteral("SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
        dm->codigoDeAtivacao = QStringLiteral("12345678");
        till->emissorSAT().imprimirExtrato = [this](const QByteArray &cfe) { extratos << cfe; };
        till->emissorSAT().imprimirExtratoCancelamento = [this](const QByteArray &cfe, const QByteArray &canc) {
            cancelamentos << cfe + "|" + canc;
        };
    }
    void TearDown() override
    {
        qunsetenv("CORVANE_SAT_EMULADOR");
        NfceTest::TearDown();
    }
    void emulador(const QByteArray &ini)
    {
        QDir().mkpath(dir.filePath("sat"));
        QFile f(dir.filePath("sat/emulador.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
    }
    QString coluna(int cup, const char *c)
    {
        return EncontraValor(QStringLiteral("select coalesce(cast(%1 as text), '') from cupom where cupcod = :0").arg(QLatin1String(c)),
                             cup)
            .toString();
    }
    int venda()
    {
        return cupom({{"7891234000156", "2", "10", "10"}, {"", "1", "5.50", "5.50"}}, {{"DINHEIRO", "30"}});
    }

    QList<QByteArray> extratos, cancelamentos;
};

TEST_F(SatTill, StatusOnTheTapeAtStartOrOffline)
{
    till->emissorSAT().MeuStatusInicial();
    ASSERT_EQ(view.bobina.size(), 17);
    EXPECT_EQ(view.bobina[0], "NSERIE.........: 900004019");
    EXPECT_EQ(view.bobina[16], "ESTADO_OPERACAO: DESBLOQUEADO");
    EXPECT_FALSE(view.painelText.contains("SAT OFFline"));

    // A device that answers with another code: its answer on the tape, the panel says offline.
    view.bobina.clear();
    dm->codigoDeAtivacao = QStringLiteral("99999999");
    till->emissorSAT().MeuStatusInicial();
    ASSERT_EQ(view.bobina.size(), 1);
    EXPECT_TRUE(view.bobina[0].startsWith("10001 - ")) << qPrintable(view.bobina[0]);
    EXPECT_TRUE(view.painelText.endsWith("SAT OFFline"));

    // No answer at all: the start stops with the reason.
    emulador("offline=1\n");
    EXPECT_THROW(till->emissorSAT().MeuStatusInicial(), sat::SatErro);
}

TEST_F(SatTill, ASaleIsIssuedRecordedAndPrinted)
{
    const int cup = venda();
    till->emissorSAT().MeuImprimirSAT(cup, true);

    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "AUTORIZADO") << qPrintable(coluna(cup, "cupsefazmens")) << "\n"
                                                            << qPrintable(coluna(cup, "cupsefazxmlnaoautorizado"));
    const QString chave = coluna(cup, "cupsefazchave");
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^CFe\\d{44}$")).match(chave).hasMatch()) << qPrintable(chave);
    EXPECT_EQ(nfce::checkDigit(QStringView(chave).mid(3, 43)), chave.mid(46).toInt());
    EXPECT_EQ(chave.mid(3 + 6, 14), "11111111111111");   // the test emitter
    EXPECT_EQ(coluna(cup, "cupsefazprotocolo"), "");
    EXPECT_EQ(coluna(cup, "cupsefazusuparcod"), QString::number(pos::CodigoOperadLogado));

    // The device's own document, signed, with the digest recorded; the reply as it came.
    const QByteArray cfe = coluna(cup, "cupsefazxml").toUtf8();
    const nfce::XmlDoc doc = nfce::parse(cfe);
    const nfce::Node raiz{xmlDocGetRootElement(doc.get())};
    EXPECT_EQ(raiz["infCFe"].attribute("Id"), chave);
    EXPECT_EQ(raiz["infCFe"]["total"]["vCFe"].text(), "25.50");
    EXPECT_EQ(raiz["infCFe"]["pgto"]["vTroco"].text(), "4.50");
    EXPECT_EQ(coluna(cup, "cupsefazinfprotdigval"), raiz["Signature"]["SignedInfo"]["Reference"]["DigestValue"].text());
    EXPECT_FALSE(coluna(cup, "cupsefazinfprotdigval").isEmpty());
    EXPECT_TRUE(coluna(cup, "cupsefazxmlretorno").contains("|06000|"));

    // What the till sent: the test identity, digits only, and no recipient without a document.
    const QString dados = coluna(cup, "cupsefazxmlnaoautorizado");
    EXPECT_TRUE(dados.contains("<emit><CNPJ>11111111111111</CNPJ><IE>111111111111</IE>")) << qPrintable(dados);
    EXPECT_TRUE(dados.contains("<dest/>"));
    EXPECT_TRUE(dados.contains("<ide><CNPJ>16716114000172</CNPJ>"));

    ASSERT_EQ(extratos.size(), 1);
    EXPECT_EQ(extratos[0], cfe);
}

// A weighed line sold below its list price and paid to the cent: the device's total is what the
// till charged.
TEST_F(SatTill, AWeighedDiscountedLineIsIssuedForWhatWasCharged)
{
    const int cup = cupom({{"", "0.058", "35.95", "31.636", true}}, {{"CARTAO CRED", "1.83"}});
    till->emissorSAT().MeuImprimirSAT(cup, true);
    ASSERT_EQ(coluna(cup, "cupsefazsituacao"), "AUTORIZADO") << qPrintable(coluna(cup, "cupsefazmens"));
    const nfce::XmlDoc doc = nfce::parse(coluna(cup, "cupsefazxml").toUtf8());
    EXPECT_EQ(nfce::Node{xmlDocGetRootElement(doc.get())}["infCFe"]["total"]["vCFe"].text(), "1.83");
}

TEST_F(SatTill, ARetrySendsTheStoredSaleData)
{
    const int cup = venda();
    emulador("offline=1\n");
    till->emissorSAT().MeuImprimirSAT(cup, true);
    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "NAO ENVIADO");
    EXPECT_TRUE(coluna(cup, "cupsefazmens").startsWith("SAT não respondeu")) << qPrintable(coluna(cup, "cupsefazmens"));
    EXPECT_TRUE(extratos.isEmpty());
    const QString guardado = coluna(cup, "cupsefazxmlnaoautorizado");
    ASSERT_FALSE(guardado.isEmpty());

    // The rows change; the retry sends what was stored, not the rows.
    ExecutaQuery("update item set itemqt = 9 where itemcupcod = :0", Value(cup));
    emulador("");
    till->emissorSAT().MeuImprimirSAT(cup, true);
    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "AUTORIZADO");
    EXPECT_EQ(coluna(cup, "cupsefazxmlnaoautorizado"), guardado);
    const nfce::XmlDoc doc = nfce::parse(coluna(cup, "cupsefazxml").toUtf8());
    EXPECT_EQ(nfce::Node{xmlDocGetRootElement(doc.get())}["infCFe"]["total"]["vCFe"].text(), "25.50");
}

TEST_F(SatTill, ARefusalIsRecordedAndNothingPrinted)
{
    const int cup = venda();
    emulador("proxima_venda=06010|1999|Rejeicao: teste\n");
    view.erroNFCe = true;
    till->emissorSAT().MeuImprimirSAT(cup, true);
    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "REJEITADO");
    EXPECT_EQ(coluna(cup, "cupsefazmens"), "06010 - Rejeicao: teste (1999)");
    EXPECT_EQ(coluna(cup, "cupsefazchave"), "");
    EXPECT_TRUE(extratos.isEmpty());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], "--> 15: 06010 - Rejeicao: teste (1999)");

}

TEST_F(SatTill, TheLastSaleIsCancelledAnOlderOneIsNot)
{
    const int primeira = venda();
    till->emissorSAT().MeuImprimirSAT(primeira, true);
    const int segunda = cupom({{"", "1", "3", "3"}}, {{"PIX", "3"}}, false, QStringLiteral("NAO OBTIDO"), 16);
    till->emissorSAT().MeuImprimirSAT(segunda, true);
    ASSERT_EQ(coluna(segunda, "cupsefazsituacao"), "AUTORIZADO");
    const QString chaveVenda = coluna(segunda, "cupsefazchave");
    const QByteArray cfe = coluna(segunda, "cupsefazxml").toUtf8();

    // The device cancels its last sale only: the first one stays as it was, the answer said.
    EXPECT_FALSE(till->emissorSAT().MeuCancelarSAT(primeira));
    EXPECT_EQ(coluna(primeira, "cupsefazsituacao"), "AUTORIZADO");
    EXPECT_EQ(coluna(primeira, "cupsta"), "FECHADO");
    EXPECT_TRUE(coluna(primeira, "cupsefazmens").startsWith("07002 - ")) << qPrintable(coluna(primeira, "cupsefazmens"));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith("O CF-e não foi cancelado: 07002 - "));

    EXPECT_TRUE(till->emissorSAT().MeuCancelarSAT(segunda));
    EXPECT_EQ(coluna(segunda, "cupsefazsituacao"), "CANCELADO");
    EXPECT_EQ(coluna(segunda, "cupsta"), "CANCELADO");
    EXPECT_NE(coluna(segunda, "cupcanchorario"), "");
    EXPECT_EQ(coluna(segunda, "cupsefazprotocolo"), "");
    const QByteArray canc = coluna(segunda, "cupsefazxml").toUtf8();
    const nfce::XmlDoc doc = nfce::parse(canc);
    const nfce::Node raiz{xmlDocGetRootElement(doc.get())};
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char *>(raiz.n->name)), "CFeCanc");
    EXPECT_EQ(raiz["infCFe"].attribute("chCanc"), chaveVenda);
    ASSERT_EQ(cancelamentos.size(), 1);
    EXPECT_EQ(cancelamentos[0], cfe + "|" + canc);

    // Reprinting the first sale prints its own document again.
    till->emissorSAT().MeuReimprimirSAT(primeira);
    EXPECT_EQ(extratos.last(), coluna(primeira, "cupsefazxml").toUtf8());
}

TEST_F(SatTill, TheContingencyResendNeverRunsOnASatTill)
{
    const int cup = venda();
    ExecutaQuery("update cupom set cupsefazsituacao = 'CONTINGENCIA' where cupcod = :0", Value(cup));
    till->emissorNFCe().EnviarContigencia(QStringLiteral("S"));
    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "CONTINGENCIA");
    EXPECT_EQ(coluna(cup, "cupsefazxmlnaoautorizado"), "");
}

TEST_F(SatTill, ALostReplyIsAskedForByItsSessionAndTheSaleKept)
{
    // The device issues the CF-e but its reply never reaches the till: the till asks the
    // device for that session instead of reporting a failure (and sending the sale again).
    const int cup = venda();
    emulador("proxima_venda=sem_resposta\n");
    till->emissorSAT().MeuImprimirSAT(cup, true);
    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "AUTORIZADO") << qPrintable(coluna(cup, "cupsefazmens"));
    EXPECT_TRUE(coluna(cup, "cupsefazchave").startsWith("CFe"));
    EXPECT_EQ(extratos.size(), 1);
    // The device holds exactly one sale.
    EXPECT_EQ(QDir(dir.filePath("sat/cfe")).entryList(QDir::Files).size(), 1);

    // A success whose reply comes cut, without its document, is not recorded as it came: the
    // session's whole reply is asked for.
    const int outra = cupom({{"", "1", "3", "3"}}, {{"DINHEIRO", "3"}}, false, QStringLiteral("NAO OBTIDO"), 16);
    emulador("proxima_venda=truncada\n");
    till->emissorSAT().MeuImprimirSAT(outra, true);
    EXPECT_EQ(coluna(outra, "cupsefazsituacao"), "AUTORIZADO") << qPrintable(coluna(outra, "cupsefazmens"));
    EXPECT_TRUE(coluna(outra, "cupsefazxml").contains("<CFe"));
    EXPECT_EQ(extratos.size(), 2);
    EXPECT_EQ(QDir(dir.filePath("sat/cfe")).entryList(QDir::Files).size(), 2);
}

// The till stops after the device issued the sale, or accepted its cancellation, and before
// the receipt recorded it: the next attempt takes the device's reply to that session instead of
// issuing a second CF-e for the sale, or failing a cancellation the device already made.
TEST_F(SatTill, AStopBeforeTheOutcomeIsRecordedDoesNothingTwice)
{
    const int cup = venda();
    auto &sat = till->emissorSAT();
    const QByteArray codigo = "12345678";
    const sat::Resposta venda = sat.biblioteca().enviarDadosVenda(codigo, sat.MeuCarregarSAT(cup), QStringLiteral("venda %1").arg(cup));
    ASSERT_EQ(venda.codigo, sat::kVendaEmitida);

    sat.MeuImprimirSAT(cup, true);
    EXPECT_EQ(coluna(cup, "cupsefazsituacao"), "AUTORIZADO");
    EXPECT_EQ(coluna(cup, "cupsefazchave"), venda.chaveConsulta);
    EXPECT_EQ(extratos.size(), 1);
    EXPECT_EQ(QDir(dir.filePath("sat/cfe")).entryList(QDir::Files).size(), 1);

    const nfce::XmlDoc doc = nfce::parse(coluna(cup, "cupsefazxml").toUtf8());
    const QString chave = nfce::Node{xmlDocGetRootElement(doc.get())}["infCFe"].attribute("Id");
    const sat::Resposta canc = sat.biblioteca().cancelarUltimaVenda(
        codigo, chave, sat::xmlCancelamento(chave, dm->sat.ideCNPJ, dm->signAC, 1), QStringLiteral("cancelamento %1").arg(cup));
    ASSERT_EQ(canc.codigo, sat::kCancelamentoAceito);
    EXPECT_TRUE(sat.MeuCancelarSAT(cup));
    EXPECT_EQ(coluna(cup, "cupsta"), "CANCELADO");
    EXPECT_EQ(coluna(cup, "cupsefazxml"), QString::fromUtf8(canc.xml()));
    EXPECT_EQ(QDir(dir.filePath("sat/cfe")).entryList(QDir::Files).size(), 2);

    // A sale the device refused is sent afresh on the next attempt.
    const int outra = cupom({{"", "1", "3", "3"}}, {{"DINHEIRO", "3"}}, false, QStringLiteral("NAO OBTIDO"), 16);
    emulador("proxima_venda=06098\n");
    EXPECT_EQ(sat.biblioteca().enviarDadosVenda(codigo, sat.MeuCarregarSAT(outra), QStringLiteral("venda %1").arg(outra)).codigo,
              6098);
    sat.MeuImprimirSAT(outra, true);
    EXPECT_EQ(coluna(outra, "cupsefazsituacao"), "AUTORIZADO");
    EXPECT_EQ(QDir(dir.filePath("sat/cfe")).entryList(QDir::Files).size(), 3);
}

TEST_F(SatTill, AStartWithoutTheLibraryStopsWordedAndF1StillFreesTheTill)
{
    ExecutaQuery("update pdv set pdvusasat = 'S', pdvsatdll = '/nao/existe/libsat.so', pdvsatmodelo = 1, "
                 "pdvimpressoranfce = :0",
                 "sim:" + dir.filePath("impressora"));
    ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu "
                 "where usuusuario = 'CAIXA'");
    pos::CodigoOperadLogado = 0;
    principal->FormShow();
    try {
        principal->MeuAtivar();
        ADD_FAILURE() << "the start went on";
    } catch (const sat::SatErro &e) {
        EXPECT_TRUE(e.mensagem().startsWith("Não foi possível carregar a biblioteca do SAT (/nao/existe/libsat.so)"))
            << qPrintable(e.mensagem());
    }
    // The way on: F1 logs the operator in and frees the till; the supervisor's menu is there to
    // correct the settings.
    prompts.logins = {{"CAIXA", "1234"}};
    principal->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    EXPECT_EQ(view.painelText, "CAIXA LIVRE");
}

} // namespace
