// The fake authoriser driven by the till's own web-service client over mutual TLS: its answers
// (valid against the official ret schemas), its checks of what it receives, its scenarios, the
// handshakes it refuses and the records it keeps across a restart.

#include "platform/nfce/schema.h"
#include "platform/nfce/signature.h"
#include "tests/support/nfcexml.h"
#include "tests/support/sefazclient.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/pem.h>

using namespace corvane;
using namespace corvane::nfce;
using corvane::fakesefaz::Scenario;
using corvane::test::NfeXPath;
using corvane::test::SefazClient;

namespace {

// Empty when doc follows the official schema file, else libxml2's first complaint.
QString schemaErrors(xmlDoc *doc, const char *file)
{
    // The schema file is parsed afresh on each call; a file that cannot be read or parsed is
    // reported as text, never as an empty pass.
    const QByteArray path = QFile::encodeName(schemaFolder() + u'/' + QLatin1String(file));
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.constData());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaFreeParserCtxt(parser);
    if (!schema)
        return QStringLiteral("schema not read: ") + QString::fromLatin1(path);
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(schema);
    QString first;
    // The callback keeps only the first message, since later ones find the string already filled;
    // first must outlive validation because its address is the callback's context.
    xmlSchemaSetValidStructuredErrors(
        ctx,
        [](void *out, xmlErrorPtr e) {
            auto *s = static_cast<QString *>(out);
            if (s->isEmpty())
                *s = QString::fromUtf8(e->message).trimmed();
        },
        &first);
    const int rc = xmlSchemaValidateDoc(ctx, doc);
    xmlSchemaFreeValidCtxt(ctx);
    xmlSchemaFree(schema);
    // A failure without any structured message still returns the non-empty "invalid", so every
    // failure breaks an expectation of "".
    return rc == 0 ? QString() : (first.isEmpty() ? QStringLiteral("invalid") : first);
}

// A transport error from a call, or nullopt when it was answered.
std::optional<TransportError> transportError(const std::function<void()> &call)
{
    // Only TransportError is caught; any other exception still escapes and fails the test.
    try {
        call();
    } catch (const TransportError &e) {
        return e;
    }
    return std::nullopt;
}

TEST(FakeSefaz, StatusAndQueriesFollowTheRetSchemas)
{
    SefazClient sefaz;
    EXPECT_EQ(sefaz.status().cStat, 107);
    EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retConsStatServ_v4.00.xsd"), "");

    // A key the authority never saw, and a message for the other environment.
    const IssuedDocument unknown = sefaz.issue(31);
    // issue only builds the document without sending it, so a query by its key finds nothing and
    // gets 217.
    const Answer a = sefaz.query(unknown.key);
    EXPECT_EQ(a.cStat, 217);
    EXPECT_EQ(a.xMotivo, "Rejeicao: NF-e nao consta na base de dados da SEFAZ");
    EXPECT_FALSE(a.protocol);
    EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retConsSitNFe_v4.00.xsd"), "");
    // Sent through call so the message can carry the value 1 in place of the 2 used elsewhere; the
    // server answers it with 252.
    const XmlDoc production = consStatServ(1, 35);
    EXPECT_EQ(sefaz.call(Service::StatusServico, production.get()).cStat, 252);
    // Three requests: the status, the query and the refused status message; issuing adds none.
    EXPECT_EQ(sefaz.server().requestsReceived(), 3);
}

