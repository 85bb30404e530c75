// The fiscal configuration the start-up reads from the till and shop rows and CorvanePDV.ini
// (environment, security libraries, document, TEF and SAT settings, the CBOp box), and the
// status window that follows the issuer's web-service steps.

#include "common/db/sqlhelpers.h"
#include "pos/till/datamodule.h"
#include "support/postest.h"

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

Value texto(const char *v) { return v ? Value(v) : Value(); }
QString nome(const char *v) { return v ? QString::fromUtf8(v) : QStringLiteral("null"); }

class Configuracao : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        ExecutaQuery("update pdv set pdvimpressoranfce = :0", "sim:" + dir.filePath("impressora"));
    }
    void escreverIni(const QByteArray &text)
    {
        QFile ini(dir.filePath("CorvanePDV.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text);
    }
};

// "H" alone is the test environment, for the NFC-e and the SAT; anything else is production,
// and what is neither "H" nor "P" is reported. SAT test devices take only the test emitter.
TEST_F(Configuracao, EnvironmentForNfceAndSat)
{
    struct Case {
        const char *ambiente;
        bool homologacao;
        bool avisa;
    };
    const Case cases[] = {{"H", true, false}, {"P", false, false}, {"h", false, true}, {"p", false, true},
                          {"", false, true}, {nullptr, false, true}};
    ExecutaQuery("update pdv set pdvusasat = 'S'");
    ExecutaQuery("update emp set empcnpj = '34712658000148', empie = '147258361029'");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ambiente ? c.ambiente : "null");
        ExecutaQuery("update pdv set pdvsefazambiente = :0", texto(c.ambiente));
        prompts.messages.clear();
        dm->CarregarACBR();
        EXPECT_EQ(dm->nfce.homologacao, c.homologacao);
        EXPECT_EQ(dm->sat.homologacao, c.homologacao);
        const QStringList aviso{"-Informe se ambiente homologação ou produção!\r\n"};
        EXPECT_EQ(prompts.messages, c.avisa ? aviso : QStringList{});
        EXPECT_EQ(dm->sat.emitCNPJ, c.homologacao ? "11111111111111" : "34712658000148");
        EXPECT_EQ(dm->sat.emitIE, c.homologacao ? "111.111.111.111" : "147258361029");
    }
}

// Each library is set only by one of its exact names, in order: the SSL library brings its
// companions over the cryptography and HTTP chosen before it, the XML signature chosen after it
// wins. A chosen library or protocol the issuer cannot have is reported in one message; the
// design values, when nothing is chosen, are not.
TEST_F(Configuracao, SecurityLibrariesInTheirOrder)
{
    const QString semLib = QStringLiteral("não existe nesta plataforma; o emissor usa OpenSSL, xmlsec e libcurl.\r\n");
    struct Case {
        const char *crypt, *http, *lib, *xmlSign, *tipo;   // the till's columns
        const char *efetivas[5];                           // crypt, http, lib, xmlSign, tipo
        QString aviso;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, {"cryNone", "httpWinHttp", "libCustom", "xsNone", "LT_all"}, {}},
        {"cryWinCrypt", nullptr, "libOpenSSL", "xsLibXml2", nullptr,
         {"cryOpenSSL", "httpOpenSSL", "libOpenSSL", "xsLibXml2", "LT_all"}, {}},
        {"cryopenssl", "OpenSSL", "libOpenSSL ", "xmlsec", "LT_all,",
         {"cryNone", "httpWinHttp", "libCustom", "xsNone", "LT_all"}, {}},
        {"cryOpenSSL", "httpOpenSSL", "libCustom", "xsXmlSec", "LT_TLSv1_2",
         {"cryOpenSSL", "httpOpenSSL", "libCustom", "xsXmlSec", "LT_TLSv1_2"}, {}},
        {"cryCapicom", "httpOpenSSL", "libCustom", nullptr, "LT_TLSv1_3",
         {"cryCapicom", "httpOpenSSL", "libCustom", "xsNone", "LT_TLSv1_3"}, "-A biblioteca cryCapicom " + semLib},
        {"cryOpenSSL", "httpWinINet", "libNone", "xsMsXml", nullptr,
         {"cryNone", "httpNone", "libNone", "xsMsXml", "LT_all"}, "-A biblioteca xsMsXml " + semLib},
        {nullptr, nullptr, "libWinCrypt", nullptr, "LT_SSLv3",
         {"cryWinCrypt", "httpWinHttp", "libWinCrypt", "xsLibXml2", "LT_SSLv3"},
         "-A biblioteca libWinCrypt " + semLib +
             "-O protocolo LT_SSLv3 não é usado; o emissor conversa com a SEFAZ em TLS 1.2 ou superior.\r\n"},
        {"cryWinCrypt", "httpIndy", nullptr, nullptr, nullptr,
         {"cryWinCrypt", "httpIndy", "libCustom", "xsNone", "LT_all"},
         "-As bibliotecas cryWinCrypt, httpIndy " + QString(semLib).replace("existe", "existem")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringList({nome(c.crypt), nome(c.http), nome(c.lib), nome(c.xmlSign), nome(c.tipo)})
                         .join(' ')
                         .toStdString());
        ExecutaQuery("update pdv set pdvnfesslcryptlib = :0, pdvnfesslhttplib = :1, pdvnfessllib = :2, "
                     "pdvnfesslxmlsignlib = :3, pdvnfessltype = :4",
                     {texto(c.crypt), texto(c.http), texto(c.lib), texto(c.xmlSign), texto(c.tipo)});
        prompts.messages.clear();
        dm->CarregarACBR();
        EXPECT_EQ(dm->nfce.sslCryptLib, c.efetivas[0]);
        EXPECT_EQ(dm->nfce.sslHttpLib, c.efetivas[1]);
        EXPECT_EQ(dm->nfce.sslLib, c.efetivas[2]);
        EXPECT_EQ(dm->nfce.sslXmlSignLib, c.efetivas[3]);
        EXPECT_EQ(dm->nfce.sslType, c.efetivas[4]);
        EXPECT_EQ(prompts.messages, c.aviso.isEmpty() ? QStringList{} : QStringList{c.aviso});
    }
}

