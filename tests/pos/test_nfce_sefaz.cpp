// The till's sends over real mutual TLS to the fake authoriser (tools/fakesefaz): its web-service
// client, its certificate store and trust folder, and every outcome recorded in the receipt.

#include "platform/nfce/issuer.h"
#include "pos/fiscal/documentos.h"
#include "pos/till/autorizador.h"
#include "support/nfcetest.h"
#include "support/nfcexml.h"
#include "support/sefazclient.h"

#include <QProcess>
#include <QSslCertificate>

using namespace corvane;
using corvane::db::EncontraValor;
using corvane::db::ExecutaQuery;
using corvane::db::Value;
using corvane::fakesefaz::Scenario;
using corvane::test::NfeXPath;

namespace {

class NaSefaz : public test::NfceTest {
protected:
    void SetUp() override
    {
        NfceTest::SetUp();
        if (HasFatalFailure())
            return;
        // The till's own certificate is the client's; the server trusts any in its validity.
        sefaz = std::make_unique<test::SefazClient>(test::SefazOptions{true});
        dm->nfce.servidor = sefaz->server().url();
        dm->nfce.pastaConfianca = sefaz->trustFolder();
        dm->nfce.tempoConexaoMs = 1000;
        dm->nfce.tempoRespostaMs = 1500;
        cup = cupom({{"", "1", "10", "10"}, {"", "2", "2.50", "2.50"}}, {{"DINHEIRO", "15"}});
        ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO' where cupcod = :0", Value(cup));
    }
    Value linha() const
    {
        return EncontraValor("select cupsefazsituacao, cupsefazchave, cupsefazprotocolo, cupsefazmens, cupsefazxml, "
                             "cupsefazinfprotdigval, to_char(cupsefazhorario, 'YYYY-MM-DD'), cupsefazxmlretorno "
                             "from cupom where cupcod = :0",
                             cup);
    }
    void enviar(bool imprime = true) { till->emissorNFCe().MeuImprimirNFCe(cup, imprime); }
    int copias(const QString &texto) const { return const_cast<NaSefaz *>(this)->printed().count(texto); }