TEST(FakeSefaz, AuthorisesKeepsAndAnswersQueriesByKey)
{
    SefazClient sefaz;
    const IssuedDocument doc = sefaz.issue(15);
    const Answer a = sefaz.authorise(doc.xml);
    // The raw answer of the last call is checked against the official schema, apart from the
    // parsed fields.
    EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retEnviNFe_v4.00.xsd"), "");
    EXPECT_EQ(a.cStat, 104);
    EXPECT_EQ(a.xMotivo, "Lote processado");
    ASSERT_TRUE(a.protocol);
    const Protocol &p = *a.protocol;
    EXPECT_EQ(p.cStat, 100);
    EXPECT_EQ(p.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_EQ(p.chNFe, doc.key);
    EXPECT_EQ(p.digVal, doc.digestValue);
    EXPECT_TRUE(p.dhRecbto.endsWith(u"-03:00")) << p.dhRecbto.toStdString();
    EXPECT_EQ(p.nProt.size(), 15);
    EXPECT_TRUE(p.nProt.startsWith(u"135")) << p.nProt.toStdString();
    // What the till stores: the document as sent with this protocol, valid as procNFe.
    const QByteArray proc = nfeProc(doc.xml, p.xml);
    EXPECT_EQ(NfeXPath(parse(proc).get()).text("/n:nfeProc/n:protNFe/n:infProt/n:nProt"), p.nProt);
    // record returns what the server stores for a key; here it holds the same protocol number the
    // client received.
    EXPECT_EQ(NfeXPath(parse(sefaz.server().record(doc.key)).get()).text("//n:nProt"), p.nProt);

    const Answer q = sefaz.query(doc.key);
    EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retConsSitNFe_v4.00.xsd"), "");
    EXPECT_EQ(q.cStat, 100);
    ASSERT_TRUE(q.protocol);
    EXPECT_EQ(q.protocol->nProt, p.nProt);
    EXPECT_EQ(q.protocol->digVal, doc.digestValue);

    // The same key again: a duplicate naming the protocol; the same number with another key:
    // 539 naming the key authorised. Protocols grow.
    const Answer again = sefaz.authorise(doc.xml);
    ASSERT_TRUE(again.protocol);
    EXPECT_EQ(again.protocol->cStat, 204);
    EXPECT_EQ(again.protocol->xMotivo, QStringLiteral("Rejeicao: Duplicidade de NF-e [nProt:%1]").arg(p.nProt));
    // The same number 15 with a different code yields a different key, which ASSERT_NE guards so
    // the case really reaches 539 and not 204.
    SefazClient::IssueOptions otherCode;
    otherCode.code = 40516273;
    const IssuedDocument sameNumber = sefaz.issue(15, otherCode);
    ASSERT_NE(sameNumber.key, doc.key);
    const Answer clash = sefaz.authorise(sameNumber.xml);
    ASSERT_TRUE(clash.protocol);
    EXPECT_EQ(clash.protocol->cStat, 539);
    EXPECT_TRUE(clash.protocol->xMotivo.endsWith(QStringLiteral("[chNFe: %1]").arg(doc.key))) << clash.protocol->xMotivo.toStdString();
    const Answer next = sefaz.authorise(sefaz.issue(16).xml);
    ASSERT_TRUE(next.protocol);
    // QString comparison is lexicographic, which follows numeric order only for protocol numbers
    // of equal length, such as the 15 characters checked above.
    EXPECT_GT(next.protocol->nProt, p.nProt);
}

// Each scenario, queued for one authorisation: what the answer says and what a later query by
// key finds. After the queue the default (104 with 100) comes back.
TEST(FakeSefaz, ScenariosAnswerAsTheAuthorityDoes)
{
    struct Case {
        Scenario scenario;
        // top is the cStat of the answer itself, and cStat is that of the protocol inside it.
        int top, cStat;
        const char *xMotivo;   // the start of the protocol's
        int queried;           // cStat of a query by key afterwards
    };
    const Case cases[] = {
        {Scenario::Batch104, 104, 100, "Autorizado o uso da NF-e", 100},
        {Scenario::Authorise, 100, 100, "Autorizado o uso da NF-e", 100},
        {Scenario::Denied110, 104, 110, "Uso Denegado", 110},
        {Scenario::Late150, 104, 150, "Autorizado o uso da NF-e, autorizacao fora de prazo", 150},
        {Scenario::Duplicate204, 104, 204, "Rejeicao: Duplicidade de NF-e [nProt:1", 100},
        {Scenario::Duplicate539, 104, 539, "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [chNFe: 35", 217},
        {Scenario::Rejection613, 104, 613, "Rejeicao: Chave de Acesso difere da existente em BD", 217},
        {Scenario::NcmInexistente, 104, 778, "Rejeicao: Informado NCM inexistente [nItem: 2]", 217},
    };
    SefazClient sefaz;
    QList<Scenario> queue;
    for (const Case &c : cases)
        queue.append(c.scenario);
    // The whole queue is set once; the expectations require each authorisation to take the next
    // scenario in order, while the queries in between take none.
    sefaz.server().setScenarios(queue);
    qint64 number = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(fakesefaz::scenarioName(c.scenario).toStdString());
        const IssuedDocument doc = sefaz.issue(++number);
        const Answer a = sefaz.authorise(doc.xml);
        EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retEnviNFe_v4.00.xsd"), "");
        EXPECT_EQ(a.cStat, c.top);
        ASSERT_TRUE(a.protocol);
        EXPECT_EQ(a.protocol->cStat, c.cStat);
        EXPECT_TRUE(a.protocol->xMotivo.startsWith(QLatin1String(c.xMotivo))) << a.protocol->xMotivo.toStdString();
        // Only 100, 110 and 150 carry a protocol number; 204 names one in its message but returns
        // none of its own.
        EXPECT_EQ(a.protocol->nProt.isEmpty(), c.cStat != 100 && c.cStat != 110 && c.cStat != 150);
        const Answer q = sefaz.query(doc.key);
        EXPECT_EQ(q.cStat, c.queried);
        EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retConsSitNFe_v4.00.xsd"), "");
        if (c.scenario == Scenario::Duplicate539) {
            // The key it names is one the authority holds as authorised, for the same number.
            const QString named = a.protocol->xMotivo.section(QStringLiteral("[chNFe: "), 1).chopped(1);
            // Only characters 6 to 33 must match the sent key; the named key may differ in the
            // rest.
            EXPECT_EQ(named.mid(6, 28), doc.key.mid(6, 28));
            // The named key must itself query as authorised, 100, even though this document's own
            // query gave 217.
            EXPECT_EQ(sefaz.query(named).cStat, 100);
        }
    }
    const Answer after = sefaz.authorise(sefaz.issue(++number).xml);
    EXPECT_EQ(after.cStat, 104);
    ASSERT_TRUE(after.protocol);
    EXPECT_EQ(after.protocol->cStat, 100);
}

