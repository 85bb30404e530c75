// The DANFE NFC-e of signed documents: what it says, and that the printer layer takes it as
// it is (each line within the paper, one QR code of the document's text, one cut).

#include "platform/escpos/decoder.h"
#include "platform/escpos/posprinter.h"
#include "platform/escpos/qr.h"
#include "platform/escpos/render.h"
#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/danfe.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/xmldoc.h"
#include "tests/support/paper.h"
#include "tests/support/testcert.h"

#include <QGuiApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::nfce;
using corvane::test::Paper;
using corvane::test::print;

namespace {

Currency c(const char *text)
{
    // The text must parse: the optional is dereferenced without a check.
    return *Currency::parse(QString::fromLatin1(text));
}

// NCM, CFOP and CST are fixed, so only the printed fields of a line differ between items. The unit
// price is a double, while quantity and total go through Currency.
Det item(const char *code, const char16_t *name, const char *unit, const char *qty, double price, const char *total)
{
    Det d;
    d.cProd = QString::fromLatin1(code);
    d.xProd = QString::fromUtf16(name);
    d.NCM = QStringLiteral("10063021");
    d.CFOP = QStringLiteral("5102");
    d.uCom = QString::fromLatin1(unit);
    d.qCom = c(qty);
    d.vUnCom = price;
    d.vProd = c(total);
    d.icms.CST = QStringLiteral("40");
    return d;
}

// card marks a payment made by card. Only the 03 payment in sale() sets it.
Payment payment(const char *tPag, const char *vPag, bool card = false)
{
    Payment p;
    p.tPag = QString::fromLatin1(tPag);
    p.vPag = c(vPag);
    p.card = card;
    return p;
}

// Three lines (a whole quantity, a weight with four decimals and a discount, thousands at a price
// with three decimals), two payments with change, a consumer by CPF and name.
Document sale()
{
    Document d;
    d.ide.cUF = 35;
    d.ide.cNF = documentCode(77, 15);
    d.ide.natOp = QStringLiteral("VENDA CONSUMIDOR NFC-E");
    d.ide.serie = 1;
    d.ide.nNF = 15;
    // Issued at UTC-3. The receipt prints 10:30:05 as given, not converted.
    d.ide.dhEmi = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5), QTimeZone(-3 * 3600));
    d.ide.cMunFG = 3550308;
    d.ide.tpAmb = 1;
    d.ide.verProc = QStringLiteral("0.1");
    d.emitter.CNPJ = QStringLiteral("34712658000148");
    d.emitter.xNome = QStringLiteral("MERCEARIA SANTA LUZIA LTDA");
    d.emitter.ender = {QStringLiteral("RUA DOS PINHEIROS"), QStringLiteral("870"), QString(), QStringLiteral("PINHEIROS"),
                       3550308, QStringLiteral("SAO PAULO"), QStringLiteral("SP"), QStringLiteral("05422001"), QString()};
    d.emitter.IE = QStringLiteral("147258361029");
    d.det.push_back(item("1", u"ARROZ 5KG", "UN", "2", 10.5, "21"));
    d.det.push_back(item("48", u"FEIJÃO CARIOCA", "KG", "1.2345", 8.99, "11.10"));
    d.det.back().vDesc = c("0.10");
    d.det.push_back(item("7", u"PREGO 10MM", "UN", "1500", 0.125, "187.50"));
    // Worked totals: 21.00 + 11.10 + 187.50 = 219.60, less the 0.10 discount on the second line
    // gives 219.50. Payments of 200.00 + 22.50 = 222.50 leave the 3.00 change.
    d.total.vProd = c("219.60");
    d.total.vDesc = c("0.10");
    d.total.vNF = c("219.50");
    d.pag = {payment("01", "200"), payment("03", "22.50", true)};
    d.vTroco = c("3");
    d.dest = Dest{QStringLiteral("123.456.789-09"), QStringLiteral("MARIA DA SILVA"), std::nullopt};
    // The pieces are separated by CRLF, with one empty piece, which the receipt must drop.
    d.infCpl = QStringLiteral("PDV: 001 Op: 1\r\nVal aprox Trib R$ 1,00\r\n\r\nFonte: IBPT");
    return d;
}

