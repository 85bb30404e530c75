// The NFC-e of closed receipts of the demo shop: values taken from the receipt's rows, the
// stored document reused, the non-fiscal receipt renumbered, and every document checked by the
// official schema and its signature verified by tools apart from this code.

#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/signature.h"
#include "pos/till/nfce.h"
#include "support/nfcexml.h"
#include "support/nfcetest.h"
#include "support/testcert.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <libxml/tree.h>

using namespace corvane;
using corvane::db::EncontraValor;
using corvane::db::ExecutaQuery;
using corvane::db::Value;
using corvane::test::NfeXPath;

namespace {

using Nfce = test::NfceTest;

// Each line's discount is (list price − sale price) × quantity: 0,50, then 0,27, then 3 × 0,15 =
// 0,45.
TEST_F(Nfce, TotalDiscountOnThreeLines)
{
    // List prices 10,00, 5,50 and 3 x 2,99; the total discount left the lines sold for less.
    const int cup = cupom({{"7891234000156", "1", "10", "9.50"}, {"7891234000224", "1", "5.5", "5.23"},
                           {"7891234000392", "3", "2.99", "2.84"}},
                          {{"DINHEIRO", "23.25"}}, true);
    const nfce::XmlDoc doc = emitir(cup);
    const NfeXPath x(doc.get());
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:vProd"), "10.00");
    EXPECT_EQ(x.text("//n:det[1]/n:prod/n:vDesc"), "0.50");
    EXPECT_EQ(x.text("//n:det[2]/n:prod/n:vDesc"), "0.27");
    // vProd is quantity × list price, so 3 × 2,99 = 8,97. vUnCom stays at the list price.
    EXPECT_EQ(x.text("//n:det[3]/n:prod/n:vProd"), "8.97");
    EXPECT_EQ(x.text("//n:det[3]/n:prod/n:vDesc"), "0.45");
    EXPECT_EQ(x.text("//n:det[3]/n:prod/n:vUnCom"), "2.99");
    // The totals are 10 + 5,50 + 8,97 = 24,47 in products and 0,50 + 0,27 + 0,45 = 1,22 in
    // discounts. vNF is 24,47 − 1,22 = 23,25.
    EXPECT_EQ(x.text("//n:ICMSTot/n:vProd"), "24.47");
    EXPECT_EQ(x.text("//n:ICMSTot/n:vDesc"), "1.22");
    EXPECT_EQ(x.text("//n:ICMSTot/n:vNF"), "23.25");
    // The cash paid equals vNF exactly, so no change element is written.
    EXPECT_EQ(x.count("//n:vTroco"), 0);
    EXPECT_EQ(x.count("//n:dest"), 0);   // "NAO OBTIDO"
    // tpEmis 1 is normal issue and tpAmb 2 is the test environment of the NF-e layout.
    EXPECT_EQ(x.text("//n:ide/n:tpEmis"), "1");
    EXPECT_EQ(x.text("//n:ide/n:tpAmb"), "2");
    // CRT 1 and CSOSN 102 are what this shop's regime produces by default. The RN regime in a
    // later test gives CRT 3 instead.
    EXPECT_EQ(x.text("//n:emit/n:CRT"), "1");
    EXPECT_EQ(x.text("//n:det[2]//n:ICMSSN102/n:CSOSN"), "102");
    EXPECT_EQ(x.text("//n:infRespTec/n:CNPJ"), "11222333000181");
    const QString qr = x.text("//n:infNFeSupl/n:qrCode");
    // The QR code and consultation addresses are São Paulo's test-environment ones, matching tpAmb
    // 2.
    EXPECT_TRUE(qr.startsWith(QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="))) << qr.toStdString();
    EXPECT_EQ(x.text("//n:infNFeSupl/n:urlChave"), "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta");
    // infCpl joins its parts with "|": the PDV and operator, the PROCON text and the IBPT source,
    // ending with an empty part.
    EXPECT_TRUE(x.text("//n:infCpl").startsWith(QStringLiteral("PDV: 001 Op: 1|PROCON: ")));
    EXPECT_TRUE(x.text("//n:infCpl").endsWith(QStringLiteral("|Fonte: IBPT||")));
}

TEST_F(Nfce, BarCodesAndTheShopsChoice)
{
    const int cup = cupom({{"789123400015", "1", "4", "4"}, {"7891234000156", "1", "5", "5"}, {"", "1", "1", "1"}},
                          {{"DINHEIRO", "10"}});
    {
        const nfce::XmlDoc doc = emitir(cup);
        const NfeXPath x(doc.get());
        // Only barcodes of an accepted length are sent; the 12-digit code and the empty one become
        // SEM GTIN.
        EXPECT_EQ(x.text("//n:det[1]/n:prod/n:cEAN"), "SEM GTIN");   // 12 digits
        EXPECT_EQ(x.text("//n:det[2]/n:prod/n:cEAN"), "7891234000156");
        EXPECT_EQ(x.text("//n:det[2]/n:prod/n:cEANTrib"), "7891234000156");
        EXPECT_EQ(x.text("//n:det[3]/n:prod/n:cEANTrib"), "SEM GTIN");
    }
    // With the shop set not to send barcodes, every product goes out as SEM GTIN.
    ExecutaQuery("update emp set empenviarcodbarsefaz = 'N'");
    // The stored document is cleared so that the next emission builds a new one instead of reusing
    // the first.
    ExecutaQuery("update cupom set cupsefazxmlnaoautorizado = null where cupcod = :0", Value(cup));
    const nfce::XmlDoc doc = emitir(cup);
    EXPECT_EQ(NfeXPath(doc.get()).count("//n:cEAN[text()!='SEM GTIN']"), 0);
}

TEST_F(Nfce, PaymentsBrandsAndChange)
{
    // Cash 50,00 and debit 30,00 on 75,00; brand "005" on credit is not informed; on cash it
    // is ignored.
    const int cup = cupom({{"", "1", "75", "75"}}, {{"DINHEIRO", "50", "005"}, {"CARTAO DEB", "30", "001", "01.027.058/0001-91"}});
    const nfce::XmlDoc doc = emitir(cup);
    const NfeXPath x(doc.get());
    EXPECT_EQ(x.count("//n:detPag"), 2);
    // Cash maps to tPag 01 without a card group; debit maps to 04 with one.
    EXPECT_EQ(x.text("//n:detPag[1]/n:tPag"), "01");
    EXPECT_EQ(x.count("//n:detPag[1]/n:card"), 0);
    EXPECT_EQ(x.text("//n:detPag[2]/n:tPag"), "04");
    EXPECT_EQ(x.text("//n:detPag[2]/n:card/n:tpIntegra"), "1");
    // The CNPJ is sent as digits only, without its punctuation.
    EXPECT_EQ(x.text("//n:detPag[2]/n:card/n:CNPJ"), "01027058000191");
    EXPECT_EQ(x.text("//n:detPag[2]/n:card/n:tBand"), "01");
    EXPECT_EQ(x.text("//n:detPag[2]/n:card/n:cAut"), "123456");
    // Change is 50 + 30 − 75 = 5,00.
    EXPECT_EQ(x.text("//n:pag/n:vTroco"), "5.00");

    // The credit payment carries brand 005.
    const int credito = cupom({{"", "1", "10", "10"}}, {{"CARTAO CRED", "10", "005"}, {"CONVENIO", "0.01"}}, false,
                              QStringLiteral("NAO OBTIDO"), 16);
    const nfce::XmlDoc d2 = emitir(credito);
    const NfeXPath y(d2.get());
    EXPECT_EQ(y.text("//n:detPag[1]/n:tPag"), "03");
    // Brand 005 produces no tBand, but the card group is still present.
    EXPECT_EQ(y.count("//n:detPag[1]/n:card/n:tBand"), 0);
    EXPECT_EQ(y.text("//n:detPag[2]/n:tPag"), "99");
    // CONVENIO has no code of its own, so it is sent as 99 with its name in xPag.
    EXPECT_EQ(y.text("//n:detPag[2]/n:xPag"), "CONVENIO");
    // 10 + 0,01 is paid on 10,00, which leaves 0,01 of change.
    EXPECT_EQ(y.text("//n:pag/n:vTroco"), "0.01");
}

TEST_F(Nfce, RecipientTaxCodesAndRefusedCodes)
{
    // CPF given at the till; CST 90 becomes 00 for a normal-regime shop; CST 45 is refused.
    ExecutaQuery("update emp set empregtrib = 'RN'");
    // Each item's sixth field is its CST.
    const int cup = cupom({{"", "1", "10", "10", false, "90"}}, {{"DINHEIRO", "10"}}, false, QStringLiteral("123.456.789-09"));
    const nfce::XmlDoc doc = emitir(cup);
    const NfeXPath x(doc.get());
    // The CPF is sent as digits only. indIEDest 9 marks a recipient who is not a taxpayer, and no
    // name is sent because none was given.
    EXPECT_EQ(x.text("//n:dest/n:CPF"), "12345678909");
    EXPECT_EQ(x.text("//n:dest/n:indIEDest"), "9");
    EXPECT_EQ(x.count("//n:dest/n:xNome"), 0);
    EXPECT_EQ(x.text("//n:ICMS00/n:CST"), "00");
    // The RN regime gives CRT 3, and CST 90 is written in an ICMS00 group as CST 00.
    EXPECT_EQ(x.text("//n:emit/n:CRT"), "3");

    const int recusado = cupom({{"", "1", "10", "10", false, "45"}}, {{"DINHEIRO", "10"}}, false, QStringLiteral("NAO OBTIDO"), 16);
    // recusa returns the error text of a refused emission.
    const QString erro = recusa(recusado);
    EXPECT_TRUE(erro.contains(QStringLiteral("CST 45"))) << erro.toStdString();
    // A refused receipt leaves no XML stored in cupsefazxmlnaoautorizado.
    EXPECT_TRUE(EncontraValor("select cupsefazxmlnaoautorizado from cupom where cupcod = :0", recusado).toString().isEmpty());
}

TEST_F(Nfce, StoredDocumentIsReusedAndContingencyReplacesIt)
{
    const int cup = cupom({{"", "2", "3.33", "3.33"}}, {{"DINHEIRO", "10"}});
    // The first load builds the document and moves the till to state DANFE.
    const QByteArray first = till->emissorNFCe().MeuCarregarNFCe(cup).xml;
    EXPECT_EQ(till->MeuEstado(), "DANFE");
    // Loading again returns the stored document unchanged and marks it as reused.
    const pos::NotaNFCe &again = till->emissorNFCe().MeuCarregarNFCe(cup);
    EXPECT_TRUE(again.reaproveitada);
    EXPECT_EQ(again.xml, first);

    // The offline variant builds a new document with tpEmis 9 rather than reusing the stored one.
    const pos::NotaNFCe &cont = till->emissorNFCe().MeuCarregarNFCeCont(cup);
    EXPECT_EQ(cont.tpEmis, 9);
    EXPECT_NE(cont.xml, first);
    // The offline document also passes the schema and signature checks of tools outside this code.
    checarComFerramentas(cont.xml);
    const nfce::XmlDoc doc = nfce::parse(cont.xml);
    const NfeXPath x(doc.get());
    EXPECT_EQ(x.text("//n:ide/n:xJust"), "EMISSOR SEM INTERNET");
    // The offline QR code carries the day, vNF and the digest of what was signed.
    const QString qr = x.text("//n:qrCode");
    // vNF is 2 × 3,33 = 6,66.
    EXPECT_TRUE(qr.contains(QStringLiteral("|6.66|"))) << qr.toStdString();
    EXPECT_TRUE(qr.contains(QString::fromLatin1(nfce::digestValue(doc.get()).toLatin1().toHex()))) << qr.toStdString();
    // After the offline emission, a normal load returns the offline document, so it has replaced
    // the stored one.
    EXPECT_EQ(till->emissorNFCe().MeuCarregarNFCe(cup).xml, cont.xml);
}

TEST_F(Nfce, NonFiscalReceiptIsRenumberedOnce)
{
    // The next number comes from the PDV's sequence, so 40 becomes 41, in series 3.
    ExecutaQuery("update pdv set pdvseqnf = 40, pdvserienf = 3");
    const int cup = cupom({{"", "1", "10", "10"}}, {{"DINHEIRO", "10"}});
    // Receipt, items and payments are all marked with code 1 before emission.
    ExecutaQuery("update cupom set cupopnfcod = 1, cupnum = 7 where cupcod = :0", Value(cup));
    ExecutaQuery("update item set itemopnfcod = 1 where itemcupcod = :0", Value(cup));
    ExecutaQuery("update pag set pagopnfcod = 1 where pagcupcod = :0", Value(cup));
    const nfce::XmlDoc doc = emitir(cup);
    EXPECT_EQ(NfeXPath(doc.get()).text("//n:ide/n:nNF"), "41");
    EXPECT_EQ(NfeXPath(doc.get()).text("//n:ide/n:serie"), "3");
    const Value row = EncontraValor("select cupnum, cupserie, cupopnfcod, (select count(*) from item where itemcupcod = cupcod "
                                    "and itemopnfcod <> 2) + (select count(*) from pag where pagcupcod = cupcod and "
                                    "pagopnfcod <> 2) from cupom where cupcod = :0",
                                    Value(cup));
    EXPECT_EQ(row[0].toInt(), 41);
    EXPECT_EQ(row[1].toInt(), 3);
    EXPECT_EQ(row[2].toInt(), 2);
    // Emission moves the receipt and every item and payment row to code 2 and takes its number and
    // series from the PDV.
    EXPECT_EQ(row[3].toInt(), 0);
    till->emissorNFCe().MeuCarregarNFCe(cup);
    // A second load reuses the number 41 and does not advance the sequence again.
    EXPECT_EQ(EncontraValor("select pdvseqnf from pdv").toInt(), 41);
}

TEST_F(Nfce, MissingCertificateWritesNothing)
{
    // No certificate has this serial number.
    dm->nfce.numeroSerie = QStringLiteral("ABCDEF");
    const int cup = cupom({{"", "1", "10", "10"}}, {{"DINHEIRO", "10"}});
    const QString erro = recusa(cup);
    // The error comes through the returned text, and no access key is written to the receipt.
    EXPECT_TRUE(erro.contains(QStringLiteral("o conjunto de chaves não está definido"))) << erro.toStdString();
    EXPECT_TRUE(EncontraValor("select cupsefazchave from cupom where cupcod = :0", cup).toString().isEmpty());
}

// Receipts made up at random (lines sold by weight and by unit, line and total discounts,
// cancelled lines and payments, registered customers, CPF, none; several payments, change) all
// yield documents the schema accepts, whose signature verifies and whose amounts add up.
TEST_F(Nfce, RandomReceiptsAllValidateAndAddUp)
{
    // Setting CORVANE_SEED replays a failing run; SCOPED_TRACE prints the seed so it can be
    // reused.
    const quint32 seed = qEnvironmentVariableIsSet("CORVANE_SEED") ? qEnvironmentVariable("CORVANE_SEED").toUInt()
                                                                    : QRandomGenerator::global()->generate();
    SCOPED_TRACE("CORVANE_SEED=" + std::to_string(seed));
    QRandomGenerator rng(seed);
    // CORVANE_NFCE_RANDOM sets how many receipts are built; the default is 2000.
    const int n = qEnvironmentVariableIsSet("CORVANE_NFCE_RANDOM") ? qEnvironmentVariableIntValue("CORVANE_NFCE_RANDOM") : 2000;
    // cents(v) is v hundredths, so cents(150) is 1,50.
    const auto cents = [](qint64 v) { return Currency::fromUnits(v * 100); };
    const QStringList fins = {"DINHEIRO", "CHEQUE", "CARTAO CRED", "POS DEB", "TICKET", "CONVENIO", "PIX"};
    for (int i = 0; i < n; ++i) {
        const bool descontoTotal = rng.bounded(5) == 0;
        // kind 0 gives no recipient document, 1 a CPF, and 2 a CNPJ together with customer code
        // 900.
        const int kind = int(rng.bounded(3));
        const QString doc = kind == 0 ? QStringLiteral("NAO OBTIDO") : kind == 1 ? QStringLiteral("123.456.789-09")
                                                                                  : QStringLiteral("34712658000148");
        // cupnum is 100 + i, so every receipt of the run has its own number.
        const int cup = static_cast<int>(
            EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod, "
                          "cupinihorario, cupfimhorario, cupclicod, cupclicnpjcpf, cupclides, cupclirua, cupclibai, "
                          "cupclimun, cupclimuncod, cupcliuf, cupclicep, cupclicontrib, cuppdvnum, cupdeschorario) "
                          "values (1, 1, :0, 1, 'FECHADO', 2, 1, now(), now(), :1, :2, 'CLIENTE DE TESTE', 'RUA A', "
                          "'CENTRO', 'SAO PAULO', 3550308, 'SP', 1001000, 'S', '001', case when :3 then now() end) "
                          "returning cupcod",
                          {Value(100 + i), Value(kind == 2 ? 900 : 0), Value(doc), Value(descontoTotal)})
                .toInt());
        Currency vendido;
        // Most receipts get 1 to 6 lines; one in ten gets up to 60.
        const int linhas = 1 + int(rng.bounded(rng.bounded(10) == 0 ? 60 : 6));
        for (int l = 0; l < linhas; ++l) {
            const bool peso = rng.bounded(4) == 0;
            // A line sold by weight takes a quantity in steps of ten units; a line sold by unit
            // takes 1 to 5.
            const Currency qt = peso ? Currency::fromUnits(10 * (1 + rng.bounded(3000))) : cents(100 * (1 + rng.bounded(5)));
            const Currency vltab = cents(1 + rng.bounded(50000));
            const bool descLinha = !descontoTotal && rng.bounded(6) == 0;
            // A discounted price is the list price minus 0 to 29 % of it, truncated by integer
            // division. For example, 10,00 at 15 % becomes 8,50.
            const Currency vlven = (descontoTotal || descLinha)
                                       ? Currency::fromUnits(vltab.units() - vltab.units() * qint64(rng.bounded(30)) / 100)
                                       : vltab;
            // The first line is never cancelled, so every receipt keeps at least one live line.
            const bool cancelada = rng.bounded(8) == 0 && l > 0;
            // The line total is rounded half up to cents, and only live lines count toward
            // vendido, which vNF must match.
            const Currency total = vlven.times(qt, 2, Rounding::HalfUp);
            if (!cancelada)
                vendido += total;
            // One index picks the same column of all four tax lists, so a line's CSOSN, CST and
            // PIS/COFINS CST stay consistent with each other.
            const int cs = int(rng.bounded(4));
            // One line in ten carries 0,10 of other charges, which is why the amount due adds 0,10
            // per line.
            ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemseq, itemcodbar, itemprocod, "
                         "itemprodes, itemproun, itemqt, itemvltab, itemvlven, itemvltotal, itemncm, itemtribcfopcod, "
                         "itemtribcsosncod, itemtribcst, itemtribbcicms, itemtribaliqicms, itemtribvlicms, itemtribvloutros, "
                         "itemtribcstpiscofinscod, itemtribaliqpis, itemtribaliqcofins, itemtribvlpis, itemtribvlcofins, "
                         "itemdeschorario, itemcanchorario) "
                         "values (1, 1, 2, :0, :1, :2, :1, :3, :4, :5, :6, :7, :8, '10063021', 5102, :9, :10, :8, 18, "
                         "round(:8 * 0.18, 2), :11, :12, 0.65, 3, round(:8 * 0.0065, 4), round(:8 * 0.03, 4), "
                         "case when :13 then now() end, case when :14 then now() end)",
                         {Value(cup), Value(l + 1),
                          Value(rng.bounded(3) == 0 ? QString() : QStringLiteral("789123400%1").arg(1000 + l)),
                          Value(QStringLiteral("PRODUTO ÁÉ \"%1\" & <CIA> – LTDA").arg(l)),
                          Value(peso ? QStringLiteral("KG") : QStringLiteral("UN")), Value(qt), Value(vltab), Value(vlven),
                          Value(total), Value(QList<int>{102, 101, 500, 900}[cs]),
                          Value(QStringList{"0", "40", "60", "10"}[cs]), Value(rng.bounded(10) == 0 ? cents(10) : Currency()),
                          Value(QStringList{"01", "04", "49", "99"}[cs]), Value(descLinha), Value(cancelada)});
        }
        // Payments: the total split in up to three, cash last with change; sometimes a cancelled one.
        Currency falta = vendido + cents(10 * linhas);
        int seq = 0;
        const int partes = 1 + int(rng.bounded(3));
        for (int p = 0; p < partes; ++p) {
            const bool ultima = p == partes - 1;
            // Earlier payments take 0 to 59 % of what is due, truncated to whole cents. The last
            // payment is cash for the rest plus up to 19,99 of change.
            const Currency valor = ultima ? falta + cents(rng.bounded(2000))
                                          : Currency::fromUnits(falta.units() * qint64(rng.bounded(60)) / 100 / 100 * 100);
            falta -= ultima ? falta : valor;
            const QString fin = ultima ? QStringLiteral("DINHEIRO") : fins[int(rng.bounded(fins.size()))];
            ExecutaQuery("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagseq, pagfincod, pagcobcod, "
                         "pagplpgcod, pagfindes, pagvalor, pagpago, pagtroco, pagteftband, pagtefcnpj, pagtefcaut) "
                         "values (1, 1, 2, :0, :1, 1, 1, 1, :2, :3, :3, 0, :4, '01.027.058/0001-91', 'A1B2C3')",
                         {Value(cup), Value(++seq), Value(fin), Value(valor),
                          Value(QStringList{"001", "005", "", "099"}[int(rng.bounded(4))])});
            // A cancelled 99,00 cheque is sometimes added, and it must not count toward the
            // payments checked below.
            if (rng.bounded(10) == 0)
                ExecutaQuery("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagseq, pagfincod, pagcobcod, "
                             "pagplpgcod, pagfindes, pagvalor, pagpago, pagtroco, pagcanchorario) "
                             "values (1, 1, 2, :0, :1, 1, 1, 1, 'CHEQUE', 99, 99, 0, now())",
                             {Value(cup), Value(++seq)});
        }
        SCOPED_TRACE("receipt " + std::to_string(i));
        // One receipt in four is issued offline.
        const bool offline = rng.bounded(4) == 0;
        const pos::NotaNFCe &nota =
            offline ? till->emissorNFCe().MeuCarregarNFCeCont(cup) : till->emissorNFCe().MeuCarregarNFCe(cup);
        const nfce::XmlDoc d = nfce::parse(nota.xml);
        // The signature is checked before any value of the document is read.
        ASSERT_TRUE(nfce::verifySignature(d.get()));
        const NfeXPath x(d.get());
        const auto money = [&x](const char *path) { return *Currency::parse(x.text(path)); };
        Currency vProd, vDesc, vOutro, pago;
        for (int k = 1; k <= x.count("//n:det"); ++k) {
            const QByteArray base = "//n:det[" + QByteArray::number(k) + "]/n:prod/n:";
            const Currency p = money((base + "vProd").constData());
            const double produto = x.text((base + "qCom").constData()).toDouble() * x.text((base + "vUnCom").constData()).toDouble();
            // Each line's vProd must lie within 0,01 of qCom × vUnCom.
            ASSERT_LE(std::abs(produto - p.toDouble()), 0.01 + 1e-9) << "item " << k;
            vProd += p;
            if (x.count((base + "vDesc").constData()))
                vDesc += money((base + "vDesc").constData());
            if (x.count((base + "vOutro").constData()))
                vOutro += money((base + "vOutro").constData());
        }
        for (int k = 1; k <= x.count("//n:detPag"); ++k)
            pago += money(("//n:detPag[" + QByteArray::number(k) + "]/n:vPag").constData());
        const Currency vNF = money("//n:ICMSTot/n:vNF");
        ASSERT_EQ(money("//n:ICMSTot/n:vProd"), vProd);
        ASSERT_EQ(money("//n:ICMSTot/n:vDesc"), vDesc);
        ASSERT_EQ(money("//n:ICMSTot/n:vOutro"), vOutro);
        // vNF must equal products − discounts + other charges, and also the live line totals +
        // other charges.
        ASSERT_EQ(vNF, vProd - vDesc + vOutro);
        ASSERT_EQ(vNF, vendido + vOutro);
        // Payments beyond vNF must match vTroco, or be zero when there is no change element.
        ASSERT_EQ(pago - vNF, x.count("//n:vTroco") ? money("//n:vTroco") : Currency());
        ASSERT_EQ(x.text("//n:ide/n:tpEmis"), offline ? "9" : "1");
        // The last digit of the 44-digit access key is the check digit of the first 43.
        ASSERT_EQ(nfce::checkDigit(nota.chave.left(43)), nota.chave.right(1).toInt());
    }
}

} // namespace