// No answer: the client gives up with the request sent; a query by key then tells whether the
// authority kept it. Refused connections: nothing went out, and the server read nothing.
TEST(FakeSefaz, AnswersThatNeverComeAndRefusedConnections)
{
    struct Case {
        const char *name;
        Scenario scenario;
        int delayMs;
        // sent is what the client's TransportError reports about whether the request left.
        bool sent;
        int queried;
    };
    const Case cases[] = {
        {"timeout after receiving", Scenario::TimeoutAfterReceiving, 0, true, 100},
        {"hang", Scenario::Hang, 0, true, 217},
        {"answer later than the client waits", Scenario::Batch104, 4000, true, 100},
        {"refuse", Scenario::Refuse, 0, false, 217},
    };
    SefazClient::Options o;
    // With the client waiting 1500 ms, the 4000 ms delay of the third case outlasts it, although
    // the server still authorises, as the later query's 100 shows.
    o.timeoutMs = 1500;
    SefazClient sefaz(o);
    qint64 number = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IssuedDocument doc = sefaz.issue(++number);
        // Counted before the call so each case checks that it added exactly one received request
        // when sent and none when refused.
        const int before = sefaz.server().requestsReceived();
        // A one-item queue covers just this authorisation, so the query below gets a normal
        // answer.
        sefaz.server().setScenarios({c.scenario});
        sefaz.server().setDelay(c.delayMs);
        const auto e = transportError([&] { sefaz.authorise(doc.xml); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->sent, c.sent) << e->what();
        EXPECT_EQ(sefaz.server().requestsReceived(), before + (c.sent ? 1 : 0));
        // The delay is reset before the query so the query itself is answered within the client's
        // 1500 ms.
        sefaz.server().setDelay(0);
        EXPECT_EQ(sefaz.query(doc.key).cStat, c.queried);
    }
}

