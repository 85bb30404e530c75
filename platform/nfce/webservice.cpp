/*
 * Builds request messages for the tax authority's NFC-e services, sends them in a SOAP 1.2
 * envelope over mutually authenticated HTTPS, and returns the reply's payload as a document of its
 * own. serviceUrl maps a UF to its authoriser, and the service to a column of a table read once
 * per process from a Qt resource. WebServiceClient turns the certificate and key into PEM and
 * fills a trust store once per client. post runs a libcurl multi transfer, calling pump between
 * polls, while call wraps, posts and unwraps. The builders validate against their schema before
 * returning, and readAnswer and nfeProc turn a reply into a protocol and the final processed
 * document.
 */
#include "platform/nfce/webservice.h"

#include "platform/nfce/certificate.h"
#include "platform/nfce/schema.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QStringList>

#include <curl/curl.h>
#include <libxml/tree.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <mutex>
#include <vector>

namespace corvane::nfce {

namespace {

const char *const kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const char *const kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
const char *const kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Everything call needs per service: the WSDL naming both the nfeDadosMsg namespace and the SOAP
// action, the action's method, the table column and the status reported while waiting.
struct ServiceNames {
    const char *wsdl;     // the WSDL's name: http://www.portalfiscal.inf.br/nfe/wsdl/<wsdl>
    const char *method;   // the SOAP action's method
    int column;           // its path's column in webservices.tsv
    Status status;
};

// Example: Autorizacao gives the action ".../NFeAutorizacao4/nfeAutorizacaoLote", the URL's path
// from column 5 and Status::Recepcao.
ServiceNames namesOf(Service s)
{
    switch (s) {
    case Service::StatusServico: return {"NFeStatusServico4", "nfeStatusServicoNF", 4, Status::StatusServico};
    case Service::Autorizacao: return {"NFeAutorizacao4", "nfeAutorizacaoLote", 5, Status::Recepcao};
    case Service::ConsultaProtocolo: return {"NFeConsultaProtocolo4", "nfeConsultaNF", 6, Status::Consulta};
    case Service::RecepcaoEvento: return {"NFeRecepcaoEvento4", "nfeRecepcaoEvento", 7, Status::Evento};
    case Service::Inutilizacao: return {"NFeInutilizacao4", "nfeInutilizacaoNF", 8, Status::Inutilizacao};
    }
    return {"", "", 0, Status::Idle};
}

// Both maps key on the column after the row's tag; a later row with the same key replaces an
// earlier one.
struct Addresses {
    std::map<QString, QStringList> authorisers;   // name -> its row
    std::map<QString, QString> states;            // UF -> authoriser
};

const Addresses &addresses()
{
    static Addresses a;
    static std::once_flag once;
    std::call_once(once, [] {
        QFile f(QStringLiteral(":/corvane/nfce/webservices.tsv"));
        // An unreadable resource leaves both maps empty, and serviceUrl then throws for every UF.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList cols = line.split(u'\t');
            // An authoriser row needs at least 9 columns so the base columns 2 and 3 and the path
            // columns 4 to 8 exist; shorter rows and unknown tags are skipped without notice.
            if (cols.size() >= 9 && cols[0] == u"autorizador")
                a.authorisers[cols[1]] = cols;
            else if (cols.size() >= 3 && cols[0] == u"uf")
                a.states[cols[1]] = cols[2];
        }
    });
    return a;
}

QByteArray pemOf(EVP_PKEY *key)
{
    // Secure memory is tried first for the private key's PEM copy, with a plain memory BIO as
    // fallback.
    BIO *bio = BIO_new(BIO_s_secmem());
    if (!bio)
        bio = BIO_new(BIO_s_mem());
    QByteArray out;
    // No cipher and no passphrase, so the PEM is unencrypted; any failure leaves out empty, which
    // the constructor rejects.
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out = QByteArray(data, int(n));
    }
    BIO_free(bio);
    return out;
}