    std::unique_ptr<test::SefazClient> sefaz;
    int cup = 0;
};

TEST_F(NaSefaz, AuthorisedDocumentIsRecordedAndItsDanfePrinted)
{
    enviar();
    const Value r = linha();
    ASSERT_EQ(r[0].toString(), "AUTORIZADO") << r[3].toString().toStdString();
    const QString chave = r[1].toString();
    const QByteArray prot = sefaz->server().record(chave);
    ASSERT_FALSE(prot.isEmpty());
    EXPECT_EQ(r[3].toString(), "Autorizado o uso da NF-e");
    EXPECT_TRUE(prot.contains(("<nProt>" + r[2].toString() + "</nProt>").toUtf8()));
    EXPECT_TRUE(prot.contains(("<digVal>" + r[5].toString() + "</digVal>").toUtf8()));
    EXPECT_TRUE(r[7].toString().contains("retEnviNFe"));
    checarComFerramentas(r[4].toString().toUtf8(), QStringLiteral("procNFe_v4.00.xsd"));
    EXPECT_EQ(copias(QStringLiteral("DANFE NFC-e")), 1);
    EXPECT_TRUE(printed().contains(r[2].toString()));
    EXPECT_EQ(copias(QStringLiteral("CONTINGÊNCIA")), 0);
}

TEST_F(NaSefaz, OutcomesOfTheAuthority)
{
    struct Case {
        const char *name;
        QList<Scenario> scenarios;
        const char *situacao;
        int danfes;    // DANFE headings printed
        int contingencia;
        const char *mens;
    };
    const std::vector<Case> cases = {
        {"late", {Scenario::Late150}, "AUTORIZADO", 1, 0, "fora de prazo"},
        {"authorised at the top", {Scenario::Authorise}, "AUTORIZADO", 1, 0, "Autorizado o uso da NF-e"},
        {"refused connection", {Scenario::Refuse}, "CONTINGENCIA", 2, 2, ""},
        // The normal document is printed once, then the contingency one in two copies.
        {"denied", {Scenario::Denied110}, "CONTINGENCIA", 3, 2, "Uso Denegado"},
        {"ncm", {Scenario::NcmInexistente}, "CONTINGENCIA", 2, 2, "Prod: PRODUTO 2 NCM: 10063021"},
        {"key differs", {Scenario::Duplicate539}, "REJEITADO", 0, 0, "Duplicidade de NF-e com diferenca na Chave de Acesso"},
        {"key mismatch", {Scenario::Rejection613}, "REJEITADO", 0, 0, "Chave de Acesso difere"},
        // Authorised, but no answer came: the query by key settles it.
        {"no answer after receiving", {Scenario::TimeoutAfterReceiving}, "AUTORIZADO", 1, 0, "Autorizado"},
        {"hung", {Scenario::Hang}, "CONTINGENCIA", 2, 2, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ExecutaQuery("delete from cupom where cupcod = :0", Value(cup));
        cup = cupom({{"", "1", "10", "10"}, {"", "2", "2.50", "2.50"}}, {{"DINHEIRO", "15"}}, false,
                    QStringLiteral("NAO OBTIDO"), 100 + static_cast<int>(&k - cases.data()));
        ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO' where cupcod = :0", Value(cup));
        QFile::remove(dir.filePath("impressora/impressora.txt"));
        sefaz->server().setScenarios(k.scenarios);
        enviar();
        const Value r = linha();
        EXPECT_EQ(r[0].toString(), k.situacao) << r[3].toString().toStdString();
        EXPECT_TRUE(r[3].toString().contains(QString::fromUtf8(k.mens))) << r[3].toString().toStdString();
        EXPECT_EQ(copias(QStringLiteral("DANFE NFC-e")), k.danfes) << printed().toStdString();
        EXPECT_EQ(copias(QStringLiteral("EMITIDA EM CONTINGÊNCIA")), k.contingencia);
        if (QByteArray(k.situacao) == "CONTINGENCIA") {
            EXPECT_EQ(nfce::readStored(r[4].toString().toUtf8()).tpEmis, 9);
        }
        if (QByteArray(k.name) == "refused connection") {
            EXPECT_EQ(r[6].toString(), "1899-12-30");
        }
    }
}

// Certificates the handshake refuses: nothing reaches the authority and the sale goes out in
// contingency.
TEST_F(NaSefaz, HandshakesRefusedSendNothing)
{
    struct Case {
        const char *name;
        std::function<void()> preparar;
    };
    const std::vector<Case> cases = {
        // The server does not know the till's certificate.
        {"client certificate from another authority",
         [this] {
             sefaz = std::make_unique<test::SefazClient>(test::SefazOptions{false});
             dm->nfce.servidor = sefaz->server().url();
             dm->nfce.pastaConfianca = sefaz->trustFolder();
         }},
        // The till does not know the server's.
        {"server certificate unknown",
         [this] {
             sefaz = std::make_unique<test::SefazClient>(test::SefazOptions{true});
             dm->nfce.servidor = sefaz->server().url();
             dm->nfce.pastaConfianca = dir.filePath("confianca-vazia");
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        k.preparar();
        till->emissorNFCe().autorizador = nullptr;
        pos::EmissorNFCe emissor(*till);
        ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO', cupsefazxmlnaoautorizado = null where cupcod = :0",
                     Value(cup));
        emissor.MeuImprimirNFCe(cup, false);
        EXPECT_EQ(linha()[0].toString(), "CONTINGENCIA");
        EXPECT_EQ(sefaz->server().requestsReceived(), 0);
    }
}

// The shop fills its trust folder with tools/trust-add: a refused file adds nothing, the
// authority's CA (given as DER) lets the till in.
TEST_F(NaSefaz, TheTrustFolderFilledByTheToolLetsTheTillIn)
{
    const QString pasta = dir.filePath("confianca");
    const auto trustAdd = [&](const QString &arquivo) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(CORVANE_SOURCE_DIR "/tools/trust-add"), {arquivo, QStringLiteral("--pasta"), pasta});
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAll()));
    };
    QFile lixo(dir.filePath("lixo.crt"));
    ASSERT_TRUE(lixo.open(QIODevice::WriteOnly));
    lixo.write("-----BEGIN CERTIFICATE-----\nnao e um certificado\n-----END CERTIFICATE-----\n");
    lixo.close();
    EXPECT_NE(trustAdd(lixo.fileName()).first, 0);
    EXPECT_TRUE(QDir(pasta).entryList(QDir::Files).isEmpty());

    QFile pem(sefaz->server().caFile());
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    QFile der(dir.filePath("sefaz-ca.der"));
    ASSERT_TRUE(der.open(QIODevice::WriteOnly));
    der.write(QSslCertificate(pem.readAll()).toDer());
    der.close();
    const auto [codigo, saida] = trustAdd(der.fileName());
    ASSERT_EQ(codigo, 0) << saida.toStdString();
    dm->nfce.pastaConfianca = pasta;
    enviar(false);
    EXPECT_EQ(linha()[0].toString(), "AUTORIZADO") << linha()[3].toString().toStdString();
}

