// The cancellation event: the batch as the layout fixes it, checked by xmllint and xmlsec1 as
// processes of their own with only the certificate; the inputs it refuses; the authority's
// answer read back and the registered event.

#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/event.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/signature.h"
#include "tests/support/nfcexml.h"
#include "tests/support/testcert.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <libxml/tree.h>

using namespace corvane;
using namespace corvane::nfce;
using corvane::test::NfeXPath;

namespace {

// Used both for the test certificate and as the emitter in the keys, so the event's CNPJ matches
// the signer.
const QString kCnpj = QStringLiteral("34712658000148");

const test::TestCert &testCert()
{
    // Built once on first use and shared by every test, as is the parsed Certificate below.
    static const test::TestCert cert = [] {
        test::TestCertOptions o;
        o.cnpj = kCnpj;
        return test::makeTestCert(o);
    }();
    return cert;
}

const Certificate &certificate()
{
    static const Certificate c = Certificate::fromPkcs12(testCert().pkcs12, testCert().password);
    return c;
}

QString keyOf(int cUF, const QString &emitter, qint64 number)
{
    // Builds a key for 2026-12 with model 65 and cNF from documentCode(number * 31, number); the
    // optional is dereferenced unchecked, so the inputs must form a valid key.
    return *accessKey({cUF, 2026, 12, emitter, 65, 1, number, 1, documentCode(number * 31, number)});
}

// 2026-12-14 13:00 UTC.
const QDateTime kWhen(QDate(2026, 12, 14), QTime(13, 0, 0), QTimeZone::utc());

// A valid baseline: a 15-digit protocol and a justification longer than 15 characters; the
// sequence keeps its default.
CancelEvent cancelOf(const QString &key)
{
    CancelEvent e;
    e.key = key;
    e.nProt = QStringLiteral("135260000000123");
    e.xJust = QStringLiteral("CLIENTE DESISTIU DA COMPRA");
    e.when = kWhen;
    return e;
}

// xmllint against the official schema file and xmlsec1 with only the signer's certificate, each a
// process of its own; their complaints, empty when both accept the document.
QString toolComplaints(const QByteArray &xml, const char *schema)
{
    // The directory and both files are removed when it is destroyed, after both tools have run.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("evento.xml")), cert = dir.filePath(QStringLiteral("cert.der"));
    // Writes the event and the signer's DER; a failed or short write is returned as a complaint,
    // so the test fails showing the path.
    for (const auto &[path, bytes] : {std::pair{file, xml}, std::pair{cert, testCert().der}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QStringLiteral("cannot write ") + path;
    }
    // Merged channels put the tool's stdout and stderr into the complaint; a crash or nonzero exit
    // yields the program name and its output, and a pass yields an empty string.
    const auto run = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        p.waitForFinished(60000);
        const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return ok ? QString() : program + QStringLiteral(": ") + QString::fromUtf8(p.readAll());
    };
    // The two complaints are concatenated, so the result is empty only when both tools accept.
    // --id-attr:Id infEvento lets xmlsec1 resolve the Reference URI to infEvento's Id, and
    // --pubkey-cert-der gives it only the signer's certificate as the key.
    return run(QStringLiteral("xmllint"),
               {QStringLiteral("--noout"), QStringLiteral("--schema"), QDir(schemaFolder()).filePath(QLatin1String(schema)), file}) +
           run(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("rsa"),
                                           QStringLiteral("--pubkey-cert-der"), cert, QStringLiteral("--id-attr:Id"),
                                           QStringLiteral("infEvento"), file});
}