// Empty when der is not an X.509 certificate in DER; the constructor relies on that to reject an
// unusable certificate, and a trust file in neither form then adds nothing.
QByteArray pemOfDer(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x)
        return {};
    BIO *bio = BIO_new(BIO_s_mem());
    QByteArray out;
    if (PEM_write_bio_X509(bio, x) == 1) {
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out = QByteArray(data, int(n));
    }
    BIO_free(bio);
    X509_free(x);
    return out;
}

// The first child element with this local name in namespace ns (any namespace when null).
xmlNode *child(xmlNode *parent, const char *name, const char *ns = nullptr)
{
    // Compares local names only, ignoring prefixes, so readAnswer finds fields whatever prefix the
    // reply uses; a null parent yields null.
    for (xmlNode *n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name) &&
            (!ns || (n->ns && xmlStrEqual(n->ns->href, BAD_CAST ns))))
            return n;
    return nullptr;
}

xmlNode *firstElement(xmlNode *parent)
{
    for (xmlNode *n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// A document whose root is a copy of node. The copy declares on its root what it takes from
// outside and nothing more: reconciling would hoist the declarations of a signature inside (the
// authority's, on retEvento) to the root and break it.
XmlDoc docOf(xmlNode *node)
{
    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlDocSetRootElement(doc.get(), xmlDocCopyNode(node, doc.get(), 1));
    return doc;
}

// The root declares the NFe namespace as default and carries versao; out receives it so builders
// can add fields, which text places in that same namespace.
XmlDoc newMessage(const char *root, const char *versao, xmlNode **out)
{
    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *r = xmlNewDocNode(doc.get(), nullptr, BAD_CAST root, nullptr);
    xmlDocSetRootElement(doc.get(), r);
    xmlNs *ns = xmlNewNs(r, BAD_CAST kNfeNamespace, nullptr);
    xmlSetNs(r, ns);
    xmlSetProp(r, BAD_CAST "versao", BAD_CAST versao);
    *out = r;
    return doc;
}

void text(xmlNode *parent, const char *name, const QString &value)
{
    // xmlNewTextChild escapes the value, so callers need not escape characters such as &
    // themselves.
    xmlNewTextChild(parent, parent->ns, BAD_CAST name, BAD_CAST value.toUtf8().constData());
}

} // namespace

QString serviceUrl(Service service, const QString &uf, int tpAmb, const QString &baseOverride)
{
    const Addresses &a = addresses();
    // The UF is trimmed and upper-cased first, so " sp" finds the row of "SP".
    const auto st = a.states.find(uf.trimmed().toUpper());
    if (st == a.states.end())
        throw std::invalid_argument("UF sem serviço de NFC-e: " + uf.toStdString());
    const auto au = a.authorisers.find(st->second);
    if (au == a.authorisers.end())
        throw std::invalid_argument("autorizador desconhecido: " + st->second.toStdString());
    const QStringList &row = au->second;
    // tpAmb 1 takes column 3 and any other value column 2, unless an override replaces both; a
    // base without a trailing slash gains one before the service's path column is appended.
    QString base = baseOverride.isEmpty() ? (tpAmb == 1 ? row[3] : row[2]) : baseOverride;
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + row[namesOf(service).column];
}

// The client's TLS material: PEM certificate and key handed to curl as blobs on each post, and the
// store installed into each connection's SSL context.
struct WebServiceClient::Tls {
    QByteArray certPem, keyPem;
    // The authorities trusted, read once: parsing the system's bundle for every call would
    // cost more than the call on a local network.
    X509_STORE *store = X509_STORE_new();
    ~Tls()
    {
        // The key's PEM is wiped before its memory is released.
        OPENSSL_cleanse(keyPem.data(), size_t(keyPem.size()));
        X509_STORE_free(store);
    }
    void trust(const QByteArray &pem)
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
        while (X509 *x = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr) {
            X509_STORE_add_cert(store, x);   // a certificate already there is kept once
            X509_free(x);
        }
        ERR_clear_error();   // the end of the data reads as an error
    }
};