// What the authority checks before anything else: the lot's schema, the signature, the QR code
// made with the shop's CSC (online and offline 2.00, 3.00).
TEST(FakeSefaz, RejectsWhatDoesNotCheck)
{
    SefazClient sefaz;
    struct Case {
        const char *name;
        int cStat;
        std::function<QByteArray(qint64)> document;
    };
    using IO = SefazClient::IssueOptions;
    // As the case names pair them, a second IssueOptions value of 9 means offline and 1 means
    // online. The third is the QR code version, 200 or 300. Empty fourth and fifth values keep the
    // shop's CSC and its identifier.
    const Case cases[] = {
        {"signed and sound", 100, [&](qint64 n) { return sefaz.issue(n).xml; }},
        {"offline, sound", 100, [&](qint64 n) { return sefaz.issue(n, IO{0, 9, 200, {}, {}}).xml; }},
        {"QR code 3.00", 100, [&](qint64 n) { return sefaz.issue(n, IO{0, 1, 300, {}, {}}).xml; }},
        {"QR code 3.00 offline", 100, [&](qint64 n) { return sefaz.issue(n, IO{0, 9, 300, {}, {}}).xml; }},
        {"changed after signing", 297,
         [&](qint64 n) {
             QByteArray xml = sefaz.issue(n).xml;
             // The product text changes after signing, so only the signature check can catch it,
             // giving 297.
             xml.replace("<xProd>FEIJAO 1KG</xProd>", "<xProd>FEIJAO 2KG</xProd>");
             return xml;
         }},
        {"another CSC", 464, [&](qint64 n) { return sefaz.issue(n, IO{0, 1, 200, QStringLiteral("ZZZZ56789ABCDEF0123456789ABCDEF0123"), {}}).xml; }},
        {"another CSC, offline", 464, [&](qint64 n) { return sefaz.issue(n, IO{0, 9, 200, QStringLiteral("ZZZZ56789ABCDEF0123456789ABCDEF0123"), {}}).xml; }},
        {"another CSC identifier", 462, [&](qint64 n) { return sefaz.issue(n, IO{0, 1, 200, {}, QStringLiteral("2")}).xml; }},
        {"offline digest not the document's", 464,
         [&](qint64 n) {
             const IssuedDocument d = sefaz.issue(n, IO{0, 9, 200, {}, {}});
             // The digest's hex form is what gets replaced; the base64 digestValue in the
             // signature is different text and stays as signed.
             const QByteArray hex = d.digestValue.toLatin1().toHex();
             QByteArray other = hex;
             // Choosing 5 when the first digit is 4, and 4 otherwise, guarantees the digit
             // changes.
             other[0] = other[0] == '4' ? '5' : '4';
             return QByteArray(d.xml).replace(hex, other);
         }},
    };
    qint64 number = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = sefaz.authorise(c.document(++number));
        EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retEnviNFe_v4.00.xsd"), "");
        ASSERT_TRUE(a.protocol);
        EXPECT_EQ(a.protocol->cStat, c.cStat) << a.protocol->xMotivo.toStdString();
        if (c.cStat != 100) {
            // A rejected document leaves nothing behind: a query by the key its protocol names
            // gets 217.
            EXPECT_EQ(sefaz.query(a.protocol->chNFe).cStat, 217);
        }
    }

    // A lot the schema refuses is refused whole, without a protocol.
    const XmlDoc lot = enviNFe(sefaz.issue(++number).xml);
    // The root's first child node is taken to be idLote and given non-numeric text, which the lot
    // schema refuses.
    xmlNode *idLote = xmlDocGetRootElement(lot.get())->children;
    xmlNodeSetContent(idLote, BAD_CAST "LOTE-1");
    const Answer bad = sefaz.call(Service::Autorizacao, lot.get());
    EXPECT_EQ(bad.cStat, 225);
    EXPECT_EQ(bad.xMotivo, "Rejeicao: Falha no Schema XML do lote de NFe");
    EXPECT_FALSE(bad.protocol);
}

// A raw HTTPS POST with libcurl, with or without the client certificate.
struct RawReply {
    CURLcode code = CURLE_OK;
    // HTTP status, left at 0 when no response arrived, for instance after a failed handshake.
    long http = 0;
    QByteArray body;
};