// The batch for each state's clock: Id, the authority, the emitter and dhEvento in the state's
// local time, all under a signature that other tools verify, in the batch and standing alone.
TEST(CancelEvent, BatchFollowsTheLayoutInEachStatesTime)
{
    struct Case {
        int cUF;
        int sequence;
        const char *dhEvento;
    };
    // kWhen is 13:00 UTC, so dhEvento shows 10:00 at -03:00, 09:00 at -04:00 and 08:00 at -05:00,
    // following the state code in the key.
    const Case cases[] = {
        {35, 1, "2026-12-14T10:00:00-03:00"},   // SP
        {13, 2, "2026-12-14T09:00:00-04:00"},   // AM
        {12, 1, "2026-12-14T08:00:00-05:00"},   // AC
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cUF);
        const QString key = keyOf(c.cUF, kCnpj, 77);
        CancelEvent e = cancelOf(key);
        e.sequence = c.sequence;
        // 4242 is the idLote; the other tests leave it at its default.
        const XmlDoc env = envEventoCancelamento(e, certificate(), 4242);
        const NfeXPath x(env.get());
        EXPECT_EQ(x.text("/n:envEvento/@versao"), "1.00");
        EXPECT_EQ(x.text("/n:envEvento/n:idLote"), "4242");
        // The Id is "ID", the event type 110111, the key and the sequence in two digits, so
        // sequence 2 ends in "02".
        EXPECT_EQ(x.text("//n:evento/n:infEvento/@Id"), QStringLiteral("ID110111%1%2").arg(key).arg(c.sequence, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(x.text("//n:infEvento/n:cOrgao"), QString::number(c.cUF));
        EXPECT_EQ(x.text("//n:infEvento/n:CNPJ"), kCnpj);
        EXPECT_EQ(x.text("//n:infEvento/n:chNFe"), key);
        EXPECT_EQ(x.text("//n:infEvento/n:dhEvento"), QLatin1String(c.dhEvento));
        EXPECT_EQ(x.text("//n:infEvento/n:tpEvento"), "110111");
        EXPECT_EQ(x.text("//n:infEvento/n:nSeqEvento"), QString::number(c.sequence));
        EXPECT_EQ(x.text("//n:detEvento/n:descEvento"), "Cancelamento");
        EXPECT_EQ(x.text("//n:detEvento/n:nProt"), "135260000000123");
        EXPECT_EQ(x.count("/n:envEvento/n:evento/ds:Signature"), 1);

        const QByteArray batch = serialize(env.get());
        // The whole batch is checked against the envEvento schema, and the lone evento taken out
        // by eventoOf against its own schema.
        EXPECT_EQ(toolComplaints(batch, "envEventoCancNFe_v1.00.xsd"), "");
        const QByteArray evento = eventoOf(env.get());
        EXPECT_EQ(toolComplaints(evento, "eventoCancNFe_v1.00.xsd"), "");
        // Read back as stored, the signature still holds.
        EXPECT_TRUE(verifySignature(parse(evento).get()));
    }
}

// An emitter with a CPF stands in the key as 000 and its digits.
TEST(CancelEvent, EmitterWithCpf)
{
    const XmlDoc env = envEventoCancelamento(cancelOf(keyOf(35, QStringLiteral("00052998224725"), 5)), certificate());
    const NfeXPath x(env.get());
    // Written as CPF with the padding removed, and with no CNPJ element at all.
    EXPECT_EQ(x.text("//n:infEvento/n:CPF"), "52998224725");
    EXPECT_EQ(x.count("//n:infEvento/n:CNPJ"), 0);
}

// Free text from the operator: edge blanks, line breaks and marks beyond the layout's characters,
// and the length cut; the signed text is the text written.
TEST(CancelEvent, JustificationKeptWithinTheLayout)
{
    struct Case {
        QString given, written;
    };
    // CR and LF each become a space, giving two between "cliente" and "no"; the dash and curly
    // quotes become ASCII; and 300 characters are cut to 255.
    const Case cases[] = {
        {QStringLiteral("  Devolução do cliente\r\nno caixa  "), QStringLiteral("Devolução do cliente  no caixa")},
        {QStringLiteral("Preço errado – “lançado” em dobro"), QStringLiteral("Preço errado - \"lançado\" em dobro")},
        {QString(300, u'X'), QString(255, u'X')},
    };
    for (const Case &c : cases) {
        CancelEvent e = cancelOf(keyOf(35, kCnpj, 9));
        e.xJust = c.given;
        const XmlDoc env = envEventoCancelamento(e, certificate());
        EXPECT_EQ(NfeXPath(env.get()).text("//n:detEvento/n:xJust"), c.written);
        // Verifying the stored evento shows that the signature covers the cleaned text.
        EXPECT_TRUE(verifySignature(parse(eventoOf(env.get())).get()));
    }
}

TEST(CancelEvent, RefusesWhatCannotBeSent)
{
    const QString key = keyOf(35, kCnpj, 12);
    // Adds one to the last digit modulo 10, so it always differs, e.g. 9 becomes 0.
    const QString wrongDigit = key.left(43) + QString::number((key.back().digitValue() + 1) % 10);
    struct Case {
        const char *name;
        std::function<void(CancelEvent &)> change;
        const char *says;
    };
    // Each case breaks one field of a valid event and names a word the DocumentError message must
    // contain; the 14-digit protocol and the 14-character justification each sit one below the
    // accepted length.
    const Case cases[] = {
        {"check digit", [&](CancelEvent &e) { e.key = wrongDigit; }, "chave de acesso"},
        {"short key", [&](CancelEvent &e) { e.key = key.left(43); }, "chave de acesso"},
        {"no protocol", [](CancelEvent &e) { e.nProt = QStringLiteral("  "); }, "protocolo"},
        {"protocol of 14 digits", [](CancelEvent &e) { e.nProt = QStringLiteral("13526000000012"); }, "protocolo"},
        {"14 characters after trimming", [](CancelEvent &e) { e.xJust = QStringLiteral("   ERRO NO ITEM 1  \n"); }, "15 caracteres"},
        {"no time", [](CancelEvent &e) { e.when = {}; }, "data e hora"},
        {"sequence 21", [](CancelEvent &e) { e.sequence = 21; }, "sequência"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CancelEvent e = cancelOf(key);
        c.change(e);
        // envEventoCancelamento must throw DocumentError; anything else escapes and fails the
        // test.
        try {
            envEventoCancelamento(e, certificate());
            ADD_FAILURE() << "accepted";
        } catch (const DocumentError &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.says))) << error.what();
        }
    }
}