WebServiceClient::WebServiceClient(const Certificate &certificate, TransportSettings settings)
    : tls_(std::make_unique<Tls>()), settings_(std::move(settings))
{
    static std::once_flag once;
    // libcurl's global setup runs once per process, before post makes the first handle.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    tls_->certPem = pemOfDer(certificate.der());
    tls_->keyPem = pemOf(certificate.key());
    // An empty PEM means the certificate or key couldn't be converted, so no connection could
    // authenticate.
    if (tls_->certPem.isEmpty() || tls_->keyPem.isEmpty())
        throw DocumentError(QStringLiteral("Certificado inutilizável para a conexão: o conjunto de chaves não está definido."));
    if (!tls_->store)
        throw TransportError(QStringLiteral("Não foi possível iniciar a conexão com a SEFAZ."), false);
    // The system bundle is added only when asked for, and an unreadable bundle file is passed over
    // silently.
    if (settings_.useSystemStore) {
        QFile system(QString::fromLatin1(kSystemBundle));
        if (system.open(QIODevice::ReadOnly))
            tls_->trust(system.readAll());
    }
    if (!settings_.trustFolder.isEmpty()) {
        const QDir dir(settings_.trustFolder);
        // Every file in the folder is added in name order: PEM text as is, anything else read as
        // one DER certificate; unreadable files are skipped.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            tls_->trust(bytes.contains("-----BEGIN CERTIFICATE-----") ? bytes : pemOfDer(bytes));
        }
    }
}

QString defaultTrustFolder()
{
    // The environment variable wins; otherwise a fixed folder under the user's generic data
    // location.
    const QString env = qEnvironmentVariable("CORVANE_TRUST_FOLDER");
    if (!env.isEmpty())
        return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("CorvanePDV/confianca"));
}

WebServiceClient::~WebServiceClient() = default;

QByteArray WebServiceClient::post(const QString &url, const QByteArray &action, const QByteArray &body)
{
    // Cleared first, so after a transport failure lastReply_ is empty; after an HTTP error it
    // still holds the body received.
    lastReply_.clear();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> m(curl_multi_init(), curl_multi_cleanup);
    if (!h || !m)
        throw TransportError(QStringLiteral("Não foi possível iniciar a conexão com a SEFAZ."), false);
    QByteArray reply;
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray contentType = "Content-Type: application/soap+xml; charset=utf-8; action=\"" + action + "\"";
    curl_slist *headers = curl_slist_append(nullptr, contentType.constData());
    // The body goes with the headers: no round trip waiting for "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    // With CURL_BLOB_NOCOPY curl reads tls_'s own bytes, so the certificate and key must stay
    // unchanged until the transfer ends.
    curl_blob cert{tls_->certPem.data(), size_t(tls_->certPem.size()), CURL_BLOB_NOCOPY};
    curl_blob key{tls_->keyPem.data(), size_t(tls_->keyPem.size()), CURL_BLOB_NOCOPY};
    CURL *e = h.get();
    curl_easy_setopt(e, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
    // curl reads body in place, and the explicit size means an embedded zero byte would not end it
    // early.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // HTTPS only, TLS 1.2 or newer, with peer and host name checked.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &cert);
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(e, CURLOPT_SSLKEY_BLOB, &key);
    curl_easy_setopt(e, CURLOPT_SSLKEYTYPE, "PEM");
    // Only the authorities of the store above: no default bundle, no folder.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    // The callback hands the client's store to each new SSL context; set1 adds a reference, so Tls
    // keeps ownership and the store outlives the transfer.
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, tls_->store);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, +[](CURL *, void *context, void *store) {
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(context), static_cast<X509_STORE *>(store));
        return CURLE_OK;
    });
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(settings_.timeoutMs));
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t n, void *out) {
        static_cast<QByteArray *>(out)->append(data, qsizetype(size * n));
        return size * n;
    });
    // The multi interface lets the loop return to the caller: each poll waits at most 30 ms and is
    // followed by pump, so a waiting till is pumped about every 30 ms.
    curl_multi_add_handle(m.get(), e);
    int running = 1;
    while (running) {
        // A multi error ends the loop; the result then comes from whatever completion message is
        // read below.
        if (curl_multi_perform(m.get(), &running) != CURLM_OK)
            break;
        if (running) {
            curl_multi_poll(m.get(), nullptr, 0, 30, nullptr);
            if (pump)
                pump();
        }
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    // Takes the result of the completed transfer; request size and HTTP code are read before the
    // handle leaves the multi handle.
    while (CURLMsg *msg = curl_multi_info_read(m.get(), &left))
        if (msg->msg == CURLMSG_DONE)
            code = msg->data.result;
    long requestSize = 0, httpCode = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestSize);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &httpCode);
    curl_multi_remove_handle(m.get(), e);
    if (code != CURLE_OK) {
        // Once the request went out, the authority may have taken it: the outcome is unknown.
        const bool sent = requestSize > 0 && code != CURLE_COULDNT_CONNECT && code != CURLE_COULDNT_RESOLVE_HOST;
        const QString why = code == CURLE_OPERATION_TIMEDOUT ? QStringLiteral("tempo esgotado")
                                                             : QString::fromUtf8(curl_easy_strerror(code));
        throw TransportError(QStringLiteral("Sem resposta da SEFAZ (%1): %2").arg(url, why), sent);
    }
    lastReply_ = reply;
    // An error status whose body has an Envelope is returned so call can read the SOAP Fault in
    // it; without one it is a transport error counted as sent.
    if (httpCode >= 400 && !reply.contains("Envelope"))
        throw TransportError(QStringLiteral("A SEFAZ respondeu HTTP %1 em %2.").arg(httpCode).arg(url), true);
    return reply;
}