RawReply rawPost(const SefazClient &sefaz, const QByteArray &path, const QByteArray &body, const QByteArray &contentType,
                 const test::TestCert *clientCert)
{
    // Trust comes only from the fake server's CA file; if that file cannot be read, the CA blob is
    // empty and the handshake cannot succeed.
    QFile ca(sefaz.server().caFile());
    QByteArray caPem = ca.open(QIODevice::ReadOnly) ? ca.readAll() : QByteArray();
    QByteArray certPem, keyPem;
    if (clientCert) {
        // The PKCS#12 bundle is rewritten as a PEM certificate and key for libcurl's blob options.
        const Certificate c = Certificate::fromPkcs12(clientCert->pkcs12, clientCert->password);
        std::unique_ptr<BIO, decltype(&BIO_free)> b1(BIO_new(BIO_s_mem()), BIO_free), b2(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(b1.get(), c.x509());
        PEM_write_bio_PrivateKey(b2.get(), c.key(), nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        // BIO_get_mem_data points into the BIO's own memory, so the bytes are copied into a
        // QByteArray before the BIOs are freed on return.
        long n = BIO_get_mem_data(b1.get(), &data);
        certPem = QByteArray(data, n);
        n = BIO_get_mem_data(b2.get(), &data);
        keyPem = QByteArray(data, n);
    }
    RawReply out;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    const QByteArray url = sefaz.server().url().toUtf8() + path;
    const QByteArray type = "Content-Type: " + contentType;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, type.constData()),
                                                                        curl_slist_free_all);
    // CURL_BLOB_COPY makes libcurl copy the bytes when the option is set; with no client
    // certificate, the empty PEM blobs are never passed.
    curl_blob caBlob{caPem.data(), size_t(caPem.size()), CURL_BLOB_COPY};
    curl_blob certBlob{certPem.data(), size_t(certPem.size()), CURL_BLOB_COPY};
    curl_blob keyBlob{keyPem.data(), size_t(keyPem.size()), CURL_BLOB_COPY};
    CURL *e = h.get();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // POSTFIELDS does not copy; body stays alive until curl_easy_perform returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
    // An explicit size sends the body's bytes exactly as given, without libcurl measuring them
    // with strlen.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &caBlob);
    // CAPATH is cleared so no directory of certificates adds trust beyond the blob.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    if (clientCert) {
        curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &certBlob);
        curl_easy_setopt(e, CURLOPT_SSLKEY_BLOB, &keyBlob);
    }
    // A 5000 ms cap keeps a stuck server from hanging the test.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &out.body);
    // The unary + turns the captureless lambda into a plain function pointer, which is needed
    // because curl_easy_setopt is variadic; returning size * n tells libcurl that all bytes were
    // taken.
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t n, void *body) {
        static_cast<QByteArray *>(body)->append(data, qsizetype(size * n));
        return size * n;
    });
    out.code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.http);
    return out;
}