const Certificate &certificate()
{
    // Made once on first call and shared by every test. Its CNPJ is the emitter's in sale().
    static const Certificate cert = [] {
        test::TestCertOptions o;
        o.cnpj = QStringLiteral("34712658000148");
        const test::TestCert t = test::makeTestCert(o);
        return Certificate::fromPkcs12(t.pkcs12, t.password);
    }();
    return cert;
}

// Signs with a fixed CSC and id. qrVersion 200 is the default; one case below uses 300.
IssuedDocument issued(const Document &d, int qrVersion = 200)
{
    IssueSettings s;
    s.certificate = &certificate();
    s.idCSC = QStringLiteral("000001");
    s.csc = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123");
    s.qrVersion = qrVersion;
    return issue(d, s);
}

// The signed NFe in an nfeProc with the authority's answer for `chNFe`.
QByteArray withProtocol(const IssuedDocument &doc, const QString &chNFe, const char *cStat)
{
    // Drops the NFe's XML declaration, so the nfeProc's declaration is the only one in the result.
    QByteArray nfe = doc.xml;
    nfe.remove(0, nfe.indexOf("?>") + 2);
    // digVal copies the document's own digest. chNFe and cStat are passed in, so a test can give a
    // protocol of another key or a cStat other than 100.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
           nfe + "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFCE_PL_009_V400</verAplic><chNFe>" +
           chNFe.toLatin1() + "</chNFe><dhRecbto>2026-12-14T10:30:09-03:00</dhRecbto><nProt>135260001234567</nProt><digVal>" +
           doc.digestValue.toLatin1() + "</digVal><cStat>" + cStat +
           "</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

// Splits into groups of four joined by single spaces. A 44-character key becomes 11 groups, 54
// characters in all.
QString grouped(const QString &key)
{
    QStringList g;
    for (qsizetype i = 0; i < key.size(); i += 4)
        g.append(key.mid(i, 4));
    return g.join(QLatin1Char(' '));
}

TEST(Danfe, AuthorisedSaleOn80mm)
{
    const IssuedDocument doc = issued(sale());
    DanfeOptions o;
    o.software = QStringLiteral("CorvanePDV 0.1");
    const QString text = danfeText(withProtocol(doc, doc.key, "100"), o);
    // 48 columns is the 80 mm paper. print() also checks that each line fits the width.
    const Paper p = print(text, 48);

    for (const char16_t *line : {
             u"MERCEARIA SANTA LUZIA LTDA",
             u"CNPJ: 34.712.658/0001-48 IE: 147258361029",
             u"RUA DOS PINHEIROS, 870, PINHEIROS, SAO PAULO, SP",
             u"DANFE NFC-e - Documento Auxiliar",
             u"da Nota Fiscal de Consumidor Eletrônica",
             u"001 1 ARROZ 5KG",
             u"2 UN x 10,50 21,00",
             u"002 48 FEIJÃO CARIOCA",
             u"1,2345 KG x 8,99 11,10",
             u"Desconto -0,10",
             u"003 7 PREGO 10MM",
             u"1.500 UN x 0,125 187,50",
             u"Qtde. total de itens 3",
             u"Valor total R$ 219,60",
             u"Desconto R$ 0,10",
             u"Valor a Pagar R$ 219,50",
             u"FORMA DE PAGAMENTO VALOR PAGO R$",
             u"Dinheiro 200,00",
             u"Cartão de Crédito 22,50",
             u"Troco R$ 3,00",
             u"Consulte pela Chave de Acesso em",
             u"https://www.nfce.fazenda.sp.gov.br/consulta",
             u"CONSUMIDOR - CPF 123.456.789-09 - MARIA DA SILVA",
             u"NFC-e nº 000.000.015 Série 001",
             u"14/12/2026 10:30:05",
             u"Protocolo de autorização: 135260001234567",
             u"Data de autorização: 14/12/2026 10:30:09",
             u"CorvanePDV 0.1",
         }) {
        EXPECT_TRUE(p.lines.contains(QString::fromUtf16(line))) << QString::fromUtf16(line).toStdString();
    }
    // The key in groups of four on one line; the additional text piece by piece, the empty one left out.
    EXPECT_TRUE(p.lines.contains(grouped(doc.key)));
    const qsizetype pdv = p.lines.indexOf(QStringLiteral("PDV: 001 Op: 1"));
    ASSERT_GE(pdv, 0);
    EXPECT_EQ(p.lines.mid(pdv, 3), QStringList({QStringLiteral("PDV: 001 Op: 1"), QStringLiteral("Val aprox Trib R$ 1,00"),
                                                 QStringLiteral("Fonte: IBPT")}));
    // An authorised production sale shows no homologation or contingency notice, no pending or
    // copy label, and no surcharge line.
    for (const char16_t *absent : {u"HOMOLOGAÇÃO", u"CONTINGÊNCIA", u"Pendente", u"Via ", u"Acréscimo"})
        EXPECT_FALSE(p.flat.contains(QString::fromUtf16(absent))) << QString::fromUtf16(absent).toStdString();

    // Exactly one QR code is printed, and it holds the document's QR text byte for byte.
    EXPECT_EQ(p.qrs, QList<QByteArray>{doc.qrCode.toUtf8()});
    EXPECT_EQ(p.fullCuts, 1);
    // The job ends with an event, as the single full cut counted above.
    EXPECT_TRUE(std::holds_alternative<escpos::Event>(p.doc.elements.last()));
    // The order of the sections.
    const auto at = [&](const char16_t *s) { return p.lines.indexOf(QString::fromUtf16(s)); };
    EXPECT_LT(at(u"MERCEARIA SANTA LUZIA LTDA"), at(u"001 1 ARROZ 5KG"));
    EXPECT_LT(at(u"003 7 PREGO 10MM"), at(u"Valor a Pagar R$ 219,50"));
    EXPECT_LT(at(u"Troco R$ 3,00"), at(u"Consulte pela Chave de Acesso em"));
    EXPECT_LT(at(u"Consulte pela Chave de Acesso em"), at(u"CONSUMIDOR - CPF 123.456.789-09 - MARIA DA SILVA"));
    EXPECT_LT(at(u"CONSUMIDOR - CPF 123.456.789-09 - MARIA DA SILVA"), at(u"Protocolo de autorização: 135260001234567"));
    EXPECT_LT(at(u"Data de autorização: 14/12/2026 10:30:09"), pdv);
}

TEST(Danfe, EnvironmentEmissionConsumerAndProtocol)
{
    enum class Protocol { None, Authorised, OtherKey, Denied };
    struct Case {
        const char *name;
        int columns, tpAmb, tpEmis, qrVersion;
        std::optional<Dest> dest;
        bool consumerCopy;
        Protocol protocol;
        int utcOffsetHours;
        std::vector<const char16_t *> present, absent;
    };
    const Dest cnpj{QStringLiteral("01.027.058/0001-91"), QString(), std::nullopt};
    const Case cases[] = {
        {"homologation, offline, no consumer, 58 mm",
         32,
         2,
         9,
         200,
         std::nullopt,
         true,
         Protocol::None,
         -4,
         {u"EMITIDA EM CONTINGÊNCIA", u"Pendente de autorização", u"Via consumidor", u"CONSUMIDOR NÃO IDENTIFICADO",
          u"NFC-e nº 000.000.015 Série 001 14/12/2026 10:30:05"},
         {u"Protocolo", u"Via estabelecimento", u"CONSUMIDOR -"}},
        {"offline, authorised since, the shop's copy, a company",
         48,
         1,
         9,
         200,
         cnpj,
         false,
         Protocol::Authorised,
         -3,
         {u"EMITIDA EM CONTINGÊNCIA", u"Via estabelecimento", u"CONSUMIDOR - CNPJ 01.027.058/0001-91",
          u"Protocolo de autorização: 135260001234567"},
         {u"Pendente", u"Via consumidor", u"HOMOLOGAÇÃO", u"NÃO IDENTIFICADO"}},
        {"a protocol of another key", 48, 1, 1, 200, cnpj, true, Protocol::OtherKey, -3, {}, {u"Protocolo", u"Via "}},
        {"a denied document", 48, 1, 1, 200, cnpj, true, Protocol::Denied, -3, {}, {u"Protocolo", u"autorização"}},
        // The longest QR code (3.00 offline, with its signature) on the narrowest paper.
        {"QR 3.00 offline, 58 mm", 32, 1, 9, 300, cnpj, true, Protocol::None, -3, {u"Pendente de autorização"}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Document d = sale();
        d.ide.tpAmb = k.tpAmb;
        d.ide.tpEmis = k.tpEmis;
        d.ide.dhEmi = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5), QTimeZone(k.utcOffsetHours * 3600));
        // Offline emission, type 9, needs the contingency time and a justification before issue.
        if (k.tpEmis == 9) {
            d.ide.dhCont = d.ide.dhEmi;
            d.ide.xJust = QStringLiteral("EMISSOR SEM INTERNET");
        }
        d.dest = k.dest;
        const IssuedDocument doc = issued(d, k.qrVersion);
        QByteArray xml = doc.xml;
        if (k.protocol != Protocol::None) {
            // Swaps only the check digit between 0 and 1, so the protocol's key differs from the
            // document's in its last character alone.
            QString other = doc.key.left(43) + QLatin1Char(doc.key.endsWith(QLatin1Char('0')) ? '1' : '0');
            xml = withProtocol(doc, k.protocol == Protocol::OtherKey ? other : doc.key,
                               k.protocol == Protocol::Denied ? "302" : "100");
        }
        DanfeOptions o;
        o.columns = k.columns;
        o.consumerCopy = k.consumerCopy;
        // The paper width is set both in the DANFE options and in the printer, so any line built
        // wider than the width is caught.
        const Paper p = print(danfeText(xml, o), k.columns);

        // The key reads whole (on one condensed line or on several).
        EXPECT_TRUE(p.flat.contains(grouped(doc.key))) << p.flat.toStdString();
        EXPECT_TRUE(p.reads(k.tpAmb == 2 ? QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/consulta")
                                         : QStringLiteral("https://www.nfce.fazenda.sp.gov.br/consulta")));
        const QString homologation = QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
        // In homologation the notice appears twice, before the items header and after the
        // additional text, as the next two checks place it.
        EXPECT_EQ(p.flat.count(homologation), k.tpAmb == 2 ? 2 : 0);
        if (k.tpAmb == 2) {
            EXPECT_LT(p.flat.indexOf(homologation), p.flat.indexOf(QStringLiteral("Qtde UN x Vl Unit")));
            EXPECT_GT(p.flat.lastIndexOf(homologation), p.flat.indexOf(QStringLiteral("Fonte: IBPT")));
        }
        for (const char16_t *s : k.present)
            EXPECT_TRUE(p.flat.contains(QString::fromUtf16(s))) << QString::fromUtf16(s).toStdString();
        for (const char16_t *s : k.absent)
            EXPECT_FALSE(p.flat.contains(QString::fromUtf16(s))) << QString::fromUtf16(s).toStdString();
        EXPECT_EQ(p.qrs, QList<QByteArray>{doc.qrCode.toUtf8()});
        EXPECT_EQ(p.fullCuts, 1);
    }
}