// TEF and SAT are on with "S" alone; CBOp is off exactly when the till takes cards by TEF. The
// TEF client starts only then, and its failure is shown without stopping the configuration.
TEST_F(Configuracao, TefSatAndTheFiscalDocumentBox)
{
    int inicios = 0;
    dm->inicializarTef = [&inicios](const TefSettings &tef) {
        ++inicios;
        EXPECT_EQ(tef.nomeAplicacao, "CorvanePDV");
        throw std::runtime_error("Gerenciador padrão não está ativo");
    };
    for (const char *valor : std::initializer_list<const char *>{"S", "s", "N", "", nullptr}) {
        SCOPED_TRACE(valor ? valor : "null");
        const bool sim = valor && QByteArray(valor) == "S";
        ExecutaQuery("update pdv set pdvusatef = :0, pdvusasat = :0, pdvsatmodelo = 2", texto(valor));
        dm->sat = SatSettings{};
        prompts.messages.clear();
        inicios = 0;
        dm->CarregarACBR();
        EXPECT_EQ(dm->UsaTef, sim);
        EXPECT_EQ(dm->UsaSat, sim);
        EXPECT_EQ(dm->CBOpHabilitado, !sim);
        EXPECT_EQ(dm->sat.modelo, sim ? 2 : 0);   // SAT configured only when in use
        EXPECT_EQ(inicios, sim ? 1 : 0);
        EXPECT_EQ(prompts.messages, sim ? QStringList{"Gerenciador padrão não está ativo"} : QStringList{});
        EXPECT_TRUE(dm->impressora.isActive());
    }
}