// A handshake without a certificate the server accepts fails, before any request is read; so
// does one where the client does not trust the server.
TEST(FakeSefaz, RefusesHandshakesWithoutAnAcceptableCertificate)
{
    SefazClient sefaz;
    const auto certificateOf = [](const test::TestCertOptions &o) {
        const test::TestCert t = test::makeTestCert(o);
        return Certificate::fromPkcs12(t.pkcs12, t.password);
    };
    test::TestCertOptions expired;
    expired.chain = true;   // from the CA the server trusts
    // The validity window ended a day ago, so only the date disqualifies this certificate.
    expired.notBefore = QDateTime::currentDateTimeUtc().addDays(-30);
    expired.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
    test::TestCertOptions untrusted;   // self-signed
    struct Case {
        const char *name;
        Certificate certificate;
        bool trustsServer;
    };
    Case cases[] = {
        {"expired", certificateOf(expired), true},
        {"from another CA", certificateOf(untrusted), true},
        {"client not trusting the server", Certificate::fromPkcs12(sefaz.pkcs12().pkcs12, sefaz.pkcs12().password), false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        TransportSettings t = sefaz.transport();
        // Clearing the trust folder leaves the client nothing to check the server against.
        if (!c.trustsServer)
            t.trustFolder.clear();
        // WebServiceClient is built directly so each case brings its own certificate and transport
        // settings.
        WebServiceClient client(c.certificate, t);
        const XmlDoc msg = consStatServ(2, 35);
        const auto e = transportError([&] { client.call(Service::StatusServico, "SP", 2, msg.get()); });
        ASSERT_TRUE(e);
        // sent is false: the call failed during the handshake, before the request went out.
        EXPECT_FALSE(e->sent) << e->what();
    }
    // A client with no certificate, through libcurl: no HTTP status, and the server's count stays
    // 0 after every case above.
    const RawReply none = rawPost(sefaz, "NFeStatusServico4.asmx", "<x/>", "application/soap+xml", nullptr);
    EXPECT_NE(none.code, CURLE_OK);
    EXPECT_EQ(none.http, 0);
    EXPECT_EQ(sefaz.server().requestsReceived(), 0);
    // The server still serves the client it trusts.
    EXPECT_EQ(sefaz.status().cStat, 107);
}

// Told to accept any client, it still wants a certificate, and one in its validity.
TEST(FakeSefaz, AnyClientStillNeedsAValidCertificate)
{
    SefazClient::Options o;
    o.anyClient = true;
    SefazClient sefaz(o);
    test::TestCertOptions selfSigned;
    // Copies the self-signed options and moves only the validity window into the past.
    test::TestCertOptions expired = selfSigned;
    expired.notBefore = QDateTime::currentDateTimeUtc().addDays(-30);
    expired.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const auto &[name, options, accepted] :
         {std::tuple{"self-signed", selfSigned, true}, std::tuple{"expired", expired, false}}) {
        SCOPED_TRACE(name);
        const test::TestCert t = test::makeTestCert(options);
        WebServiceClient client(Certificate::fromPkcs12(t.pkcs12, t.password), sefaz.transport());
        const XmlDoc msg = consStatServ(2, 35);
        const auto e = transportError([&] { client.call(Service::StatusServico, "SP", 2, msg.get()); });
        // !e is true when the call returned, so the self-signed case must answer and the expired
        // one must throw.
        EXPECT_EQ(!e, accepted) << (e ? e->what() : "answered");
    }
    // A connection with no certificate at all is still refused.
    EXPECT_NE(rawPost(sefaz, "NFeStatusServico4.asmx", "<x/>", "application/soap+xml", nullptr).code, CURLE_OK);
}

