// The NFC-e document: what the writer demands over the values as given and the codes it
// refuses; the issuer's signature, QR code and schema check.

#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/signature.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/xmlwriter.h"
#include "tests/support/nfcexml.h"
#include "tests/support/testcert.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::nfce;
using corvane::test::NfeXPath;

namespace {

// Dereferences the optional from Currency::parse without a check, so every literal passed here
// must be one the parser accepts, such as "21" or "0.50".
Currency c(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Builds a payment from Latin-1 literals; the card flag, card CNPJ and authorisation code stay at
// their defaults, so callers set them afterwards.
Payment payment(const char *tPag, const char *xPag, const char *vPag)
{
    Payment p;
    p.tPag = QString::fromLatin1(tPag);
    p.xPag = QString::fromLatin1(xPag);
    p.vPag = c(vPag);
    return p;
}

// Baseline sale that every test copies and alters: one item of 2 units at 10.50, so vProd 21, ICMS
// at 18% on a base of 21 giving 3.78, and one cash payment of 21, with the totals repeating the
// item's values so the document adds up.
Document sample()
{
    Document d;
    d.ide.cUF = 35;
    // nNF 15 is passed as the second argument, matching nNF below, so documentCode can step away
    // from codes it refuses for this number, such as one equal to nNF.
    d.ide.cNF = documentCode(77, 15);
    d.ide.natOp = QStringLiteral("VENDA CONSUMIDOR NFC-E");
    d.ide.serie = 1;
    d.ide.nNF = 15;
    // A fixed UTC-3 offset, which the writer renders as -03:00 in dhEmi.
    d.ide.dhEmi = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 5), QTimeZone(-3 * 3600));
    d.ide.cMunFG = 3550308;
    d.ide.tpAmb = 1;
    d.ide.verProc = QStringLiteral("22.05.12.2");
    // Punctuated on purpose: the writer keeps only digits, as the CNPJ, IE, CEP and fone checks
    // show, and the CEP "5422001" comes out padded to "05422001".
    d.emitter.CNPJ = QStringLiteral("34.712.658/0001-48");
    d.emitter.xNome = QStringLiteral("MERCEARIA SANTA LUZIA LTDA");
    d.emitter.ender = {QStringLiteral("RUA DOS PINHEIROS"), QStringLiteral("870"), QString(), QStringLiteral("PINHEIROS"),
                       3550308, QStringLiteral("SAO PAULO"), QStringLiteral("SP"), QStringLiteral("5422001"),
                       QStringLiteral("(11) 3815-7420")};
    d.emitter.IE = QStringLiteral("147.258.361.029");
    // Set so the test can show that IEST is left out of the written emit group.
    d.emitter.IEST = QStringLiteral("123");
    d.emitter.CRT = 3;
    Det det;
    det.cProd = QStringLiteral("1");
    det.xProd = QStringLiteral("ARROZ 5KG");
    det.NCM = QStringLiteral("10063021");
    det.CFOP = QStringLiteral("5102");
    det.uCom = QStringLiteral("UN");
    det.qCom = c("2");
    // A plain double, unlike the Currency fields; it is written with two decimals as "10.50".
    det.vUnCom = 10.5;
    det.vProd = c("21");
    det.icms.CST = QStringLiteral("00");
    det.icms.vBC = c("21");
    det.icms.pICMS = c("18");
    det.icms.vICMS = c("3.78");
    d.det.push_back(det);
    d.total.vBC = c("21");
    d.total.vICMS = c("3.78");
    d.total.vProd = c("21");
    d.total.vNF = c("21");
    d.pag.push_back(payment("01", "DINHEIRO", "21"));
    return d;
}