// Texts of the document that spell printer tags print as text: no cut, style, alignment or QR
// code of theirs reaches the printer.
TEST(Danfe, TextsOfTheDocumentCannotFormTags)
{
    // Every text field of the document holds printer-tag markup.
    Document d = sale();
    d.emitter.xNome = QStringLiteral("LOJA </ad></e>GRANDE");
    d.det[0].xProd = QStringLiteral("<corte_total></corte_total>");
    d.det[1].xProd = QStringLiteral("</corte_parcial><n>FEIJAO");
    d.dest->xNome = QStringLiteral("<qrcode>http://x</qrcode>");
    d.infCpl = QStringLiteral("</linha_dupla>|<qrcode_largura>9</qrcode_largura><c>fim");
    const IssuedDocument doc = issued(d);
    for (const int columns : {48, 32}) {
        DanfeOptions o;
        o.columns = columns;
        const Paper p = print(danfeText(doc.xml, o), columns);
        EXPECT_EQ(p.fullCuts, 1);
        EXPECT_EQ(p.partialCuts, 0);
        EXPECT_EQ(p.qrs, QList<QByteArray>{doc.qrCode.toUtf8()});
        for (const escpos::Element &e : p.doc.elements) {
            if (const auto *qr = std::get_if<escpos::PrintedQr>(&e)) {
                // QR module size is 4 at 48 columns or more and 3 below.
                EXPECT_EQ(qr->module, columns >= 48 ? 4 : 3);
            }
            if (const auto *line = std::get_if<escpos::PrintedLine>(&e)) {
                for (const escpos::Run &r : line->runs) {
                    EXPECT_FALSE(r.style.doubleWidth) << r.text.toStdString();
                    if (r.text.contains(QLatin1String("FEIJAO")) || r.text.contains(QLatin1String("fim"))) {
                        // Text that follows an injected tag keeps the default style.
                        EXPECT_TRUE(r.style == escpos::Style{}) << r.text.toStdString();
                    }
                }
            }
        }
        // The angle brackets of the document's texts print as « and », so the tags read as plain
        // text.
        for (const char16_t *s : {u"LOJA «/ad»«/e»GRANDE", u"«corte_total»«/corte_total»", u"«/corte_parcial»«n»FEIJAO",
                                  u"CONSUMIDOR - CPF 123.456.789-09 - «qrcode»http://x«/qrcode»", u"«/linha_dupla»",
                                  u"«qrcode_largura»9«/qrcode_largura»«c»fim"})
            EXPECT_TRUE(p.reads(QString::fromUtf16(s))) << QString::fromUtf16(s).toStdString() << " in " << p.flat.toStdString();
        EXPECT_FALSE(p.flat.contains(QStringLiteral("=====")));
    }
}

