// The web services' messages, addresses and answers, and the transport's failures told apart.

#include "platform/nfce/certificate.h"
#include "platform/nfce/webservice.h"
#include "tests/support/nfcexml.h"
#include "tests/support/testcert.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <libxml/tree.h>

using namespace corvane;
using namespace corvane::nfce;
using corvane::test::NfeXPath;

namespace {

// Tests the NF-e web service layer without a real authority: the address per state, service and
// environment, request documents read back through XPath, answers parsed with their protocol kept
// as a document of its own, and how the client reports transport failures. The transport test uses
// only local TCP servers. One port is freed before use so the connection is refused, and the other
// accepts and never speaks. Each call to certificate() generates a test certificate, so no real
// one is needed.
TEST(WebService, AddressesPerStateAndEnvironment)
{
    // The third argument is tpAmb: 2 picks the homologation host and 1 production. State codes are
    // also accepted in lower case.
    EXPECT_EQ(serviceUrl(Service::Autorizacao, "SP", 2), "https://homologacao.nfce.fazenda.sp.gov.br/ws/NFeAutorizacao4.asmx");
    EXPECT_EQ(serviceUrl(Service::ConsultaProtocolo, "sp", 1), "https://nfce.fazenda.sp.gov.br/ws/NFeConsultaProtocolo4.asmx");
    // States without an authoriser of their own go to SVRS.
    EXPECT_EQ(serviceUrl(Service::StatusServico, "BA", 1), "https://nfce.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx");
    EXPECT_EQ(serviceUrl(Service::RecepcaoEvento, "MG", 2), "https://hnfce.fazenda.mg.gov.br/nfce/services/NFeRecepcaoEvento4");
    // An override replaces host and path, keeping only the service's file name: the /ws/ of the SP
    // address is gone.
    EXPECT_EQ(serviceUrl(Service::Autorizacao, "SP", 2, "https://127.0.0.1:4443"), "https://127.0.0.1:4443/NFeAutorizacao4.asmx");
    // An unknown state throws instead of falling back to SVRS.
    EXPECT_THROW(serviceUrl(Service::Autorizacao, "XX", 2), std::invalid_argument);
}

TEST(WebService, MessagesFollowTheirSchemas)
{
    // Arguments are tpAmb and cUF, and 35 is the IBGE code of SP.
    const XmlDoc status = consStatServ(2, 35);
    EXPECT_EQ(NfeXPath(status.get()).text("/n:consStatServ/n:xServ"), "STATUS");
    const XmlDoc query = consSitNFe(1, QStringLiteral("35240511222333000181650010000012341876543215"));
    EXPECT_EQ(NfeXPath(query.get()).text("/n:consSitNFe/n:chNFe"), "35240511222333000181650010000012341876543215");
    // A three-digit key is refused while the document is being built.
    EXPECT_THROW(consSitNFe(1, QStringLiteral("123")), DocumentError);
}

// Answers come with whatever prefixes and headers the authority uses.
TEST(WebService, AnswersReadWhateverTheEnvelope)
{
    const QByteArray prot =
        "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>X</verAplic>"
        "<chNFe>35240511222333000181650010000012341876543215</chNFe><dhRecbto>2024-05-10T14:30:01-03:00</dhRecbto>"
        "<nProt>135240000000001</nProt><digVal>xNKOGk/YS80r3tCJMgSYwRdv5uc=</digVal><cStat>100</cStat>"
        "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
    const QByteArray ret = "<retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                           "<verAplic>X</verAplic><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
                           "<dhRecbto>2024-05-10T14:30:01-03:00</dhRecbto>" + prot + "</retEnviNFe>";
    // The outer answer uses a default namespace while the protNFe inside declares none. Both must
    // be read.
    const XmlDoc doc = parse(ret);
    const Answer a = readAnswer(doc.get());
    EXPECT_EQ(a.cStat, 104);
    ASSERT_TRUE(a.protocol);
    EXPECT_EQ(a.protocol->cStat, 100);
    EXPECT_EQ(a.protocol->nProt, "135240000000001");
    EXPECT_EQ(a.protocol->digVal, "xNKOGk/YS80r3tCJMgSYwRdv5uc=");
    // The protocol stands alone with its namespace, ready for nfeProc.
    EXPECT_EQ(NfeXPath(parse(a.protocol->xml).get()).text("/n:protNFe/n:infProt/n:nProt"), "135240000000001");

    const XmlDoc top = parse("<retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><cStat>225</cStat>"
                             "<xMotivo>Rejeicao: Falha no Schema XML</xMotivo></retEnviNFe>");
    // A rejection of the whole batch carries no protNFe, so protocol stays empty.
    EXPECT_EQ(readAnswer(top.get()).cStat, 225);
    EXPECT_FALSE(readAnswer(top.get()).protocol);
}

class Transport : public ::testing::Test {
protected:
    static Certificate certificate()
    {
        const test::TestCert t = test::makeTestCert();
        return Certificate::fromPkcs12(t.pkcs12, t.password);
    }
};

// Nothing listening: refused before anything went out. A server that takes the connection and
// says nothing: the handshake never ends, nothing went out either; the window was pumped.
TEST_F(Transport, FailuresBeforeSendingAreToldApart)
{
    const Certificate cert = certificate();
    // silent accepts connections but never reads or writes, so the TLS handshake stalls until the
    // timeout.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const quint16 open = silent.serverPort();
    // probe only reserves a free port and then closes, so connecting to that port is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();

    TransportSettings s;
    // Short timeouts keep the stalled-handshake case under a second.
    s.connectTimeoutMs = 500;
    s.timeoutMs = 800;
    for (const quint16 port : {closed, open}) {
        s.baseOverride = QStringLiteral("https://127.0.0.1:%1/ws/").arg(port);
        WebServiceClient client(cert, s);
        int pumped = 0;
        std::vector<Status> steps;
        client.pump = [&] { ++pumped; };
        client.onStatus = [&](Status st) { steps.push_back(st); };
        const XmlDoc msg = consStatServ(2, 35);
        try {
            client.call(Service::StatusServico, "SP", 2, msg.get());
            ADD_FAILURE() << "answered";
        } catch (const TransportError &e) {
            // sent stays false in both cases because the failure comes before any request bytes
            // are written.
            EXPECT_FALSE(e.sent) << e.what();
        }
        // The client reports the service's status when the call starts and Idle when it ends, even
        // when the call throws.
        EXPECT_EQ(steps, (std::vector<Status>{Status::StatusServico, Status::Idle}));
        if (port == open) {
            // While the handshake stalls the client keeps calling pump, more than three times
            // within the 800 ms here.
            EXPECT_GT(pumped, 3);
        }
    }
}

} // namespace
