#pragma once
// A fake authoriser (tools/fakesefaz) started in a folder of its own, and the till's real
// web-service client talking to it over mutual TLS:
//
//   test::SefazClient sefaz;                          // started; stopped and removed at the end
//   const nfce::IssuedDocument doc = sefaz.issue(15); // a signed NFC-e of the demo shop, number 15
//   const nfce::Answer a = sefaz.authorise(doc.xml);  // 104 with protNFe 100 by default
//   sefaz.server().setScenarios({fakesefaz::Scenario::Denied110});
//   sefaz.query(doc.key); sefaz.status();             // lastAnswer() holds the ret message
//   sefaz.cancel(doc.key, a.protocol->nProt);         // 128 with retEvento 135; lastEvent() the batch
//
// The client's certificate (certificate(), its PKCS#12 in pkcs12()) is made on the spot, the
// demo shop's CNPJ in it, issued by a test CA that is the only one the server trusts (with
// Options::anyClient, any client certificate in its validity will do, e.g. one of a till's own
// store). The client trusts only the server's CA, through trustFolder(); transport() gives the
// settings a till needs (baseOverride = server().url()). The CSC and idCSC of Options are the
// server's and the ones issue() writes the QR code with. Needs no database and no event loop.

#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/event.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/webservice.h"
#include "tests/support/testcert.h"
#include "tools/fakesefaz/server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace corvane::test {

struct SefazOptions {
    bool anyClient = false;
    QString csc = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123");
    QString idCsc = QStringLiteral("000001");
    int tpAmb = 2;
    QString cnpj = QStringLiteral("34712658000148");
    int timeoutMs = 5000;   // the client's, for the whole call
};

class SefazClient {
public:
    using Options = SefazOptions;

    explicit SefazClient(Options o = {})
        : options_(std::move(o)), cert_(makeCert(options_.cnpj)),
          certificate_(nfce::Certificate::fromPkcs12(cert_.pkcs12, cert_.password))
    {
        if (!tmp_.isValid())
            throw std::runtime_error("no temporary folder");
        const QString caDer = tmp_.filePath(QStringLiteral("client-ca.der"));
        QFile f(caDer);
        if (!f.open(QIODevice::WriteOnly) || f.write(cert_.caDer) != cert_.caDer.size())
            throw std::runtime_error("cannot write the client CA");
        f.close();
        clientCaFile_ = caDer;
        QDir().mkpath(trustFolder());
        restart();
    }

    // Stops the server (if running) and starts a new one on the same folder.
    void restart()
    {
        server_.reset();
        fakesefaz::Server::Settings s;
        s.dir = tmp_.filePath(QStringLiteral("sefaz"));
        if (!options_.anyClient)
            s.trustedClientCas = {clientCaFile_};
        s.csc = options_.csc;
        s.idCsc = options_.idCsc;
        s.tpAmb = options_.tpAmb;
        server_ = std::make_unique<fakesefaz::Server>(s);
        server_->start();
        const QString ca = QDir(trustFolder()).filePath(QStringLiteral("sefaz-ca.pem"));
        QFile::remove(ca);
        QFile::copy(server_->caFile(), ca);
    }

    fakesefaz::Server &server() { return *server_; }
    const fakesefaz::Server &server() const { return *server_; }
    const nfce::Certificate &certificate() const { return certificate_; }
    const TestCert &pkcs12() const { return cert_; }
    QString folder() const { return tmp_.path(); }
    QString clientCaFile() const { return clientCaFile_; }
    QString trustFolder() const { return tmp_.filePath(QStringLiteral("confianca")); }

    nfce::TransportSettings transport() const
    {
        nfce::TransportSettings t;
        t.trustFolder = trustFolder();
        t.useSystemStore = false;
        t.connectTimeoutMs = 3000;
        t.timeoutMs = options_.timeoutMs;
        t.baseOverride = server_->url();
        return t;
    }