// Adds a second item with a bar code and a discount, a buyer known by CPF and two more payments to
// the sample, then checks formatting, omissions and defaults in the written XML.
TEST(NFeWriter, WritesWhatTheLayoutDemands)
{
    Document d = sample();
    // Each CRLF pair becomes a single '|', and the trailing empty lines are kept as "||" rather
    // than trimmed.
    d.infCpl = QStringLiteral("PDV: 001 Op: 1\r\nFonte: IBPT\r\n\r\n");
    // A blank EXTIPI counts as absent: no EXTIPI element is written.
    d.det[0].EXTIPI = QStringLiteral("  ");
    Det second = d.det[0];
    second.cEAN = QStringLiteral("7891234000156");
    second.vDesc = c("0.50");
    d.det.push_back(second);
    // A punctuated CPF with no name; the writer strips the punctuation and sets indIEDest to 9.
    d.dest = Dest{QStringLiteral("123.456.789-09"), QString(), std::nullopt};
    d.pag.push_back(payment("99", "CONVENIO", "10"));
    Payment card = payment("03", "CARTAO CRED", "5");
    card.card = true;
    card.CNPJ = QStringLiteral("01.027.058/0001-91");
    card.cAut = QStringLiteral("123456");
    d.pag.push_back(card);
    const WrittenNFe w = writeNFe(d);
    const NfeXPath x(w.doc.get());

    // The 44-digit key follows the NF-e key layout, with cNF as digits 35 to 42 counted from zero
    // and cDV as the last digit, so both are checked against the key itself.
    EXPECT_EQ(x.text("//n:infNFe/@Id"), QStringLiteral("NFe") + w.key);
    EXPECT_EQ(x.text("//n:ide/n:cDV"), w.key.right(1));
    EXPECT_EQ(x.text("//n:ide/n:cNF"), w.key.mid(35, 8));
    EXPECT_EQ(x.text("//n:ide/n:dhEmi"), "2026-12-14T10:30:05-03:00");
    // None of these three elements is written for a normal, non-contingency emission.
    EXPECT_EQ(x.count("//n:ide/n:indPag") + x.count("//n:ide/n:dhSaiEnt") + x.count("//n:ide/n:dhCont"), 0);
    EXPECT_EQ(x.text("//n:emit/n:CNPJ"), "34712658000148");
    EXPECT_EQ(x.text("//n:emit/n:IE"), "147258361029");
    EXPECT_EQ(x.text("//n:enderEmit/n:CEP"), "05422001");
    EXPECT_EQ(x.text("//n:enderEmit/n:fone"), "1138157420");
    EXPECT_EQ(x.count("//n:IEST") + x.count("//n:EXTIPI") + x.count("//n:xCpl") + x.count("//n:ISUF"), 0);
    EXPECT_EQ(x.text("//n:dest/n:CPF"), "12345678909");
    EXPECT_EQ(x.text("//n:dest/n:indIEDest"), "9");
    // No bar code: "SEM GTIN" in both; zero discount, freight and insurance left out.
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:cEAN"), "SEM GTIN");
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:cEANTrib"), "SEM GTIN");
    // With only cEAN set, the same code also appears as cEANTrib.
    EXPECT_EQ(x.text("//n:det[2]/n:prod/n:cEANTrib"), "7891234000156");
    EXPECT_EQ(x.count("//n:det[1]/n:prod/n:vDesc") + x.count("//n:prod/n:vFrete") + x.count("//n:prod/n:vSeg"), 0);
    EXPECT_EQ(x.text("//n:det[2]/n:prod/n:vDesc"), "0.50");
    // nItem numbers items from 1 in document order.
    EXPECT_EQ(x.text("//n:det[2]/@nItem"), "2");
    // Quantity takes four decimals, while the unit value and the rate take two.
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:qCom"), "2.0000");
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:vUnCom"), "10.50");
    EXPECT_EQ(x.text("//n:det[1]//n:ICMS00/n:pICMS"), "18.00");
    // The sample sets no PIS code, yet CST 01 comes out under PISAliq.
    EXPECT_EQ(x.text("//n:det[1]//n:PIS/n:PISAliq/n:CST"), "01");
    EXPECT_EQ(x.text("//n:detPag[2]/n:xPag"), "CONVENIO");
    // A description is written for the code 99 payment but not for the cash one.
    EXPECT_EQ(x.count("//n:detPag[1]/n:xPag"), 0);
    EXPECT_EQ(x.text("//n:detPag[3]/n:card/n:CNPJ"), "01027058000191");
    // Only what was set on the card goes out: no brand was given, so there is no tBand.
    EXPECT_EQ(x.count("//n:detPag[3]/n:card/n:tBand"), 0);
    EXPECT_EQ(x.count("//n:vTroco"), 0);
    EXPECT_EQ(x.text("//n:infCpl"), "PDV: 001 Op: 1|Fonte: IBPT||");
}