// The shop changes its certificate: the next send presents the new one, not the one the
// web services were first made with.
TEST_F(NaSefaz, ANewCertificateIsTheOneSent)
{
    sefaz = std::make_unique<test::SefazClient>(test::SefazOptions{false});   // knows only its own client CA
    dm->nfce.servidor = sefaz->server().url();
    dm->nfce.pastaConfianca = sefaz->trustFolder();
    enviar(false);
    ASSERT_EQ(linha()[0].toString(), "CONTINGENCIA");   // the till's first certificate is refused

    const test::TestCert &conhecido = sefaz->pkcs12();
    dm->nfce.numeroSerie = nfce::CertificateStore(dm->nfce.pastaCertificados).import(conhecido.pkcs12, conhecido.password).serial;
    ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO', cupsefazxmlnaoautorizado = null where cupcod = :0", Value(cup));
    enviar(false);
    EXPECT_EQ(linha()[0].toString(), "AUTORIZADO") << linha()[3].toString().toStdString();
}

TEST_F(NaSefaz, AnExpiredCertificateIsRefusedByTheAuthority)
{
    test::TestCertOptions o = test::opcoesCertificado();
    o.notBefore = QDateTime::currentDateTimeUtc().addYears(-2);
    o.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
    const test::TestCert vencido = test::makeTestCert(o);
    const nfce::CertificateStore store(dm->nfce.pastaCertificados);
    try {
        dm->nfce.numeroSerie = store.import(vencido.pkcs12, vencido.password).serial;
    } catch (const std::exception &e) {
        // The store may refuse it itself; then there is nothing to send with.
        GTEST_SKIP() << e.what();
    }
    enviar(false);
    EXPECT_NE(linha()[0].toString(), "AUTORIZADO");
    EXPECT_EQ(sefaz->server().requestsReceived(), 0);
}

// A receipt whose send was cut off (the program killed after the request left): the authority
// has it; the next send finds it there and records it, never a second document.
TEST_F(NaSefaz, AnInterruptedSendIsSettledByTheNextOne)
{
    const pos::NotaNFCe nota = till->emissorNFCe().MeuCarregarNFCe(cup);
    ASSERT_EQ(sefaz->authorise(nota.xml).protocol->cStat, 100);
    pos::EmissorNFCe depois(*till);   // as after a restart
    depois.MeuImprimirNFCe(cup, true);
    const Value r = linha();
    EXPECT_EQ(r[0].toString(), "AUTORIZADO");
    EXPECT_EQ(r[1].toString(), nota.chave);
    EXPECT_TRUE(sefaz->server().record(nota.chave).contains(r[2].toString().toUtf8()));
    EXPECT_EQ(copias(QStringLiteral("DANFE NFC-e")), 1);
}