// An authority's answer, its signed retEvento kept as it came, and the registered event.
TEST(CancelEvent, AnswerReadAndEventRegistered)
{
    const QString key = keyOf(35, kCnpj, 15);
    const XmlDoc env = envEventoCancelamento(cancelOf(key), certificate());
    // The retEvento literal declares no namespace of its own; inside retEnvEvento it takes the
    // parent's default namespace.
    const QByteArray retEvento =
        "<retEvento versao=\"1.00\"><infEvento Id=\"ID135260000000456\"><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
        "<cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + key.toLatin1() +
        "</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento>"
        "<dhRegEvento>2026-12-14T10:00:02-03:00</dhRegEvento><nProt>135260000000456</nProt></infEvento></retEvento>";
    const XmlDoc answer = parse("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
                                "<tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>128</cStat>"
                                "<xMotivo>Lote de Evento Processado</xMotivo>" + retEvento + "</retEnvEvento>");
    // The sample answer must itself pass the RetEnvEvento schema before it is read.
    validate(answer.get(), Schema::RetEnvEvento);
    const EventAnswer a = readEventAnswer(answer.get());
    // The lot status 128 and the event status 135 are read separately.
    EXPECT_EQ(a.cStat, 128);
    EXPECT_EQ(a.xMotivo, "Lote de Evento Processado");
    ASSERT_TRUE(a.event);
    EXPECT_EQ(a.event->cStat, 135);
    EXPECT_EQ(a.event->xMotivo, "Evento registrado e vinculado a NF-e");
    EXPECT_EQ(a.event->chNFe, key);
    EXPECT_EQ(a.event->nProt, "135260000000456");
    EXPECT_EQ(a.event->dhRegEvento, "2026-12-14T10:00:02-03:00");
    // The kept xml parses on its own, with retEvento in the NFe namespace and its Id intact.
    EXPECT_EQ(NfeXPath(parse(a.event->xml).get()).text("/n:retEvento/n:infEvento/@Id"), "ID135260000000456");

    // The registered event pairs the stored signed evento with the kept retEvento, and the result
    // must pass both the procEvento schema and xmlsec1's signature check.
    const QByteArray proc = procEventoNFe(eventoOf(env.get()), a.event->xml);
    EXPECT_EQ(toolComplaints(proc, "procEventoCancNFe_v1.00.xsd"), "");
    const XmlDoc procDoc = parse(proc);
    const NfeXPath x(procDoc.get());
    EXPECT_EQ(x.text("/n:procEventoNFe/@versao"), "1.00");
    EXPECT_EQ(x.text("/n:procEventoNFe/n:evento/n:infEvento/n:chNFe"), key);
    EXPECT_EQ(x.text("/n:procEventoNFe/n:retEvento/n:infEvento/n:nProt"), "135260000000456");

    // A lot refused whole carries no event; other messages are not answers to an event.
    const XmlDoc refused = parse("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
                                 "<tpAmb>2</tpAmb><verAplic>X</verAplic><cOrgao>35</cOrgao><cStat>215</cStat>"
                                 "<xMotivo>Rejeicao: Falha no schema XML</xMotivo></retEnvEvento>");
    // A lot rejected whole, with status 215, yields a status but no event.
    const EventAnswer r = readEventAnswer(refused.get());
    EXPECT_EQ(r.cStat, 215);
    EXPECT_FALSE(r.event);
    const XmlDoc other = parse("<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><cStat>101</cStat>"
                               "</retConsSitNFe>");
    // A root other than retEnvEvento is refused.
    EXPECT_THROW(readEventAnswer(other.get()), DocumentError);
    // The registered event joins a signed evento and a retEvento, nothing else.
    EXPECT_THROW(procEventoNFe(a.event->xml, a.event->xml), DocumentError);
}

} // namespace