    // A signed NFC-e of the demo shop in SP, two items, dated now. code: its cNF (0: from the
    // number); tpEmis 9 makes it an offline contingency one; csc/idCsc/qrVersion override the
    // QR code's (a wrong CSC gives a hash the server refuses).
    struct IssueOptions {
        int code = 0;
        int tpEmis = 1;
        int qrVersion = 200;
        QString csc, idCsc;   // empty: the server's
    };
    nfce::IssuedDocument issue(qint64 number, const IssueOptions &io) const
    {
        nfce::Document d;
        const QDateTime dhEmi = QDateTime::currentDateTimeUtc().toOffsetFromUtc(-3 * 3600);
        d.ide.cUF = 35;
        d.ide.cNF = io.code ? io.code : nfce::documentCode(number * 7919, number);
        d.ide.natOp = QStringLiteral("VENDA CONSUMIDOR NFC-E");
        d.ide.serie = 1;
        d.ide.nNF = number;
        d.ide.dhEmi = QDateTime(dhEmi.date(), QTime(dhEmi.time().hour(), dhEmi.time().minute(), dhEmi.time().second()),
                                QTimeZone(-3 * 3600));
        d.ide.cMunFG = 3550308;
        d.ide.tpAmb = options_.tpAmb;
        d.ide.tpEmis = io.tpEmis;
        if (io.tpEmis == 9) {
            d.ide.dhCont = d.ide.dhEmi;
            d.ide.xJust = QStringLiteral("EMISSOR SEM INTERNET");
        }
        d.ide.verProc = QStringLiteral("CorvanePDV 0.1");
        d.emitter.CNPJ = options_.cnpj;
        d.emitter.xNome = QStringLiteral("MERCEARIA SANTA LUZIA LTDA");
        d.emitter.ender = {QStringLiteral("RUA DOS PINHEIROS"), QStringLiteral("870"), QString(), QStringLiteral("PINHEIROS"),
                           3550308, QStringLiteral("SAO PAULO"), QStringLiteral("SP"), QStringLiteral("5422001"), QString()};
        d.emitter.IE = QStringLiteral("147258361029");
        d.emitter.CRT = 3;
        for (const auto &[name, ncm] : {std::pair{"ARROZ 5KG", "10063021"}, std::pair{"FEIJAO 1KG", "07133319"}}) {
            nfce::Det det;
            det.cProd = QString::number(d.det.size() + 1);
            det.xProd = QString::fromLatin1(name);
            det.NCM = QString::fromLatin1(ncm);
            det.CFOP = QStringLiteral("5102");
            det.uCom = QStringLiteral("UN");
            det.qCom = amount("1");
            det.vUnCom = 10.5;
            det.vProd = amount("10.5");
            det.icms.CST = QStringLiteral("00");
            det.icms.vBC = amount("10.5");
            det.icms.pICMS = amount("18");
            det.icms.vICMS = amount("1.89");
            d.det.push_back(det);
        }
        d.total.vBC = amount("21");
        d.total.vICMS = amount("3.78");
        d.total.vProd = amount("21");
        d.total.vNF = amount("21");
        nfce::Payment cash;
        cash.vPag = amount("21");
        d.pag.push_back(cash);
        nfce::IssueSettings s;
        s.certificate = &certificate_;
        s.csc = io.csc.isEmpty() ? options_.csc : io.csc;
        s.idCSC = io.idCsc.isEmpty() ? options_.idCsc : io.idCsc;
        s.qrVersion = io.qrVersion;
        return nfce::issue(d, s);
    }
    nfce::IssuedDocument issue(qint64 number) const { return issue(number, IssueOptions{}); }

    // The client's calls; each throws as WebServiceClient::call does.
    nfce::Answer call(nfce::Service service, xmlDoc *message, const nfce::TransportSettings &t)
    {
        nfce::WebServiceClient client(certificate_, t);
        lastAnswer_ = client.call(service, QStringLiteral("SP"), options_.tpAmb, message);
        return nfce::readAnswer(lastAnswer_.get());
    }
    nfce::Answer call(nfce::Service service, xmlDoc *message) { return call(service, message, transport()); }
    nfce::Answer authorise(const QByteArray &signedNFe)
    {
        const nfce::XmlDoc msg = nfce::enviNFe(signedNFe);
        return call(nfce::Service::Autorizacao, msg.get());
    }
    nfce::Answer query(const QString &key)
    {
        const nfce::XmlDoc msg = nfce::consSitNFe(options_.tpAmb, key);
        return call(nfce::Service::ConsultaProtocolo, msg.get());
    }
    nfce::Answer status()
    {
        const nfce::XmlDoc msg = nfce::consStatServ(options_.tpAmb, 35);
        return call(nfce::Service::StatusServico, msg.get());
    }
    // The cancellation of a key, built and sent as the till does, now; lastEvent() holds the batch.
    nfce::EventAnswer cancel(const QString &key, const QString &nProt)
    {
        nfce::CancelEvent e;
        e.key = key;
        e.nProt = nProt;
        e.xJust = QStringLiteral("CANCELADA A PEDIDO DO CLIENTE");
        e.when = QDateTime::currentDateTimeUtc();
        e.tpAmb = options_.tpAmb;
        lastEvent_ = nfce::envEventoCancelamento(e, certificate_, 7);
        nfce::WebServiceClient client(certificate_, transport());
        lastAnswer_ = client.call(nfce::Service::RecepcaoEvento, QStringLiteral("SP"), options_.tpAmb, lastEvent_.get());
        return nfce::readEventAnswer(lastAnswer_.get());
    }
    xmlDoc *lastEvent() const { return lastEvent_.get(); }
    // The ret message of the last call that was answered.
    xmlDoc *lastAnswer() const { return lastAnswer_.get(); }

private:
    static TestCert makeCert(const QString &cnpj)
    {
        TestCertOptions o;
        o.cnpj = cnpj;
        o.chain = true;
        return makeTestCert(o);
    }
    static Currency amount(const char *text) { return *Currency::parse(QString::fromLatin1(text)); }

    Options options_;
    QTemporaryDir tmp_;
    QString clientCaFile_;
    TestCert cert_;
    nfce::Certificate certificate_;
    std::unique_ptr<fakesefaz::Server> server_;
    nfce::XmlDoc lastAnswer_;
    nfce::XmlDoc lastEvent_;
};

} // namespace corvane::test