// For each tax regime and code, exactly one ICMS group is written, and PIS and COFINS get the same
// kind of group.
TEST(NFeWriter, TaxGroupsByRegimeAndCode)
{
    struct Case {
        int crt;
        const char *cst, *csosn, *pisCst, *icmsGroup, *pisGroup;
    };
    // Under CRT 3 the CST picks the group, with 40 and 41 sharing ICMS40; under CRT 1 or 4 the
    // CSOSN decides and the CST is ignored, which is why CST 45, refused under CRT 3, passes with
    // CSOSN 102.
    for (const Case &k : {Case{3, "00", "", "01", "ICMS00", "PISAliq"}, Case{3, "10", "", "02", "ICMS10", "PISAliq"},
                          Case{3, "20", "", "04", "ICMS20", "PISNT"}, Case{3, "30", "", "49", "ICMS30", "PISOutr"},
                          Case{3, "40", "", "99", "ICMS40", "PISOutr"}, Case{3, "41", "", "06", "ICMS40", "PISNT"},
                          Case{3, "60", "", "03", "ICMS60", "PISQtde"}, Case{1, "45", "102", "01", "ICMSSN102", "PISAliq"},
                          Case{1, "00", "101", "01", "ICMSSN101", "PISAliq"}, Case{1, "00", "500", "01", "ICMSSN500", "PISAliq"},
                          Case{1, "00", "900", "01", "ICMSSN900", "PISAliq"}, Case{4, "00", "202", "01", "ICMSSN202", "PISAliq"}}) {
        SCOPED_TRACE(QStringLiteral("CRT %1 CST %2 CSOSN %3").arg(k.crt).arg(k.cst, k.csosn).toStdString());
        Document d = sample();
        d.emitter.CRT = k.crt;
        d.det[0].icms.CST = QString::fromLatin1(k.cst);
        d.det[0].icms.CSOSN = QString::fromLatin1(k.csosn);
        // PIS and COFINS get the same CST, so one expected group name serves both.
        d.det[0].pis.CST = d.det[0].cofins.CST = QString::fromLatin1(k.pisCst);
        const WrittenNFe w = writeNFe(d);
        const NfeXPath x(w.doc.get());
        // NfeXPath takes a C string, hence the round trip through QString and Latin-1.
        EXPECT_EQ(x.count((QStringLiteral("//n:ICMS/n:") + QLatin1String(k.icmsGroup)).toLatin1().constData()), 1);
        // Guards against a second ICMS group written beside the expected one.
        EXPECT_EQ(x.count("//n:ICMS/*"), 1);
        EXPECT_EQ(x.count((QStringLiteral("//n:PIS/n:") + QLatin1String(k.pisGroup)).toLatin1().constData()), 1);
        // Drops the leading "PIS" from the group name, so "PISAliq" is looked up as "COFINSAliq".
        EXPECT_EQ(x.count((QStringLiteral("//n:COFINS/n:COFINS") + QLatin1String(k.pisGroup).mid(3)).toLatin1().constData()), 1);
    }
}

// Each bad code sits on the second item only, and the error must start with "Item 2:", so the
// writer names the refused item by its position counted from 1.
TEST(NFeWriter, RefusesCodesTheLayoutHasNoGroupFor)
{
    struct Case {
        int crt;
        const char *cst, *csosn, *pisCst, *message;
    };
    for (const Case &k : {Case{3, "45", "", "01", "CST 45"}, Case{3, "50", "", "01", "CST 50"}, Case{3, "51", "", "01", "CST 51"},
                          Case{3, "70", "", "01", "CST 70"}, Case{1, "00", "", "01", "CSOSN \"\""},
                          Case{3, "00", "", "10", "CST 10 do PIS"}}) {
        SCOPED_TRACE(k.message);
        Document d = sample();
        // CSOSN 102 makes the first item valid under both regimes before it is copied, so only
        // item 2 can be refused.
        d.det[0].icms.CSOSN = QStringLiteral("102");
        d.det.push_back(d.det[0]);
        d.emitter.CRT = k.crt;
        d.det[1].icms.CST = QString::fromLatin1(k.cst);
        d.det[1].icms.CSOSN = QString::fromLatin1(k.csosn);
        d.det[1].pis.CST = QString::fromLatin1(k.pisCst);
        // writeNFe must throw DocumentError; any other exception escapes and fails the test.
        try {
            writeNFe(d);
            ADD_FAILURE() << "written";
        } catch (const DocumentError &e) {
            const QString m = QString::fromUtf8(e.what());
            EXPECT_TRUE(m.startsWith(QStringLiteral("Item 2:"))) << e.what();
            EXPECT_TRUE(m.contains(QLatin1String(k.message))) << e.what();
        }
    }
}

