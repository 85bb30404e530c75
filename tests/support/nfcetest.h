/*
 * Sets up a fiscal till for NFC-e tests. SetUp makes a test certificate, imports it into a store
 * under the test's folder and points the till's NFC-e settings at it, in homologation, with a
 * server address nothing listens on. cupom writes a closed receipt with its items and payments
 * straight into the database. emitir has the till's NFC-e emitter build the document for that
 * receipt and checks it, while recusa returns the error the building throws instead. The checks
 * run xmllint against the schema, and xmlsec1 with only the DER certificate kept from SetUp, as
 * outside processes.
 */
#pragma once
// A fiscal till on the demo shop: its own certificate in a store of the test's folder, the NFC-e
// settings of homologation, receipts written straight into the database, and the check of a
// document by xmllint and xmlsec1 as separate processes with only the certificate.

#include "platform/nfce/certificate.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/xmldoc.h"
#include "pos/till/nfce.h"
#include "support/paymenttest.h"
#include "support/testcert.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace corvane::test {

using db::EncontraValor;
using db::ExecutaQuery;
using db::Value;

// Certificate options with an issuer CNPJ; every other option keeps the TestCertOptions defaults.
inline TestCertOptions opcoesCertificado()
{
    TestCertOptions o;
    o.cnpj = QStringLiteral("34712658000148");
    return o;
}

// One receipt line, given as strings that go into numeric columns. descontoNaLinha stamps
// itemdeschorario, and cst, csosn and cstPisCofins go to the item's tax columns.
struct Linha {
    const char *codbar;
    const char *qt, *vltab, *vlven;
    bool descontoNaLinha = false;
    const char *cst = "0";
    int csosn = 102;
    const char *cstPisCofins = "01";
};

// One payment. When band or cnpj is absent, pagteftband or pagtefcnpj is stored as null.
struct Pagto {
    const char *findes;
    const char *pago;
    const char *band = nullptr;
    const char *cnpj = nullptr;
};