// Whatever comes over a sound connection gets an HTTP answer, and the server goes on.
TEST(FakeSefaz, AnswersGarbageAndGoesOn)
{
    SefazClient sefaz;
    const XmlDoc status = consStatServ(2, 35);
    // The status message is wrapped in a SOAP 1.2 envelope after its XML declaration is dropped:
    // mid starts two characters past "?>".
    const QByteArray wrapped =
        "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
        "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">" +
        serialize(status.get()).mid(serialize(status.get()).indexOf("?>") + 2) + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
    struct Case {
        const char *name, *path;
        QByteArray body;
        const char *contentType;
        long http;
        const char *says;
    };
    // Only the HTTP layer differs between cases. A body that fails the check gets 500 naming what
    // was expected, an unknown service 404, a wrong media type 415 and a 3 MiB body 413. The sound
    // case shows that a nested path and a charset parameter are accepted.
    const Case cases[] = {
        {"not XML", "NFeStatusServico4.asmx", "\x01\x02garbage<", "application/soap+xml", 500, "Envelope SOAP 1.2"},
        {"SOAP 1.1", "NFeStatusServico4.asmx",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>", "application/soap+xml", 500,
         "Envelope SOAP 1.2"},
        {"message of another service", "NFeAutorizacao4.asmx", wrapped, "application/soap+xml", 500, "nfeDadosMsg"},
        {"unknown service", "NFeRetAutorizacao4.asmx", wrapped, "application/soap+xml", 404, ""},
        {"not SOAP", "NFeStatusServico4.asmx", wrapped, "text/xml", 415, ""},
        {"too large", "NFeStatusServico4.asmx", QByteArray(3 * 1024 * 1024, 'a'), "application/soap+xml", 413, ""},
        {"sound", "NfeStatusServico/NfeStatusServico4.asmx", wrapped, "application/soap+xml; charset=utf-8", 200, "<cStat>107</cStat>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case presents the trusted client certificate, so the handshake succeeds and the
        // HTTP handling alone decides.
        const RawReply r = rawPost(sefaz, c.path, c.body, c.contentType, &sefaz.pkcs12());
        EXPECT_EQ(r.http, c.http) << curl_easy_strerror(r.code);
        // An empty says always matches, since every body contains the empty string.
        EXPECT_TRUE(r.body.contains(c.says)) << r.body.toStdString();
    }
    EXPECT_EQ(sefaz.status().cStat, 107);
}

// A server started again on its folder keeps its CA and answers for what it authorised.
TEST(FakeSefaz, RestartKeepsItsCaAndRecords)
{
    SefazClient sefaz;
    const IssuedDocument doc = sefaz.issue(40);
    const Answer a = sefaz.authorise(doc.xml);
    ASSERT_TRUE(a.protocol);
    QFile caFile(sefaz.server().caFile());
    ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
    // The CA is read before the restart so it can be compared byte for byte afterwards.
    const QByteArray ca = caFile.readAll();
    caFile.close();
    // The state folder must be unreadable by group and others, and the CA key must be exactly
    // owner read and write, which Qt reports through both the Owner and User flags for a file the
    // test user owns.
    EXPECT_EQ(QFileInfo(sefaz.folder() + QStringLiteral("/sefaz")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(QFileInfo(sefaz.folder() + QStringLiteral("/sefaz/ca.key")).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    sefaz.restart();
    ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(caFile.readAll(), ca);
    const Answer q = sefaz.query(doc.key);
    EXPECT_EQ(q.cStat, 100);
    ASSERT_TRUE(q.protocol);
    EXPECT_EQ(q.protocol->nProt, a.protocol->nProt);
    EXPECT_FALSE(sefaz.server().record(doc.key).isEmpty());
    // A key never authorised has no record, even after the restart.
    EXPECT_TRUE(sefaz.server().record(sefaz.issue(41).key).isEmpty());
    const Answer next = sefaz.authorise(sefaz.issue(42).xml);
    ASSERT_TRUE(next.protocol);
    // Numbering resumes above the protocols given before the restart instead of starting over.
    EXPECT_GT(next.protocol->nProt, a.protocol->nProt);
    // Duplicate detection also survives the restart.
    EXPECT_EQ(sefaz.authorise(doc.xml).protocol->cStat, 204);
}

// Cancelling an authorised key registers the event and the query by key says so; the
// registered event stands as the layout fixes it. The authority's refusals of events that
// cannot be.
TEST(FakeSefaz, CancelsAuthorisedDocuments)
{
    SefazClient sefaz;
    const IssuedDocument doc = sefaz.issue(50);
    const Answer a = sefaz.authorise(doc.xml);
    ASSERT_TRUE(a.protocol);
    const IssuedDocument unsent = sefaz.issue(51);
    struct Case {
        const char *name;
        QString key, nProt;
        int cStat;
    };
    // Order matters: the two refusals come before the real cancellation, and again runs last, so
    // its key is already cancelled and gets 573.
    const Case cases[] = {
        {"another protocol", doc.key, QStringLiteral("135000000000000"), 222},
        {"not authorised", unsent.key, a.protocol->nProt, 580},
        {"authorised", doc.key, a.protocol->nProt, 135},
        {"again", doc.key, a.protocol->nProt, 573},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EventAnswer r = sefaz.cancel(c.key, c.nProt);
        EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retEnvEventoCancNFe_v1.00.xsd"), "");
        // 128 is the answer's own status in each case; the verdict is in the event's cStat.
        EXPECT_EQ(r.cStat, 128);
        ASSERT_TRUE(r.event);
        EXPECT_EQ(r.event->cStat, c.cStat);
        EXPECT_EQ(r.event->chNFe, c.key);
        EXPECT_EQ(r.event->nProt.isEmpty(), c.cStat != 135);
        if (c.cStat == 135) {
            // The authority's signature of its retEvento holds as the client hands it over.
            EXPECT_TRUE(verifySignature(parse(r.event->xml).get()));
            // The event as sent and the returned retEvento are joined into procEventoCancNFe,
            // which must pass its schema and keep the authority's signature valid.
            const XmlDoc proc = parse(procEventoNFe(eventoOf(sefaz.lastEvent()), r.event->xml));
            EXPECT_EQ(schemaErrors(proc.get(), "procEventoCancNFe_v1.00.xsd"), "");
            EXPECT_TRUE(verifySignature(proc.get()));
        }
    }
    const Answer q = sefaz.query(doc.key);
    EXPECT_EQ(q.cStat, 101);
    EXPECT_EQ(q.xMotivo, "Cancelamento de NF-e homologado");
    // Authorising a cancelled key again gets 218, unlike the 204 of a key that is only authorised.
    EXPECT_EQ(sefaz.authorise(doc.xml).protocol->cStat, 218);
}

// The event scenarios: what the event gets, what a query by key says afterwards, and both as
// the official ret schemas have them; a cancellation out of time is kept across a restart.
TEST(FakeSefaz, EventScenariosAnswerAsTheAuthorityDoes)
{
    struct Case {
        fakesefaz::EventScenario scenario;
        int cStat;
        const char *xMotivo;
        int queried;
    };
    const Case cases[] = {
        {fakesefaz::EventScenario::Register135, 135, "Evento registrado e vinculado a NF-e", 101},
        {fakesefaz::EventScenario::Late155, 155, "Cancelamento homologado fora de prazo", 151},
        {fakesefaz::EventScenario::Refuse501, 501, "Rejeicao: Prazo de Cancelamento superior ao previsto na Legislacao", 100},
    };
    SefazClient sefaz;
    // Keyed by the event cStat so the checks after the loop can reach each document.
    std::map<int, QString> keys;   // by event cStat
    std::map<int, QString> protocols;
    qint64 number = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cStat);
        const IssuedDocument doc = sefaz.issue(++number);
        const Answer a = sefaz.authorise(doc.xml);
        ASSERT_TRUE(a.protocol);
        // Each case sets its event scenario just before its cancellation.
        sefaz.server().setEventScenario(c.scenario);
        const EventAnswer r = sefaz.cancel(doc.key, a.protocol->nProt);
        EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retEnvEventoCancNFe_v1.00.xsd"), "");
        EXPECT_EQ(r.cStat, 128);
        ASSERT_TRUE(r.event);
        EXPECT_EQ(r.event->cStat, c.cStat);
        EXPECT_EQ(r.event->xMotivo, QLatin1String(c.xMotivo));
        // Only the 501 refusal carries no protocol number.
        EXPECT_EQ(r.event->nProt.isEmpty(), c.cStat == 501);
        const Answer q = sefaz.query(doc.key);
        EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retConsSitNFe_v4.00.xsd"), "");
        EXPECT_EQ(q.cStat, c.queried);
        keys[c.cStat] = doc.key;
        protocols[c.cStat] = a.protocol->nProt;
    }

    // A replica behind: the cancelled documents still read as authorised, until it catches up.
    sefaz.server().setStaleQuery(true);
    EXPECT_EQ(sefaz.query(keys[135]).cStat, 100);
    EXPECT_EQ(schemaErrors(sefaz.lastAnswer(), "retConsSitNFe_v4.00.xsd"), "");
    // The late-cancelled document, queried as 151 in the loop, also reads 100 while stale.
    EXPECT_EQ(sefaz.query(keys[155]).cStat, 100);
    sefaz.server().setStaleQuery(false);
    // Turning stale queries off restores the 101 seen before.
    EXPECT_EQ(sefaz.query(keys[135]).cStat, 101);

    // The refusal changed nothing: in time, the same document cancels.
    sefaz.server().setEventScenario(fakesefaz::EventScenario::Register135);
    // This document's query gave 100 after the refusal, so it is still authorised and can be
    // cancelled now.
    const EventAnswer again = sefaz.cancel(keys[501], protocols[501]);
    ASSERT_TRUE(again.event);
    EXPECT_EQ(again.event->cStat, 135);

    sefaz.restart();
    // Both states come back from the server's stored records: 151 for the late cancellation and
    // 101 for the in-time one.
    EXPECT_EQ(sefaz.query(keys[155]).cStat, 151);
    EXPECT_EQ(sefaz.query(keys[135]).cStat, 101);
}

} // namespace
