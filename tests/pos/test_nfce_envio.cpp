// Sending the NFC-e of a closed receipt: each outcome of the authority recorded in the receipt,
// the prints it gives, the offline contingency, and the resend of contingency documents.

#include "platform/nfce/issuer.h"
#include "platform/nfce/schema.h"
#include "pos/till/autorizador.h"
#include "support/nfcetest.h"
#include "support/nfcexml.h"
#include "support/scriptedauthority.h"

#include "platform/escpos/job.h"

#include <deque>

using namespace corvane;
using corvane::db::EncontraValor;
using corvane::db::ExecutaQuery;
using corvane::db::Value;
using corvane::test::NfeXPath;
using corvane::test::ScriptedAuthority;
using corvane::test::protocolo;
using corvane::test::semProtocolo;
using corvane::test::semResposta;

namespace {

// Fixture for sending one closed receipt: the till's issuer is pointed at a scripted authority,
// and each DANFE print is logged as "tpEmis:copy" instead of reaching paper. The receipt is marked
// NAO ENVIADO, so the send path treats it as not yet sent.
class Envio : public test::NfceTest {
protected:
    void SetUp() override
    {
        NfceTest::SetUp();
        // A fatal failure in the base setup leaves no usable till, so stop before touching its
        // issuer.
        if (HasFatalFailure())
            return;
        auto &e = till->emissorNFCe();
        // Hands out a reference to the member below, so the scripted authority lives exactly as
        // long as the test.
        e.autorizador = [this]() -> pos::Autorizador & { return sefaz; };
        // Reads tpEmis back from the XML handed to the printer. A normal document printed for the
        // customer logs "1:consumidor", and the shop copy of a contingency one logs
        // "9:estabelecimento".
        e.imprimirDanfe = [this](const QByteArray &xml, bool consumidor) {
            prints << QStringLiteral("%1:%2").arg(nfce::readStored(xml).tpEmis).arg(consumidor ? "consumidor" : "estabelecimento");
        };
        cup = cupom({{"", "1", "10", "10"}, {"", "2", "2.50", "2.50"}}, {{"DINHEIRO", "15"}});
        // Without this status the send path would not pick the receipt up.
        ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO' where cupcod = :0", Value(cup));
    }
    // Column order the tests index by: 0 status, 1 key, 2 protocol, 3 message, 4 stored XML, 5
    // digest, 6 send date, 7 raw response.
    Value linha() const
    {
        return EncontraValor("select cupsefazsituacao, cupsefazchave, cupsefazprotocolo, cupsefazmens, cupsefazxml, "
                             "cupsefazinfprotdigval, to_char(cupsefazhorario, 'YYYY-MM-DD'), cupsefazxmlretorno "
                             "from cupom where cupcod = :0",
                             cup);
    }
    // Tests queue answers in envios for sends and in consultas for queries by key. Each send takes
    // one answer, as the empty queue after a single send shows.
    ScriptedAuthority sefaz;
    QStringList prints;
    int cup = 0;
};

// Code 100 fills every receipt column from the scripted protocol. It also prints exactly one
// normal-emission copy for the customer.
TEST_F(Envio, AuthorisedIsRecordedWithItsProtocolThenPrintedOnce)
{
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    till->emissorNFCe().MeuImprimirNFCe(cup, true);
    const Value r = linha();
    EXPECT_EQ(r[0].toString(), "AUTORIZADO");
    EXPECT_EQ(r[1].toString().size(), 44);
    EXPECT_EQ(r[2].toString(), "135260000000042");
    EXPECT_EQ(r[3].toString(), "Autorizado o uso da NF-e");
    // 28 characters is the length of a base64-encoded 20-byte digest.
    EXPECT_EQ(r[5].toString().size(), 28);
    EXPECT_EQ(r[7].toString(), "<retEnviNFe/>");
    // The document with its protocol, as the schema of an authorised NFC-e wants it.
    const nfce::XmlDoc proc = nfce::parse(r[4].toString().toUtf8());
    EXPECT_NO_THROW(nfce::validate(proc.get(), nfce::Schema::ProcNFe));
    EXPECT_EQ(NfeXPath(proc.get()).text("/n:nfeProc/n:protNFe/n:infProt/n:nProt"), "135260000000042");
    // An authorised document gets only the customer copy, never a shop copy.
    EXPECT_EQ(prints, QStringList{"1:consumidor"});
}

TEST_F(Envio, ClosingASaleSendsItsDocumentAndPrintsTheDanfe)
{
    view.op = true;
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    // The "2X" prefix enters quantity two of the barcode, which the qCom check below expects as
    // "2.0000".
    enter("2X7891234000156");
    // The payment is typed as 200,00 and reaches the XML as vPag "200.00".
    steps = {pay("200,00", Qt::Key_F1)};
    f5();
    EXPECT_EQ(prompts.messages.size(), 1) << prompts.messages.join(u'|').toStdString();   // "Nota legal?"
    const Value row = EncontraValor("select cupcod, cupopnfcod, cupnum, cupsefazsituacao, cupsefazxml from cupom "
                                    "order by cupcod desc limit 1");
    EXPECT_EQ(row[1].toInt(), 2);   // the fiscal operation
    EXPECT_EQ(row[3].toString(), "AUTORIZADO");
    EXPECT_EQ(view.mensText, "F1 p/ próximo cliente");
    EXPECT_EQ(prints, QStringList{"1:consumidor"});
    const QByteArray xml = row[4].toString().toUtf8();
    // Checks the stored nfeProc with external tools against the published procNFe schema, not just
    // the in-process validator.
    checarComFerramentas(xml, QStringLiteral("procNFe_v4.00.xsd"));
    const nfce::XmlDoc doc = nfce::parse(xml);
    const NfeXPath x(doc.get());
    EXPECT_EQ(x.text("/n:nfeProc/n:NFe/n:infNFe/n:ide/n:nNF"), row[2].toString());
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:qCom"), "2.0000");
    EXPECT_EQ(x.text("//n:pag/n:detPag/n:vPag"), "200.00");
}

// The DANFE of the authorised document reaches the receipt printer.
TEST_F(Envio, TheDanfeReachesThePrinter)
{
    // A fresh issuer without the fixture's print hook, so the real DANFE text goes to the printer
    // output that printed() reads.
    pos::EmissorNFCe emissor(*till);
    emissor.autorizador = [this]() -> pos::Autorizador & { return sefaz; };
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    emissor.MeuImprimirNFCe(cup, true);
    const QString papel = printed();
    EXPECT_TRUE(papel.contains(QStringLiteral("DANFE NFC-e"))) << papel.toStdString();
    EXPECT_TRUE(papel.contains(QStringLiteral("135260000000042"))) << papel.toStdString();
    EXPECT_FALSE(papel.contains(QStringLiteral("CONTINGÊNCIA")));
}

// With the preview on, the DANFE is shown first and printed only when the cashier asks.
TEST_F(Envio, ThePreviewShowsTheDanfeBeforePrinting)
{
    // Prompt stub that records each previewed DANFE and the printer width it was laid out for. Its
    // imprimir flag is the cashier's answer to whether printing goes ahead.
    struct Previa : pos::TillPrompts {
        void acesso(pos::AccessKind, const std::function<bool(const QString &, const QString &)> &) override {}
        bool visualizarDanfe(const QString &danfe, const escpos::JobOptions &impressora) override
        {
            textos << danfe;
            colunas << impressora.columns;
            return imprimir;
        }
        QStringList textos;
        QList<int> colunas;
        bool imprimir = false;
    } previa;
    // Restored before the assertions at the end, so later code in the test uses the fixture's
    // prompts again.
    pos::setTillPrompts(&previa);
    dm->nfce.mostraPreview = true;
    pos::EmissorNFCe emissor(*till);
    emissor.autorizador = [this]() -> pos::Autorizador & { return sefaz; };
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    emissor.MeuImprimirNFCe(cup, true);
    EXPECT_EQ(linha()[0].toString(), "AUTORIZADO");
    // The preview was declined, so the authorised document leaves nothing on paper.
    EXPECT_TRUE(printed().isEmpty());

    previa.imprimir = true;
    // Second round: no answer at all, so the same receipt goes to contingency. The row is reset so
    // it is sent again as new.
    sefaz.envios = {semResposta(false)};
    ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO', cupsefazxmlnaoautorizado = null where cupcod = :0", Value(cup));
    emissor.MeuImprimirNFCe(cup, true);
    pos::setTillPrompts(&prompts);
    EXPECT_EQ(printed().count(QStringLiteral("EMITIDA EM CONTINGÊNCIA")), 2) << printed().toStdString();
    // The authorised one, then both contingency copies, each as the printer has it.
    ASSERT_EQ(previa.textos.size(), 3);
    EXPECT_TRUE(previa.textos[0].contains("135260000000042"));
    EXPECT_TRUE(previa.textos[2].contains("EMITIDA EM CONTINGÊNCIA"));
    EXPECT_EQ(previa.colunas, (QList<int>{dm->impressora.columns(), dm->impressora.columns(), dm->impressora.columns()}));
}

// Each case resets the receipt, scripts one send answer and optional query answers, then checks
// status, prints and the stored emission type. For example, code 110 prints the normal document
// once for the customer, then both contingency copies. Codes 539 and 613 end REJEITADO with
// nothing printed and the stored document still tpEmis 1.
TEST_F(Envio, OutcomesTheAuthorityGives)
{
    struct Case {
        const char *name;
        std::deque<ScriptedAuthority::Answer> envios, consultas;
        const char *situacao;
        QStringList prints;
        int tpEmis;
    };
    const std::vector<Case> cases = {
        {"network down", {semResposta(false)}, {}, "CONTINGENCIA", {"9:estabelecimento", "9:consumidor"}, 9},
        {"denied", {protocolo(110, "Uso Denegado")}, {}, "CONTINGENCIA", {"1:consumidor", "9:estabelecimento", "9:consumidor"}, 9},
        {"late", {protocolo(150, "Autorizado o uso da NF-e, concedido fora de prazo")}, {}, "AUTORIZADO", {"1:consumidor"}, 1},
        // No answer after sending: the query finds it authorised; no contingency.
        {"timeout, authorised", {semResposta(true)}, {protocolo(100, "Autorizado o uso da NF-e", 100)}, "AUTORIZADO",
         {"1:consumidor"}, 1},
        {"timeout, unknown", {semResposta(true)}, {semProtocolo(217, "Rejeicao: NF-e nao consta na base de dados da SEFAZ")},
         "CONTINGENCIA", {"9:estabelecimento", "9:consumidor"}, 9},
        // 204 carries no protocol: the query brings it.
        {"duplicate", {semProtocolo(204, "Duplicidade de NF-e")}, {protocolo(100, "Autorizado o uso da NF-e", 100)}, "AUTORIZADO",
         {"1:consumidor"}, 1},
        {"key differs", {protocolo(539, "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [chNFe:35]")}, {}, "REJEITADO",
         {}, 1},
        {"key mismatch", {semProtocolo(613, "Rejeicao: Chave de Acesso difere da existente em BD")}, {}, "REJEITADO", {}, 1},
        {"schema", {semProtocolo(225, "Rejeicao: Falha no Schema XML do lote de NFe")}, {}, "CONTINGENCIA",
         {"9:estabelecimento", "9:consumidor"}, 9},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing the stored XML and send time, not only the status, keeps one case's document
        // from leaking into the next.
        ExecutaQuery("update cupom set cupsefazsituacao = 'NAO ENVIADO', cupsefazxmlnaoautorizado = null, cupsefazxml = null, "
                     "cupsefazhorario = null where cupcod = :0",
                     Value(cup));
        sefaz.envios = k.envios;
        sefaz.consultas = k.consultas;
        prints.clear();
        till->emissorNFCe().MeuImprimirNFCe(cup, true);
        const Value r = linha();
        EXPECT_EQ(r[0].toString(), k.situacao);
        EXPECT_EQ(prints, k.prints);
        EXPECT_EQ(nfce::readStored(r[4].toString().toUtf8()).tpEmis, k.tpEmis);
        // Only a send that got no answer leaves no time from the authority.
        if (QByteArray(k.name) == "network down") {
            EXPECT_EQ(r[6].toString(), "1899-12-30");   // no answer came: the zero date-time
        }
    }
}

// Code 778 sends the receipt to contingency. The authority's item number 2 is turned into that
// product's name and NCM in the stored message.
TEST_F(Envio, NcmRejectionNamesTheProduct)
{
    sefaz.envios = {protocolo(778, "Rejeicao: Informado NCM inexistente [nItem: 2]")};
    view.erroNFCe = true;
    // With the print flag false, nothing is printed even in contingency.
    till->emissorNFCe().MeuImprimirNFCe(cup, false);
    const Value r = linha();
    EXPECT_EQ(r[0].toString(), "CONTINGENCIA");
    EXPECT_EQ(r[3].toString(), "Rejeicao: Informado NCM inexistente [nItem: 2] Prod: PRODUTO 2 NCM: 10063021");
    EXPECT_TRUE(prompts.messages.last().startsWith("--> 15: Rejeicao: Informado NCM inexistente")) << prompts.messages.last().toStdString();
    EXPECT_TRUE(prints.isEmpty());
}

// The print hook throws after authorisation. The status must stay AUTORIZADO, the error reaches
// the operator, and the emptied queue shows no second send was made.
TEST_F(Envio, APrinterFailureNeverUndoesAnAuthorisation)
{
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    till->emissorNFCe().imprimirDanfe = [](const QByteArray &, bool) { throw std::runtime_error("sem papel"); };
    till->emissorNFCe().MeuImprimirNFCe(cup, true);
    EXPECT_EQ(linha()[0].toString(), "AUTORIZADO");
    EXPECT_TRUE(prompts.messages.last().contains("sem papel"));
    EXPECT_TRUE(sefaz.envios.empty());
}

// 104 without a protocol, followed by a query answering 217, leaves the receipt NAO ENVIADO and
// tells the operator to use Protocolar.
TEST_F(Envio, BatchProcessedWithoutAProtocolAsksForProtocolar)
{
    sefaz.envios = {semProtocolo(104, "Lote processado")};
    sefaz.consultas = {semProtocolo(217, "Rejeicao: NF-e nao consta na base de dados da SEFAZ")};
    till->emissorNFCe().MeuImprimirNFCe(cup, true);
    EXPECT_EQ(linha()[0].toString(), "NAO ENVIADO");
    EXPECT_EQ(prompts.messages.last(), "--> 15 já autorizado na Receita. Utilize a opção \"Protocolar\" caso necessário.");
}

// A receipt first goes to contingency through an unanswered send. It is then resent with
// EnviarContigencia under each setting.
TEST_F(Envio, ContingencyResendWhileIdle)
{
    sefaz.envios = {semResposta(false)};
    till->emissorNFCe().MeuImprimirNFCe(cup, true);
    ASSERT_EQ(linha()[0].toString(), "CONTINGENCIA");
    const QString chaveContingencia = linha()[1].toString();
    prints.clear();

    // Off, or on a SAT till: nothing is sent.
    till->emissorNFCe().EnviarContigencia("N");
    // On a SAT till nothing is sent even with "S". The flag is put back at once so the next call
    // sends.
    dm->UsaSat = true;
    till->emissorNFCe().EnviarContigencia("S");
    dm->UsaSat = false;
    // Only the original sale's send reached the authority.
    EXPECT_EQ(sefaz.sentKeys.size(), 1);

    // The stored contingency document goes unchanged; authorised, the row says so; nothing printed.
    sefaz.envios = {protocolo(100, "Autorizado o uso da NF-e")};
    till->emissorNFCe().EnviarContigencia("S");
    // The resend carries the contingency key already stored, not a newly built document.
    EXPECT_EQ(sefaz.sentKeys.last(), chaveContingencia);
    EXPECT_EQ(linha()[0].toString(), "AUTORIZADO");
    EXPECT_TRUE(prints.isEmpty());
    // The resend leaves the till free and its message line empty.
    EXPECT_EQ(till->MeuEstado(), "LIVRE");
    EXPECT_EQ(view.mensText, "");
}

// The normal document was authorised after all, though no answer said so: its contingency
// replacement gets 539, and the original key settles the receipt.
TEST_F(Envio, ContingencyAnswered539RecordsTheNormalDocument)
{
    // The send gets no answer and neither does the query, so the outcome stays unknown and the
    // receipt goes to contingency.
    sefaz.envios = {semResposta(true)};
    sefaz.consultas = {semResposta(false)};
    till->emissorNFCe().MeuImprimirNFCe(cup, true);
    ASSERT_EQ(linha()[0].toString(), "CONTINGENCIA");
    // The normal document the contingency one replaced is kept apart from the stored XML. Its key
    // and digest are what a 539 answer is matched against.
    const QByteArray normal = EncontraValor("select cupsefazxmloriginal from cupom where cupcod = :0", cup).toString().toUtf8();
    const nfce::StoredDocument s = nfce::readStored(normal);
    ASSERT_EQ(s.tpEmis, 1);
    const QString duplicada = QStringLiteral("Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [chNFe: %1]").arg(s.key);
    // Builds a query answer with protocol 100 whose digVal is swapped. Only a digest equal to the
    // normal document's one proves the authority holds this receipt.
    auto comDigest = [](QString digVal) {
        return [digVal, base = protocolo(100, "Autorizado o uso da NF-e", 100)](const QString &key) {
            pos::RespostaSefaz r = base(key);
            r.protocolo->digVal = digVal;
            return r;
        };
    };
    prints.clear();

    struct Case {
        const char *name;
        QString motivo;
        ScriptedAuthority::Answer consulta;
        const char *situacao;
    };
    const std::vector<Case> cases = {
        // The authority holds another digest under that key: not this receipt's document.
        {"other digest", duplicada, comDigest(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=")), "REJEITADO"},
        {"other key", QStringLiteral("Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso [chNFe: 1]"), nullptr,
         "REJEITADO"},
        {"authorised", duplicada, comDigest(s.digestValue), "AUTORIZADO"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from contingency again, since an earlier case may have changed the
        // status.
        ExecutaQuery("update cupom set cupsefazsituacao = 'CONTINGENCIA' where cupcod = :0", Value(cup));
        sefaz.envios = {protocolo(539, k.motivo)};
        sefaz.consultas.clear();
        // "other key" names key 1, not the normal one, so no query is expected and the receipt is
        // rejected outright.
        if (k.consulta)
            sefaz.consultas = {k.consulta};
        sefaz.queriedKeys.clear();
        till->emissorNFCe().EnviarContigencia("S");
        EXPECT_EQ(sefaz.queriedKeys, k.consulta ? QStringList{s.key} : QStringList{});
        EXPECT_EQ(linha()[0].toString(), k.situacao);
    }
    // Left by the last case: the receipt now records the normal key, its digest and a tpEmis 1
    // nfeProc. The normal XML is also kept as the unauthorised copy.
    const Value r = linha();
    EXPECT_EQ(r[1].toString(), s.key);
    EXPECT_EQ(r[5].toString(), s.digestValue);
    const nfce::XmlDoc proc = nfce::parse(r[4].toString().toUtf8());
    EXPECT_NO_THROW(nfce::validate(proc.get(), nfce::Schema::ProcNFe));
    EXPECT_EQ(NfeXPath(proc.get()).text("/n:nfeProc/n:NFe/n:infNFe/n:ide/n:tpEmis"), "1");
    EXPECT_EQ(EncontraValor("select cupsefazxmlnaoautorizado from cupom where cupcod = :0", cup).toString().toUtf8(), normal);
    EXPECT_TRUE(prints.isEmpty());   // its contingency copies were printed at the sale
}

// The start marker is found regardless of case, since it is lower case here and capitalised in the
// text. The text is consumed up to the end marker, leaving "] fim". A missing marker gives "".
TEST(GetValor, TakesThePartBetweenTheMarkers)
{
    QString t = QStringLiteral("Erro: Rejeicao: Informado NCM inexistente [nItem: 12] fim");
    EXPECT_EQ(pos::getValor(t, QStringLiteral("rejeicao: informado ncm inexistente [nitem: "), QStringLiteral("]")), "12");
    EXPECT_EQ(t, "] fim");
    QString sem = QStringLiteral("nada aqui");
    EXPECT_EQ(pos::getValor(sem, QStringLiteral("[nItem: "), QStringLiteral("]")), "");
}

} // namespace