class NfceTest : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        // The base setup may have failed fatally; in that case no certificate is made and the test
        // stops on that failure.
        if (HasFatalFailure())
            return;
        const TestCert cert = makeTestCert(opcoesCertificado());
        certDer = cert.der;
        const nfce::CertificateStore store(dir.filePath(QStringLiteral("certificados")));
        // The settings name both the serial the store returns and the store's folder, which is how
        // the emitter finds this certificate.
        serial = store.import(cert.pkcs12, cert.password).serial;
        dm->nfce.pastaCertificados = store.folder();
        dm->nfce.numeroSerie = serial;
        dm->nfce.homologacao = true;
        dm->nfce.idCSC = QStringLiteral("000001");
        dm->nfce.CSC = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123");
        dm->nfce.respTecCNPJ = QStringLiteral("11222333000181");
        dm->nfce.respTecContato = QStringLiteral("SUPORTE");
        dm->nfce.respTecEmail = QStringLiteral("suporte@example.com");
        dm->nfce.respTecFone = QStringLiteral("1130000000");
        // No authority reachable unless a test gives one: a closed local port.
        dm->nfce.servidor = QStringLiteral("https://127.0.0.1:9/");
    }

    // A closed receipt of the fiscal operation with these lines and payments. (Array parameters
    // bind in the order the statement names them first.)
    int cupom(const std::vector<Linha> &linhas, const std::vector<Pagto> &pagtos, bool descontoNoTotal = false,
              const QString &cpf = QStringLiteral("NAO OBTIDO"), int numero = 15)
    {
        // The receipt is written as closed and of operation 2. cupdeschorario is set only when
        // descontoNoTotal is true.
        const int cup = static_cast<int>(
            EncontraValor("insert into cupom (cuplojacod, cuppdvcod, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod, "
                          "cupinihorario, cupfimhorario, cupclicod, cupclicnpjcpf, cuppdvnum, cupdeschorario) "
                          "values (1, 1, :0, 1, 'FECHADO', 2, 1, now(), now(), 0, :1, '001', "
                          "case when :2 then now() end) returning cupcod",
                          {Value(numero), Value(cpf), Value(descontoNoTotal)})
                .toInt());
        // Item sequences count from 1, and each one also serves as the product code and as the
        // suffix of the description.
        int seq = 0;
        for (const Linha &l : linhas) {
            // Every line gets NCM 10063021 and CFOP 5102. The total is vlven times qt rounded to 2
            // places, ICMS is 18% of it, and PIS (0.65%) and COFINS (3%) are rounded to 4 places.
            // So qt 2 at 5.00 totals 10.00, with ICMS 1.80, PIS 0.065 and COFINS 0.3.
            ExecutaQuery("insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemseq, itemcodbar, itemprocod, "
                         "itemprodes, itemproun, itemqt, itemvltab, itemvlven, itemvltotal, itemncm, itemtribcfopcod, "
                         "itemtribcsosncod, itemtribcst, itemtribbcicms, itemtribaliqicms, itemtribvlicms, itemtribvloutros, "
                         "itemtribcstpiscofinscod, itemtribaliqpis, itemtribaliqcofins, itemtribvlpis, itemtribvlcofins, "
                         "itemdeschorario) "
                         "values (1, 1, 2, :0, :1, :2, :1, 'PRODUTO ' || :1, 'UN', :3::numeric, :4::numeric, :5::numeric, "
                         "round(:5::numeric * :3::numeric, 2), '10063021', 5102, :6, :7, round(:5::numeric * :3::numeric, 2), 18, "
                         "round(:5::numeric * :3::numeric * 0.18, 2), 0, :8, 0.65, 3, "
                         "round(:5::numeric * :3::numeric * 0.0065, 4), round(:5::numeric * :3::numeric * 0.03, 4), "
                         "case when :9 then now() end)",
                         {Value(cup), Value(++seq), Value(QString::fromLatin1(l.codbar)), Value(QString::fromLatin1(l.qt)),
                          Value(QString::fromLatin1(l.vltab)), Value(QString::fromLatin1(l.vlven)),
                          Value(l.csosn), Value(QString::fromLatin1(l.cst)), Value(QString::fromLatin1(l.cstPisCofins)),
                          Value(l.descontoNaLinha)});
        }
        // Each payment is paid in full with no change, under finance, charge and plan 1, with a
        // fixed authorization code.
        int pseq = 0;
        for (const Pagto &p : pagtos)
            ExecutaQuery("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagseq, pagfincod, pagcobcod, "
                         "pagplpgcod, pagfindes, pagvalor, pagpago, pagtroco, pagteftband, pagtefcnpj, pagtefcaut) "
                         "values (1, 1, 2, :0, :1, 1, 1, 1, :2, :3::numeric, :3::numeric, 0, :4, :5, '123456')",
                         {Value(cup), Value(++pseq), Value(QString::fromLatin1(p.findes)), Value(QString::fromLatin1(p.pago)),
                          p.band ? Value(QString::fromLatin1(p.band)) : Value(), p.cnpj ? Value(QString::fromLatin1(p.cnpj)) : Value()});
        // This runs after the inserts so that cuppago and cuptotal are the sums of the payments
        // and lines just written.
        ExecutaQuery("update cupom set cuppago = (select sum(pagpago) from pag where pagcupcod = :0), "
                     "cuptotal = (select sum(itemvltotal) from item where itemcupcod = :0) where cupcod = :0",
                     Value(cup));
        return cup;
    }

    // Builds and checks the document: our schema check, xmllint and xmlsec1 as separate
    // processes with only the certificate, and the stored columns.
    nfce::XmlDoc emitir(int cup)
    {
        // Building the document also stores the key and the unauthorized XML on the receipt, and
        // both must equal what the build returned.
        const pos::NotaNFCe &nota = till->emissorNFCe().MeuCarregarNFCe(cup);
        EXPECT_EQ(EncontraValor("select cupsefazchave from cupom where cupcod = :0", cup).toString(), nota.id);
        EXPECT_EQ(EncontraValor("select cupsefazxmlnaoautorizado from cupom where cupcod = :0", cup).toString().toUtf8(), nota.xml);
        checarComFerramentas(nota.xml);
        return nfce::parse(nota.xml);
    }

    // elementoId: the element whose Id the first signature names.
    void checarComFerramentas(const QByteArray &xml, const QString &schema = QStringLiteral("nfe_v4.00.xsd"),
                              const QString &elementoId = QStringLiteral("infNFe"))
    {
        // Both files are rewritten in the test's folder on every call, so the tools always read
        // the latest document.
        const QString file = dir.filePath(QStringLiteral("nfce.xml")), certFile = dir.filePath(QStringLiteral("cert.der"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
        f.close();
        QFile c(certFile);
        ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
        c.write(certDer);
        c.close();
        // Output and errors come back together for the failure message. A crash gives -1 instead
        // of an exit code, and each tool gets up to a minute to finish.
        const auto run = [](const QString &program, const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(program, args);
            p.waitForFinished(60000);
            return std::make_pair(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll()));
        };
        const auto [lint, lintOut] =
            run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                            QDir(nfce::schemaFolder()).filePath(schema), file});
        EXPECT_EQ(lint, 0) << lintOut.toStdString();
        // The signature is verified with only the certificate's RSA public key, and references
        // resolve through Id attributes on elementoId.
        const auto [sec, secOut] =
            run(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--enabled-key-data"), QStringLiteral("rsa"),
                                            QStringLiteral("--pubkey-cert-der"), certFile, QStringLiteral("--id-attr:Id"),
                                            elementoId, file});
        EXPECT_EQ(sec, 0) << secOut.toStdString();
    }

    // The error building the receipt's document gives; empty when it was built.
    QString recusa(int cup)
    {
        // Building either throws, which gives its message, or succeeds, which gives an empty
        // string.
        try {
            till->emissorNFCe().MeuCarregarNFCe(cup);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // The certificate in DER form for xmlsec1, and the serial the store gave it.
    QByteArray certDer;
    QString serial;
};

} // namespace corvane::test