// Contingency documents go out again on the timer: authorised, or (539) found authorised
// under the normal document they replaced.
TEST_F(NaSefaz, ContingencyDocumentsAreSettledByTheTimer)
{
    const int outro = cupom({{"", "1", "3", "3"}}, {{"DINHEIRO", "3"}}, false, QStringLiteral("NAO OBTIDO"), 16);
    ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO' where cupcod = :0", Value(outro));
    // cup: authorised but the answer lost and the query refused; outro: the authority down.
    sefaz->server().setScenarios({Scenario::TimeoutAfterReceiving, Scenario::Refuse, Scenario::Refuse});
    enviar();
    till->emissorNFCe().MeuImprimirNFCe(outro, true);
    ASSERT_EQ(linha()[0].toString(), "CONTINGENCIA");
    ASSERT_EQ(EncontraValor("select cupsefazsituacao from cupom where cupcod = :0", outro).toString(), "CONTINGENCIA");
    const QString original = nfce::readStored(EncontraValor("select cupsefazxmloriginal from cupom where cupcod = :0", cup)
                                                  .toString()
                                                  .toUtf8())
                                 .key;
    ASSERT_FALSE(sefaz->server().record(original).isEmpty());
    QFile::remove(dir.filePath("impressora/impressora.txt"));

    till->emissorNFCe().EnviarContigencia("S");
    const Value r = linha();
    EXPECT_EQ(r[0].toString(), "AUTORIZADO") << r[3].toString().toStdString();
    EXPECT_EQ(r[1].toString(), original);
    const nfce::XmlDoc proc = nfce::parse(r[4].toString().toUtf8());
    EXPECT_EQ(NfeXPath(proc.get()).text("/n:nfeProc/n:NFe/n:infNFe/n:ide/n:tpEmis"), "1");
    checarComFerramentas(r[4].toString().toUtf8(), QStringLiteral("procNFe_v4.00.xsd"));
    const Value o = EncontraValor("select cupsefazsituacao, cupsefazchave from cupom where cupcod = :0", outro);
    EXPECT_EQ(o[0].toString(), "AUTORIZADO");
    EXPECT_FALSE(sefaz->server().record(o[1].toString()).isEmpty());
    EXPECT_TRUE(printed().isEmpty());
}

// Cancelling from the documents screen: the event the till signs goes to the authority; the
// receipt is cancelled only when the authority's query says so.
TEST_F(NaSefaz, TheDocumentsScreenCancelsAtTheAuthority)
{
    using fakesefaz::EventScenario;
    struct Case {
        const char *name;
        EventScenario evento;
        bool atrasada;
        const char *situacao;
    };
    const std::vector<Case> cases = {
        {"refused", EventScenario::Refuse501, false, "AUTORIZADO"},
        {"registered, the query still says authorised", EventScenario::Register135, true, "AUTORIZADO"},
        {"registered", EventScenario::Register135, false, "CANCELADO"},
        {"registered out of time", EventScenario::Late155, false, "CANCELADO"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ExecutaQuery("delete from cupom where cupcod = :0", Value(cup));   // one receipt in the list at a time
        cup = cupom({{"", "1", "10", "10"}}, {{"DINHEIRO", "10"}}, false, QStringLiteral("NAO OBTIDO"),
                    200 + static_cast<int>(&k - cases.data()));
        enviar(false);
        ASSERT_EQ(linha()[0].toString(), "AUTORIZADO");
        sefaz->server().setEventScenario(k.evento);
        sefaz->server().setStaleQuery(k.atrasada);
        pos::DocumentosEletronicos tela(*till);
        tela.filtro = {QDate(), QDate(), true, false, false, false, false, false, true, true, true, true};
        tela.bbSelecionarClick();
        ASSERT_EQ(tela.linhas().rows(), 1);
        prompts.logins = {{"FISCAL", "1234"}};
        tela.bbCancelarClick();
        const Value r = EncontraValor("select cupsefazsituacao, cupsta, cupsefazxmlretorno from cupom where cupcod = :0", cup);
        EXPECT_EQ(r[0].toString(), k.situacao);
        if (QByteArray(k.situacao) == "CANCELADO") {
            EXPECT_EQ(r[1].toString(), "CANCELADO");
            checarComFerramentas(r[2].toString().toUtf8(), QStringLiteral("procEventoCancNFe_v1.00.xsd"), QStringLiteral("infEvento"));
        } else {
            EXPECT_EQ(r[1].toString(), "FECHADO");
        }
    }
}

} // namespace