XmlDoc WebServiceClient::call(Service service, const QString &uf, int tpAmb, xmlDoc *message)
{
    const ServiceNames names = namesOf(service);
    const QByteArray wsdl = QByteArray("http://www.portalfiscal.inf.br/nfe/wsdl/") + names.wsdl;

    // Envelope and Body use the soap12 prefix and nfeDadosMsg declares the WSDL as its default
    // namespace; the message root is copied whole, so message stays the caller's.
    XmlDoc envelope(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *env = xmlNewDocNode(envelope.get(), nullptr, BAD_CAST "Envelope", nullptr);
    xmlDocSetRootElement(envelope.get(), env);
    xmlNs *soap = xmlNewNs(env, BAD_CAST kSoap12, BAD_CAST "soap12");
    xmlSetNs(env, soap);
    xmlNode *body = xmlNewChild(env, soap, BAD_CAST "Body", nullptr);
    xmlNode *dados = xmlNewChild(body, nullptr, BAD_CAST "nfeDadosMsg", nullptr);
    xmlSetNs(dados, xmlNewNs(dados, BAD_CAST wsdl.constData(), nullptr));
    xmlAddChild(dados, xmlDocCopyNode(xmlDocGetRootElement(message), envelope.get(), 1));

    // The service's status is reported before the post; the Idle guard reports Idle on every exit,
    // a throw included.
    if (onStatus)
        onStatus(names.status);
    struct Idle {
        const StatusListener &l;
        ~Idle()
        {
            if (l)
                l(Status::Idle);
        }
    } idle{onStatus};
    // The SOAP action is the WSDL URI, a slash and the method, e.g.
    // ".../NFeStatusServico4/nfeStatusServicoNF"; post puts it in the Content-Type's action
    // parameter.
    const QByteArray reply = post(serviceUrl(service, uf, tpAmb, settings_.baseOverride), wsdl + '/' + names.method,
                                  serialize(envelope.get()));

    XmlDoc answer = parse(reply);
    xmlNode *root = xmlDocGetRootElement(answer.get());
    // The reply's Body is sought in the SOAP 1.2 namespace, then in SOAP 1.1's.
    xmlNode *answerBody = child(root, "Body", kSoap12);
    if (!answerBody)
        answerBody = child(root, "Body", kSoap11);
    if (!answerBody)
        throw DocumentError(QStringLiteral("Resposta da SEFAZ sem corpo SOAP."));
    if (xmlNode *fault = child(answerBody, "Fault")) {
        // SOAP 1.2 puts the fault's text under Reason/Text; failing that, the whole Fault's text
        // is used.
        const QString reason = textOf(child(child(fault, "Reason"), "Text"));
        throw DocumentError(QStringLiteral("A SEFAZ recusou a mensagem: %1").arg(reason.isEmpty() ? textOf(fault) : reason));
    }
    xmlNode *result = firstElement(answerBody);
    // The payload is unwrapped from nfeResultMsg when present; otherwise the body's first element
    // is taken as the payload.
    xmlNode *ret = result && xmlStrEqual(result->name, BAD_CAST "nfeResultMsg") ? firstElement(result) : result;
    if (!ret)
        throw DocumentError(QStringLiteral("Resposta da SEFAZ vazia."));
    // Copied into a document of its own, so answer can be freed when call returns.
    return docOf(ret);
}

XmlDoc consStatServ(int tpAmb, int cUF)
{
    xmlNode *r = nullptr;
    // Fields go in the order the schema's sequence requires, and validate throws before an invalid
    // message is returned.
    XmlDoc doc = newMessage("consStatServ", "4.00", &r);
    text(r, "tpAmb", QString::number(tpAmb));
    text(r, "cUF", QString::number(cUF));
    text(r, "xServ", QStringLiteral("STATUS"));
    validate(doc.get(), Schema::ConsStatServ);
    return doc;
}

XmlDoc consSitNFe(int tpAmb, const QString &key)
{
    xmlNode *r = nullptr;
    XmlDoc doc = newMessage("consSitNFe", "4.00", &r);
    text(r, "tpAmb", QString::number(tpAmb));
    text(r, "xServ", QStringLiteral("CONSULTAR"));
    text(r, "chNFe", key);
    validate(doc.get(), Schema::ConsSitNFe);
    return doc;
}

XmlDoc enviNFe(const QByteArray &signedNFe, qint64 idLote)
{
    // signedNFe is parsed and its root copied whole, signature included, behind idLote and
    // indSinc; the parsed original is freed on return.
    const XmlDoc nfe = parse(signedNFe);
    xmlNode *r = nullptr;
    XmlDoc doc = newMessage("enviNFe", "4.00", &r);
    text(r, "idLote", QString::number(idLote));
    text(r, "indSinc", QStringLiteral("1"));
    xmlAddChild(r, xmlDocCopyNode(xmlDocGetRootElement(nfe.get()), doc.get(), 1));
    validate(doc.get(), Schema::EnviNFe);
    return doc;
}

Answer readAnswer(xmlDoc *answer)
{
    xmlNode *root = xmlDocGetRootElement(answer);
    Answer a;
    // child tolerates a null parent, so a protNFe without infProt yields null lookups instead of
    // failing inside child; toInt gives 0 for text that isn't a number.
    a.cStat = textOf(child(root, "cStat")).toInt();
    a.xMotivo = textOf(child(root, "xMotivo"));
    a.dhRecbto = textOf(child(root, "dhRecbto"));
    if (xmlNode *prot = child(root, "protNFe")) {
        xmlNode *inf = child(prot, "infProt");
        Protocol p;
        p.chNFe = textOf(child(inf, "chNFe"));
        p.nProt = textOf(child(inf, "nProt"));
        p.digVal = textOf(child(inf, "digVal"));
        p.dhRecbto = textOf(child(inf, "dhRecbto"));
        p.cStat = textOf(child(inf, "cStat")).toInt();
        p.xMotivo = textOf(child(inf, "xMotivo"));
        // The protocol is serialized as a document of its own, ready to be passed to nfeProc.
        p.xml = serialize(docOf(prot).get());
        a.protocol = p;
    }
    return a;
}

QByteArray nfeProc(const QByteArray &signedNFe, const QByteArray &protNFe)
{
    const XmlDoc nfe = parse(signedNFe);
    const XmlDoc prot = parse(protNFe);
    xmlNode *r = nullptr;
    XmlDoc doc = newMessage("nfeProc", "4.00", &r);
    // The NFe comes before its protNFe, and the whole is validated against the procNFe schema
    // before being serialized.
    xmlAddChild(r, xmlDocCopyNode(xmlDocGetRootElement(nfe.get()), doc.get(), 1));
    xmlAddChild(r, xmlDocCopyNode(xmlDocGetRootElement(prot.get()), doc.get(), 1));
    validate(doc.get(), Schema::ProcNFe);
    return serialize(doc.get());
}

} // namespace corvane::nfce