TEST(Danfe, LongTextsWrapWithinThePaper)
{
    // Long emitter name, street, product name, product code and additional text at three paper
    // widths.
    Document d = sale();
    d.emitter.xNome = QStringLiteral("COMERCIO DE GENEROS ALIMENTICIOS E PRODUTOS DE LIMPEZA IRMAO");
    d.emitter.ender.xLgr = QStringLiteral("AVENIDA PRESIDENTE JUSCELINO KUBITSCHEK DE OLIVEIRA");
    const QString longName = QStringLiteral("BISCOITO RECHEADO SABOR CHOCOLATE COM AVELA PACOTE "
                                            "EMBALAGEM ECONOMICA 12X140G CODIGOINTERNODOFORNECEDOR0123456789ABCDEF");
    d.det[0].xProd = longName;
    d.det[0].cProd = QStringLiteral("78912340001560000001");
    d.infCpl = QStringLiteral("Trib aprox R$ 10,00 Federal e R$ 5,00 Estadual conforme a Lei 12.741/2012 Fonte: IBPT "
                              "chave 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const IssuedDocument doc = issued(d);
    for (const int columns : {48, 40, 32}) {
        SCOPED_TRACE(columns);
        DanfeOptions o;
        o.columns = columns;
        o.software = QStringLiteral("CorvanePDV - automação comercial para supermercados e lojas");
        const Paper p = print(danfeText(withProtocol(doc, doc.key, "100"), o), columns);
        // Widths are checked by print(); every character is still there, in its order.
        for (const QString &s : {d.emitter.xNome, d.emitter.ender.xLgr, QStringLiteral("001 78912340001560000001 ") + longName,
                                 d.infCpl, o.software})
            EXPECT_TRUE(p.reads(s)) << s.toStdString();
        EXPECT_TRUE(p.flat.contains(grouped(doc.key)));
        EXPECT_EQ(p.qrs.size(), 1);
    }
}

TEST(Danfe, RefusesWhatIsNoNfce)
{
    // Not XML, an empty NFe, an nfeProc with only a protocol, and a bare infNFe: each must throw
    // DocumentError under the default options.
    for (const QByteArray &xml : {QByteArray("not xml"), QByteArray("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>"),
                                  QByteArray("<nfeProc><protNFe/></nfeProc>"), QByteArray("<infNFe Id=\"NFe1\"/>")})
        EXPECT_THROW(danfeText(xml), DocumentError) << xml.toStdString();
}

// The till's on-screen picture of the receipt: the same job, drawn.
TEST(Danfe, PictureOfTheReceipt)
{
    // Must be set before QGuiApplication is built, so the test can run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "test_nfce";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    const IssuedDocument doc = issued(sale());
    for (const int columns : {48, 32}) {
        DanfeOptions o;
        o.columns = columns;
        escpos::JobOptions job;
        job.columns = columns;
        const escpos::Rendering r = escpos::renderText(danfeText(doc.xml, o), job);
        EXPECT_FALSE(r.truncated);
        // 12 pixels per column plus 48: 624 pixels at 48 columns, 432 at 32.
        EXPECT_EQ(r.image.width(), columns * 12 + 48);
        ASSERT_EQ(r.qrs.size(), 1);
        // The QR code's rectangle lies wholly inside the image.
        EXPECT_TRUE(r.image.rect().contains(r.qrs[0]));
        EXPECT_EQ(r.image.pixelColor(r.qrs[0].topLeft()), QColor(Qt::black)); // a finder pattern's corner
    }
}

} // namespace