// The document and SAT values as the rows hold them (fixed-width columns without padding), the
// rest from section NFCe of CorvanePDV.ini; the CSC is never shown.
TEST_F(Configuracao, DocumentAndSatSettings)
{
    ExecutaQuery("update pdv set pdvsefazambiente = 'P', pdvpreviewdanfe = 'S', pdvidcsc = '000002', "
                 "pdvcsc = 'SEGREDO-CSC-0123456789', pdvcertnumserie = '4E1A0F', pdvusasat = 'S', pdvsatmodelo = 3, "
                 "pdvsatarqlog = 'sat.log', pdvsatdll = '/opt/sat/libsat.so', pdvnum = '007', pdvtefrede = 'REDE', "
                 "pdvsatshcnpj = '16716114000172', pdvsatversao = 0.08, pdvsatcodativacao = '123456789', "
                 "pdvsatshassinatura = 'ASSINATURA'");
    ExecutaQuery("update emp set empuf = 'RJ', empcnpj = '34712658000148', empie = '147258361029', empregtrib = 'SN'");
    escreverIni("[NFCe]\nversao_qrcode=300\npasta_certificados=/etc/corvanepdv/certificados\n"
                "resptec_cnpj=27495183000110\nresptec_contato=Suporte\nresptec_email=suporte@example.com.br\n"
                "resptec_fone=1132105400\n");
    dm->CarregarACBR();
    const NfceSettings &n = dm->nfce;
    EXPECT_EQ(n.impressora, "sim:" + dir.filePath("impressora"));
    EXPECT_TRUE(n.mostraPreview);
    EXPECT_FALSE(n.homologacao);
    EXPECT_EQ(n.idCSC, "000002");
    EXPECT_EQ(n.CSC, "SEGREDO-CSC-0123456789");
    EXPECT_EQ(n.numeroSerie, "4E1A0F");
    EXPECT_EQ(n.uf, "RJ");
    EXPECT_EQ(n.versaoQRCode, 300);
    EXPECT_EQ(n.pastaCertificados, "/etc/corvanepdv/certificados");
    EXPECT_EQ(QStringList({n.respTecCNPJ, n.respTecContato, n.respTecEmail, n.respTecFone}),
              QStringList({"27495183000110", "Suporte", "suporte@example.com.br", "1132105400"}));
    const SatSettings &s = dm->sat;
    EXPECT_EQ(s.modelo, 3);
    EXPECT_EQ(s.arqLog, "sat.log");
    EXPECT_EQ(s.nomeDLL, "/opt/sat/libsat.so");
    EXPECT_EQ(s.numeroCaixa, 7);
    EXPECT_FALSE(s.homologacao);
    EXPECT_EQ(s.ideCNPJ, "16716114000172");
    EXPECT_EQ(s.emitCNPJ, "34712658000148");
    EXPECT_EQ(s.emitIE, "147258361029");
    EXPECT_TRUE(s.simplesNacional);
    EXPECT_EQ(s.paginaDeCodigo, 0);
    EXPECT_TRUE(s.ehUTF8);
    EXPECT_DOUBLE_EQ(s.versaoDadosEnt, 0.08);
    EXPECT_EQ(dm->codigoDeAtivacao, "123456789");
    EXPECT_EQ(dm->signAC, "ASSINATURA");
    EXPECT_EQ(dm->FTefRede, "REDE");
    for (const QString &m : prompts.messages)
        EXPECT_FALSE(m.contains("SEGREDO")) << qPrintable(m);

    // Another regime; a QR version other than 300 and a missing section give the defaults.
    ExecutaQuery("update emp set empregtrib = 'RN'");
    for (const QByteArray &ini : {QByteArray("[NFCe]\nversao_qrcode=250\n"), QByteArray()}) {
        escreverIni(ini);
        dm->CarregarACBR();
        EXPECT_FALSE(dm->sat.simplesNacional);
        EXPECT_EQ(dm->nfce.versaoQRCode, 200);
        EXPECT_TRUE(dm->nfce.respTecCNPJ.isEmpty());
    }
}

// A status window that records what the issuer's steps did to it.
class ScriptedStatusWindow : public StatusWindow {
public:
    explicit ScriptedStatusWindow(QStringList &log) : log_(log) {}
    void setStatus(const QString &text) override { log_ << text; }
    void showOnTop() override { log_ << "show"; }
    void hide() override { log_ << "hide"; }

private:
    QStringList &log_;
};

TEST(StatusWindow, FollowsTheIssuersSteps)
{
    QTemporaryDir dir;
    TDM dm(dir.path());
    QStringList log;
    int criadas = 0, eventos = 0;
    dm.statusWindowFactory = [&] {
        ++criadas;
        return std::make_unique<ScriptedStatusWindow>(log);
    };
    dm.processEvents = [&eventos] { ++eventos; };

    // Before any step with a text there is no window to hide.
    dm.NFCeStatusChange(nfce::Status::Idle);
    dm.NFCeStatusChange(nfce::Status::DistDFeInt);
    EXPECT_EQ(criadas, 0);
    EXPECT_EQ(eventos, 2);

    using enum nfce::Status;
    struct Case {
        nfce::Status status;
        QStringList feito;
    };
    const Case cases[] = {{StatusServico, {"Verificando Status do servico...", "show"}},
                          {Recepcao, {"Enviando dados da NFe...", "show"}},
                          {RetRecepcao, {"Recebendo dados da NFe...", "show"}},
                          {Consulta, {"Consultando NFe...", "show"}},
                          {Cancelamento, {"Enviando cancelamento de NFe...", "show"}},
                          {Inutilizacao, {"Enviando pedido de Inutilização...", "show"}},
                          {Recibo, {"Consultando Recibo de Lote...", "show"}},
                          {Cadastro, {"Consultando Cadastro...", "show"}},
                          {Email, {"Enviando Email...", "show"}},
                          {CCe, {"Enviando Carta de Correção...", "show"}},
                          {Evento, {"Enviando Evento...", "show"}},
                          {ConsNFeDest, {}},
                          {DownloadNFe, {}},
                          {AdmCSCNFCe, {}},
                          {DistDFeInt, {}},
                          {EnvioWebService, {}},
                          {Idle, {"hide"}},
                          {Recepcao, {"Enviando dados da NFe...", "show"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        log.clear();
        eventos = 0;
        dm.NFCeStatusChange(c.status);
        EXPECT_EQ(log, c.feito);
        EXPECT_EQ(eventos, 1);
    }
    EXPECT_EQ(criadas, 1);   // one window for the whole run
}

} // namespace