// In homologation (tpAmb 2) only the first item's name and the buyer's name are replaced by fixed
// notices; contingency type 9 shows in the key and brings dhCont and xJust into ide.
TEST(NFeWriter, HomologationTextsAndContingency)
{
    Document d = sample();
    d.ide.tpAmb = 2;
    d.ide.tpEmis = 9;
    d.ide.dhCont = d.ide.dhEmi;
    d.ide.xJust = QStringLiteral("EMISSOR SEM INTERNET");
    d.det.push_back(d.det[0]);
    // Fourteen digits go out as CNPJ.
    d.dest = Dest{QStringLiteral("34712658000148"), QStringLiteral("CLIENTE"), std::nullopt};
    const WrittenNFe w = writeNFe(d);
    const NfeXPath x(w.doc.get());
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:xProd"), "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(x.text("//n:det[2]/n:prod/n:xProd"), "ARROZ 5KG");
    EXPECT_EQ(x.text("//n:dest/n:xNome"), "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(x.text("//n:dest/n:CNPJ"), "34712658000148");
    EXPECT_EQ(x.text("//n:ide/n:tpEmis"), "9");
    // tpEmis is key digit 34 counted from zero, just before cNF.
    EXPECT_EQ(w.key.mid(34, 1), "9");
    EXPECT_EQ(x.text("//n:ide/n:dhCont"), "2026-12-14T10:30:05-03:00");
    EXPECT_EQ(x.text("//n:ide/n:xJust"), "EMISSOR SEM INTERNET");
}

// layoutText trims the edges, turns tabs into spaces, maps typographic quotes, dashes and the
// ellipsis to ASCII, keeps accented Latin letters, turns Ź into Z, drops Ł and emoji, and cuts to
// max before trimming: "ABCDEFGH IJ" at 9 becomes "ABCDEFGH " and then "ABCDEFGH". XML specials
// stay raw here.
TEST(NFeWriter, FreeTextsKeepToTheLayout)
{
    struct Case {
        const char16_t *in;
        int max;
        const char16_t *out;
    };
    for (const Case &k : {Case{u"  ARROZ\tTIPO 1 ", 120, u"ARROZ TIPO 1"}, Case{u"CAFÉ “EXTRA” – 500g…", 120, u"CAFÉ \"EXTRA\" - 500g..."},
                          Case{u"PÃO ŁÓDŹ 😀", 120, u"PÃO ÓDZ"}, Case{u"ABCDEFGH IJ", 9, u"ABCDEFGH"},
                          Case{u"\r\n", 60, u""}, Case{u"D'AGUA & CIA <1>", 60, u"D'AGUA & CIA <1>"}}) {
        EXPECT_EQ(layoutText(QString::fromUtf16(k.in), k.max), QString::fromUtf16(k.out));
    }
}

// documentCode(seed, nNF) keeps an acceptable seed, gives the same result for the same inputs, and
// steps a refused value up by one.
TEST(NFeWriter, DocumentCodeIsReproducibleAndAccepted)
{
    EXPECT_EQ(documentCode(123, 5), 123);
    EXPECT_EQ(documentCode(123, 5), documentCode(123, 5));
    EXPECT_EQ(documentCode(5, 5), 6);                        // equal to nNF
    EXPECT_EQ(documentCode(0, 7), 1);                        // 00000000: repeated digit
    EXPECT_EQ(documentCode(112345678, 9), 12345679);        // modulo 10^8, then the run 12345678 skipped
    // 99999999 repeats a single digit, so the result must have moved to a code that refusedCode
    // accepts.
    EXPECT_FALSE(refusedCode(documentCode(99999999, 1), 1));
}

// translateSchemaError turns libxml2's English messages into Portuguese ones that name the element
// without its namespace and state the rule, quoting the value and copying the pattern or set.
TEST(NFeSchema, MessagesNameTheElementAndTheRule)
{
    struct Case {
        const char *libxml;
        const char16_t *expected;
    };
    for (const Case &k : {
             Case{"Element '{http://www.portalfiscal.inf.br/nfe}NCM': [facet 'pattern'] The value '123' is not accepted by the "
                  "pattern '[0-9]{2}|[0-9]{8}'.",
                  u"Elemento NCM: o valor \"123\" não segue o formato exigido pelo leiaute ([0-9]{2}|[0-9]{8})."},
             Case{"Element '{http://www.portalfiscal.inf.br/nfe}xNome': [facet 'minLength'] The value 'A' has a length of '1'; "
                  "this underruns the allowed minimum length of '2'.",
                  u"Elemento xNome: o valor \"A\" tem 1 caracteres; o mínimo é 2."},
             Case{"Element '{http://www.portalfiscal.inf.br/nfe}CFOP': [facet 'enumeration'] The value '1102' is not an element "
                  "of the set {'5101', '5102'}.",
                  u"Elemento CFOP: o valor \"1102\" não é um dos aceitos pelo leiaute ('5101', '5102')."},
             Case{"Element '{http://www.portalfiscal.inf.br/nfe}vDesc': This element is not expected. Expected is one of ( "
                  "{http://www.portalfiscal.inf.br/nfe}indTot ).",
                  u"Elemento vDesc: elemento fora do lugar; o leiaute espera aqui: indTot."},
             Case{"Element '{http://www.portalfiscal.inf.br/nfe}prod': Missing child element(s). Expected is ( "
                  "{http://www.portalfiscal.inf.br/nfe}NCM ).",
                  u"Elemento prod: falta o elemento obrigatório NCM."},
             Case{"Element '{http://www.portalfiscal.inf.br/nfe}det', attribute 'nItem': The attribute 'nItem' is required but "
                  "missing.",
                  u"Elemento det (atributo nItem): falta o atributo obrigatório nItem."},
         }) {
        EXPECT_EQ(translateSchemaError(QString::fromUtf8(k.libxml)), QString::fromUtf16(k.expected));
    }
}

// Makes a fresh test PKCS#12 for the sample emitter's CNPJ digits and opens it; legacy and chain
// go straight into the test-cert options.
Certificate certificate(bool legacy, bool chain)
{
    test::TestCertOptions o;
    o.cnpj = QStringLiteral("34712658000148");
    o.legacy = legacy;
    o.chain = chain;
    const test::TestCert t = test::makeTestCert(o);
    return Certificate::fromPkcs12(t.pkcs12, t.password);
}

IssueSettings settings(const Certificate &cert)
{
    IssueSettings s;
    // Only the address is stored, so the certificate must outlive these settings; callers keep it
    // in a local for the whole test.
    s.certificate = &cert;
    s.idCSC = QStringLiteral("000001");
    s.csc = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123");
    return s;
}

// Checks the enveloped signature that issue produces: element order, algorithms, the reference to
// the document Id and the embedded certificate, then that verification holds after a rewrite and
// fails after an edit.
TEST(NFeIssuer, SignatureAsTheLayoutFixesIt)
{
    // A legacy file with its authority's certificate beside it: still one certificate signed in.
    const Certificate cert = certificate(true, true);
    const IssuedDocument doc = issue(sample(), settings(cert));
    // The issued XML is a single line.
    EXPECT_FALSE(doc.xml.contains('\n'));
    const XmlDoc parsed = parse(doc.xml);
    const NfeXPath x(parsed.get());
    // NFe has exactly three children: infNFe, infNFeSupl and Signature, in that order.
    EXPECT_EQ(x.count("/n:NFe/*"), 3);
    EXPECT_EQ(x.count("/n:NFe/*[1][self::n:infNFe]") + x.count("/n:NFe/*[2][self::n:infNFeSupl]") +
                  x.count("/n:NFe/*[3][self::ds:Signature]"),
              3);
    // The raw bytes carry no "ds:" prefix, so Signature is declared through a default namespace
    // and the prefix exists only in the XPath helper.
    EXPECT_FALSE(doc.xml.contains("ds:"));
    EXPECT_EQ(x.text("//ds:CanonicalizationMethod/@Algorithm"), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    EXPECT_EQ(x.text("//ds:SignatureMethod/@Algorithm"), "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    EXPECT_EQ(x.text("//ds:Reference/@URI"), QStringLiteral("#") + doc.id);
    EXPECT_EQ(x.count("//ds:Transform"), 2);
    EXPECT_EQ(x.text("//ds:Transform[1]/@Algorithm"), "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    EXPECT_EQ(x.text("//ds:Transform[2]/@Algorithm"), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    EXPECT_EQ(x.text("//ds:DigestMethod/@Algorithm"), "http://www.w3.org/2000/09/xmldsig#sha1");
    // A SHA-1 digest is 20 bytes, which base64 encodes as 28 characters.
    EXPECT_EQ(x.text("//ds:DigestValue").size(), 28);
    EXPECT_EQ(x.count("//ds:X509Certificate"), 1);
    // Even with the authority's certificate in the file, only the signer's own DER is embedded.
    EXPECT_EQ(QByteArray::fromBase64(x.text("//ds:X509Certificate").toLatin1()), cert.der());
    EXPECT_TRUE(verifySignature(parsed.get()));

    // Written again by libxml2, it still verifies; one character changed in infNFe, it does not.
    const XmlDoc again = parse(serialize(parsed.get()));
    EXPECT_TRUE(verifySignature(again.get()));
    QByteArray changed = doc.xml;
    changed.replace("<xProd>ARROZ 5KG</xProd>", "<xProd>ARROZ 5KH</xProd>");
    // Confirms the replacement happened, so the failed verification comes from the changed text.
    ASSERT_NE(changed, doc.xml);
    EXPECT_FALSE(verifySignature(parse(changed).get()));
}

// Builds the QR payload for contingency version 2, contingency version 3 and online version 3, and
// checks that version 2.00 without a CSC is refused.
TEST(NFeIssuer, QrCodeVersionsAndTheStatesAddresses)
{
    const Certificate cert = certificate(false, false);
    Document d = sample();
    d.ide.tpEmis = 9;
    d.ide.dhCont = d.ide.dhEmi;
    d.ide.xJust = QStringLiteral("EMISSOR SEM INTERNET");
    IssueSettings s = settings(cert);
    const IssuedDocument v2 = issue(d, s);
    // The fields after the key are version 2, tpAmb 1, 14 as the day of dhEmi, vNF 21.00, the
    // digest value in hex, and idCSC "000001" written as 1.
    EXPECT_TRUE(v2.qrCode.startsWith(QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=") + v2.key + "|2|1|14|21.00|" +
                                     QString::fromLatin1(v2.digestValue.toLatin1().toHex()) + "|1|"))
        << v2.qrCode.toStdString();
    EXPECT_EQ(v2.urlChave, "https://www.nfce.fazenda.sp.gov.br/consulta");

    // Version 3 needs no CSC, so the CSC is cleared to prove that.
    s.qrVersion = 300;
    s.csc.clear();
    const IssuedDocument v3 = issue(d, s);
    // Contingency version 3 leaves the fields after vNF empty.
    EXPECT_TRUE(v3.qrCode.startsWith(QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=") + v3.key + "|3|1|14|21.00|||"))
        << v3.qrCode.toStdString();
    d.ide.tpEmis = 1;
    // Online emission in version 3 ends right after the version and tpAmb.
    EXPECT_TRUE(issue(d, s).qrCode.endsWith(QStringLiteral("|3|1")));

    // Without a CSC the 2.00 code cannot be made: nothing is issued.
    s.qrVersion = 200;
    EXPECT_THROW(issue(d, s), DocumentError);
}

// Schema failures surface as DocumentError, carrying the translated message and the item it
// concerns.
TEST(NFeIssuer, NothingTheSchemaRefusesComesOut)
{
    const Certificate cert = certificate(false, false);
    Document d = sample();
    // Four digits match neither branch of the NCM pattern [0-9]{2}|[0-9]{8}.
    d.det[0].NCM = QStringLiteral("1006");
    try {
        issue(d, settings(cert));
        ADD_FAILURE() << "issued";
    } catch (const DocumentError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Elemento NCM: o valor \"1006\""))) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("(item 1)"))) << e.what();
    }
    d = sample();
    // An unknown state cannot be issued.
    d.emitter.ender.UF = QStringLiteral("XX");
    EXPECT_THROW(issue(d, settings(cert)), DocumentError);
    // Default settings have no certificate and no CSC, so issue refuses them.
    EXPECT_THROW(issue(sample(), IssueSettings{}), DocumentError);
}

// codigoPagamento maps a description to a payment code: card and POS variants share a code, and
// PIX and the empty description fall back to 01.
TEST(PaymentCodes, ByTheCollectionTypesDescription)
{
    const struct {
        const char *descricao, *codigo;
    } casos[] = {{"DINHEIRO", "01"}, {"CHEQUE", "02"},   {"CARTAO CRED", "03"}, {"POS CRED", "03"},
                 {"CARTAO DEB", "04"}, {"POS DEB", "04"}, {"TICKET", "10"},      {"POS TICKET", "10"},
                 {"CONVENIO", "99"},   {"VOUCHER", "99"}, {"PIX", "01"},         {"", "01"}};
    for (const auto &caso : casos)
        EXPECT_EQ(codigoPagamento(QString::fromUtf8(caso.descricao)), caso.codigo) << caso.descricao;
}

} // namespace
