#include "tools/fakesefaz/server.h"

#include "platform/nfce/accesskey.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/qrcode.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/signature.h"
#include "platform/nfce/xmldoc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

namespace corvane::fakesefaz {

namespace {

using Clock = std::chrono::steady_clock;
using nfce::XmlDoc;

// Limits of what a connection may send and how long it may take.
constexpr qsizetype kMaxHeader = 16 * 1024;
constexpr qsizetype kMaxBody = 2 * 1024 * 1024;
constexpr int kMaxConnections = 16;
constexpr auto kHandshakeTime = std::chrono::seconds(10);
constexpr auto kRequestTime = std::chrono::seconds(30);
constexpr auto kSilenceTime = std::chrono::minutes(10);   // the longest a silent answer holds a connection

const char *const kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const char *const kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
const char *const kVerAplic = "CORVANE-FAKESEFAZ-1";
// Every timestamp written by now() and the two-digit year in protocol numbers use this fixed
// offset, so they carry a -03:00 suffix whatever the host's time zone.
const int kUtcOffset = -3 * 3600;   // the authority's clock

// The answers' texts, as the authorities write them (without accents).
const std::map<int, const char *> kMotivos = {
    {100, "Autorizado o uso da NF-e"},
    {101, "Cancelamento de NF-e homologado"},
    {104, "Lote processado"},
    {107, "Servico em Operacao"},
    {110, "Uso Denegado"},
    {128, "Lote de Evento Processado"},
    {135, "Evento registrado e vinculado a NF-e"},
    {150, "Autorizado o uso da NF-e, autorizacao fora de prazo"},
    {151, "Cancelamento de NF-e homologado fora de prazo"},
    {155, "Cancelamento homologado fora de prazo"},
    {204, "Rejeicao: Duplicidade de NF-e"},
    {205, "Rejeicao: NF-e esta denegada na base de dados da SEFAZ"},
    {215, "Rejeicao: Falha no schema XML"},
    {217, "Rejeicao: NF-e nao consta na base de dados da SEFAZ"},
    {218, "Rejeicao: NF-e ja esta cancelada na base de dados da SEFAZ"},
    {222, "Rejeicao: Protocolo de Autorizacao de Uso difere do cadastrado"},
    {225, "Rejeicao: Falha no Schema XML do lote de NFe"},
    {236, "Rejeicao: Chave de Acesso com digito verificador invalido"},
    {252, "Rejeicao: Ambiente informado diverge do Ambiente de recebimento"},
    {297, "Rejeicao: Assinatura difere do calculado"},
    {394, "Rejeicao: Nao informado o QR-Code"},
    {395, "Rejeicao: Endereco do site da UF da Consulta via QRCode diverge do previsto"},
    {462, "Rejeicao: Codigo Identificador do CSC no QR-Code nao cadastrado na SEFAZ"},
    {464, "Rejeicao: Codigo de Hash no QR-Code difere do calculado"},
    {501, "Rejeicao: Prazo de Cancelamento superior ao previsto na Legislacao"},
    {539, "Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso"},
    {573, "Rejeicao: Duplicidade de Evento"},
    {580, "Rejeicao: O evento exige uma NF-e autorizada"},
    {613, "Rejeicao: Chave de Acesso difere da existente em BD"},
    {764, "Rejeicao: Solicitada resposta sincrona para Lote com mais de uma NF-e"},
    {778, "Rejeicao: Informado NCM inexistente"},
    {878, "Rejeicao: Endereco do site da UF da Consulta por chave de acesso diverge do previsto"},
    {999, "Rejeicao: Erro nao catalogado"},
};

// A code missing from kMotivos falls back to the bare word "Rejeicao"; a detail is appended after
// one space, so motivo(218, "[nProt:X]") gives the 218 text followed by " [nProt:X]".
QString motivo(int cStat, const QString &detail = {})
{
    const auto it = kMotivos.find(cStat);
    const QString text = QString::fromLatin1(it == kMotivos.end() ? "Rejeicao" : it->second);
    return detail.isEmpty() ? text : text + u' ' + detail;
}

// The one table behind both scenarioName and scenarioFromName; a scenario left out of it would
// have an empty name and could not be picked from the command line or stdin.
const std::map<Scenario, const char *> kScenarioNames = {
    {Scenario::Batch104, "batch104"},         {Scenario::Authorise, "authorise"},
    {Scenario::Denied110, "denied110"},       {Scenario::Late150, "late150"},
    {Scenario::Duplicate204, "duplicate204"}, {Scenario::Duplicate539, "duplicate539"},
    {Scenario::Rejection613, "rejection613"}, {Scenario::NcmInexistente, "ncm778"},
    {Scenario::TimeoutAfterReceiving, "timeout"}, {Scenario::Refuse, "refuse"},
    {Scenario::Hang, "hang"},
};

// OpenSSL objects owned.
template <typename T, void (*Free)(T *)> struct Deleter {
    // Lets std::unique_ptr release each OpenSSL object with that library's own free function, so
    // early returns and thrown errors leave no object behind.
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using SslCtx = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Reports only the earliest queued OpenSSL error, then clears the whole queue so a later failure
// does not show a stale one. Always throws std::runtime_error: Server::start passes it to its
// caller, and inside a request serve turns it into a SOAP fault.
[[noreturn]] void fail(const QString &what)
{
    unsigned long e = ERR_get_error();
    QString detail;
    if (e) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        detail = QStringLiteral(": ") + QString::fromLatin1(buf);
    }
    ERR_clear_error();
    throw std::runtime_error((QStringLiteral("fake SEFAZ: ") + what + detail).toStdString());
}

// Files only this user reads.
void writePrivate(const QString &path, const QByteArray &bytes)
{
    // Writes path.tmp and renames it over path, so a reader sees the old file or the complete new
    // one. O_TRUNC empties a .tmp left by an earlier failed run; the 0600 mode applies only when
    // the file is created.
    const QByteArray name = QFile::encodeName(path + QStringLiteral(".tmp"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot write %1").arg(path));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write cut short by a signal is retried; a zero-byte write or any other error closes
        // the descriptor and throws.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            fail(QStringLiteral("cannot write %1").arg(path));
        }
        done += n;
    }
    // fsync comes before rename so the bytes are on disk before the new name points at them; a
    // failure of any of the three steps throws.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(name.constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("cannot write %1").arg(path));
}

// An empty array for a missing or unreadable file, so callers cannot tell it from an empty file;
// the PEM and XML parsers that follow then simply find nothing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies out what a memory BIO holds; the BIO keeps and later frees its own buffer.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(n));
}

QByteArray pemOf(X509 *x)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), x) != 1)
        fail(QStringLiteral("PEM"));
    return bioBytes(bio.get());
}

// A secure-memory BIO holds the private key while it is encoded; the PEM is written with no
// cipher, so the key file is protected only by its 0600 mode.
QByteArray pemOf(EVP_PKEY *k)
{
    Bio bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail(QStringLiteral("PEM"));
    return bioBytes(bio.get());
}

// A null Cert when the file is missing or holds no PEM certificate; loadOrMakeCertificates treats
// that as "make a new one".
Cert readCert(const QString &path)
{
    const QByteArray pem = readFile(path);
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key readKey(const QString &path)
{
    QByteArray pem = readFile(path);
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Key k(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Wipes the in-memory copy of the key's PEM once it has been parsed.
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
    return k;
}

// The context names both issuer and subject because the "hash" and "keyid:always" values are
// computed from their keys; for a self-signed certificate the issuer passed is the certificate
// itself.
void addExt(X509 *x, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(x, ext.get(), -1) != 1)
        fail(QStringLiteral("extension %1").arg(QString::fromLatin1(value)));
}

// A certificate for key, signed by issuerKey (itself when issuer is null).
Cert makeCert(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, int days, bool ca)
{
    Cert x(X509_new());
    unsigned char serial[16];
    if (!x || RAND_bytes(serial, sizeof serial) != 1)
        fail(QStringLiteral("certificate"));
    // Clearing the top bit of the first byte keeps the 128-bit random serial a positive DER
    // INTEGER.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
    BN_free(bn);
    X509_NAME *name = X509_get_subject_name(x.get());
    if (!serialSet || X509_set_version(x.get(), X509_VERSION_3) != 1 ||
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("BR"), -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("SEFAZ DE TESTE"), -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0) != 1 ||
        X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600) ||
        !X509_time_adj_ex(X509_getm_notAfter(x.get()), days, 0, nullptr) || X509_set_pubkey(x.get(), key) != 1)
        fail(QStringLiteral("certificate"));
    // With no issuer the certificate signs itself, so the extension context uses it as its own
    // issuer.
    X509 *signer = issuer ? issuer : x.get();
    addExt(x.get(), signer, NID_subject_key_identifier, "hash");
    if (ca) {
        addExt(x.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(x.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExt(x.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExt(x.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExt(x.get(), signer, NID_ext_key_usage, "serverAuth");
        addExt(x.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    if (X509_sign(x.get(), issuerKey, EVP_sha256()) <= 0)
        fail(QStringLiteral("signing the certificate"));
    return x;
}

Key rsaKey()
{
    // A fresh 2048-bit RSA key; used only when no usable key is on disk.
    Key k(EVP_RSA_gen(2048));
    if (!k)
        fail(QStringLiteral("RSA key"));
    return k;
}

// The certificates a trust file holds: one DER, or any number of PEM blocks.
std::vector<Cert> certificatesIn(const QString &path)
{
    const QByteArray bytes = readFile(path);
    std::vector<Cert> out;
    // The PEM marker decides the format; a file without it is read as a single DER certificate.
    if (bytes.contains("-----BEGIN")) {
        Bio bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
        while (X509 *x = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr)
            out.emplace_back(x);
        // When a file has no readable certificate, out stays empty and makeContext refuses that
        // file.
        ERR_clear_error();   // the end of the file
    } else {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        // d2i_X509 takes only the first certificate; any bytes after it are ignored.
        if (X509 *x = d2i_X509(nullptr, &p, long(bytes.size())))
            out.emplace_back(x);
    }
    return out;
}

// With no CA named, any client certificate will do, as long as it is one and in its validity.
int acceptAnyIssuer(int ok, X509_STORE_CTX *ctx)
{
    // OpenSSL calls this for each verification error. Only the errors about a missing, self-signed
    // or untrusted issuer are waived; any other error, such as an expired certificate or a bad
    // signature, still fails the handshake.
    if (ok)
        return 1;
    switch (X509_STORE_CTX_get_error(ctx)) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return 1;
    default:
        return 0;
    }
}

QString now()
{
    // The current instant at the fixed offset in ISO form, used as dhRecbto, dhRegEvento and in
    // every answer head.
    return QDateTime::currentDateTimeUtc().toOffsetFromUtc(kUtcOffset).toString(Qt::ISODate);
}

QString xmlEscaped(const QString &s)
{
    // toHtmlEscaped turns &, <, > and double quotes into entities, which is enough for element
    // text.
    return s.toHtmlEscaped();
}

QByteArray element(const char *name, const QString &value)
{
    // Builds one text element, escaping its value: element("cStat", "104") gives
    // "<cStat>104</cStat>".
    return QByteArray("<") + name + '>' + xmlEscaped(value).toUtf8() + "</" + name + '>';
}

// Parsing of what arrives: no network, no messages on stderr.
XmlDoc parseQuietly(const QByteArray &bytes)
{
    // NONET forbids fetching external resources while parsing, and the two quiet flags keep
    // libxml2 off stderr. Malformed input gives an XmlDoc that tests false, which callers check
    // before use.
    return XmlDoc(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

xmlNode *firstElement(xmlNode *parent)
{
    // Skips text, comments and other non-element children; null for a null parent or one with no
    // element child.
    for (xmlNode *n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

bool named(xmlNode *n, const char *name, const char *ns)
{
    // Matches on local name and namespace URI, not on the prefix, so an envelope with any prefix
    // for the SOAP 1.2 namespace passes.
    return n && xmlStrEqual(n->name, BAD_CAST name) && n->ns && xmlStrEqual(n->ns->href, BAD_CAST ns);
}

QString nsOf(xmlNode *n)
{
    return n && n->ns ? QString::fromUtf8(reinterpret_cast<const char *>(n->ns->href)) : QString();
}

// A document whose root is a copy of node. The copy declares what it takes from outside on its
// root and nothing more (reconciling would declare more, and change the signed element's
// canonical form).
XmlDoc docOf(xmlNode *node)
{
    // A deep copy into a new document. The NF-e digest, signature checks and schema validation all
    // run on these standalone documents rather than inside the SOAP envelope.
    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *copy = xmlDocCopyNode(node, doc.get(), 1);
    xmlDocSetRootElement(doc.get(), copy);
    return doc;
}

// The text at a path of child elements in the NF-e namespace.
QString textAt(xmlNode *from, std::initializer_list<const char *> path)
{
    // Follows each named child in turn; the result is an empty string when the path ends at no
    // element, and otherwise the trimmed text.
    xmlNode *n = from;
    for (const char *name : path)
        n = nfce::childElement(n, name);
    return n ? nfce::textOf(n).trimmed() : QString();
}

QString validUf(const QString &code)
{
    // Any code the pattern does not accept, empty included, is answered as "35", so every reply
    // head carries a well-formed cUF even for a rejected request.
    static const QRegularExpression uf(QStringLiteral("^(1[1-7]|2[1-9]|3[1235]|4[1-3]|5[0-3])$"));
    return uf.match(code).hasMatch() ? code : QStringLiteral("35");
}

// Upper-case hex of the SHA-1 digest, compared by checkQrCode with the upper-cased hash in the QR
// code; empty when the digest cannot be computed.
QByteArray sha1Hex(const QByteArray &data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), md, &n, EVP_sha1(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(md), int(n)).toHex().toUpper();
}

enum class Service { Status, Authorisation, Query, Event };

struct Route {
    Service service;
    const char *wsdl;      // nfeDadosMsg's namespace, after kWsdl
    const char *message;   // the message element
};

// The service a path names, whatever the authoriser's way of writing it
// (NfeStatusServico/NfeStatusServico4.asmx, NFeStatusServico4, ...).
std::optional<Route> routeOf(const QByteArray &path)
{
    // Drops the query string, keeps the last path segment and lower-cases it:
    // "/ws/NFeAutorizacao4.asmx?wsdl" becomes "nfeautorizacao4".
    QString last = QString::fromLatin1(path).section(u'?', 0, 0).section(u'/', -1).toLower();
    if (last.endsWith(QStringLiteral(".asmx")))
        last.chop(5);
    if (last.contains(QStringLiteral("statusservico")))
        return Route{Service::Status, "NFeStatusServico4", "consStatServ"};
    // Tested before "autorizacao", which it contains: the asynchronous result service gets no
    // route and the client a 404.
    if (last.contains(QStringLiteral("retautorizacao")))
        return std::nullopt;
    if (last.contains(QStringLiteral("autorizacao")))
        return Route{Service::Authorisation, "NFeAutorizacao4", "enviNFe"};
    // "consulta" is reached only after the status test, so a consulta-protocolo path goes to
    // Query.
    if (last.contains(QStringLiteral("consulta")))
        return Route{Service::Query, "NFeConsultaProtocolo4", "consSitNFe"};
    if (last.contains(QStringLiteral("recepcaoevento")))
        return Route{Service::Event, "NFeRecepcaoEvento4", "envEvento"};
    return std::nullopt;
}

// An HTTP answer, or none (the connection is held silent until the client gives up).
struct Reply {
    int http = 200;
    QByteArray body;
    // Set by the hang, refuse and timeout scenarios; serve then writes nothing and holds the
    // connection.
    bool silent = false;
    QString summary;   // for the log
};

// The answer's nfeResultMsg takes the namespace kWsdl followed by the service name, mirroring the
// nfeDadosMsg that answer() checks in the request.
QByteArray envelope(const char *wsdl, const QByteArray &message)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                      "<soap:Envelope xmlns:soap=\"") +
           kSoap12 + "\"><soap:Body><nfeResultMsg xmlns=\"" + kWsdl + wsdl + "\">" + message +
           "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// A SOAP 1.2 Sender fault with HTTP 500; the reason is escaped because it may quote the request or
// an exception.
Reply fault(const QString &reason)
{
    Reply r;
    r.http = 500;
    r.body = QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") + kSoap12 +
             "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code>"
             "<soap:Reason><soap:Text xml:lang=\"pt-BR\">" + xmlEscaped(reason).toUtf8() +
             "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
    r.summary = QStringLiteral("fault: ") + reason;
    return r;
}

// Every answer closes the connection after its body, and Content-Length is always the body's exact
// size; a code missing from the table is sent with the reason "Error".
QByteArray httpMessage(int code, const QByteArray &body, const char *type = "application/soap+xml; charset=utf-8")
{
    static const std::map<int, const char *> reasons = {{200, "OK"}, {400, "Bad Request"}, {404, "Not Found"},
                                                        {405, "Method Not Allowed"}, {411, "Length Required"},
                                                        {413, "Payload Too Large"}, {415, "Unsupported Media Type"},
                                                        {500, "Internal Server Error"}};
    const auto it = reasons.find(code);
    return QByteArray("HTTP/1.1 ") + QByteArray::number(code) + ' ' + (it == reasons.end() ? "Error" : it->second) +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A TLS connection on a non-blocking socket; every wait also ends when the server stops.
class Link {
public:
    // Owns fd, which the destructor closes; wake is the server's pipe read end, which Link only
    // polls.
    Link(int fd, int wake) : fd_(fd), wake_(wake) {}
    ~Link()
    {
        // SSL_shutdown is sent only after a finished handshake; one call sends close_notify and
        // does not wait for the peer's.
        if (ssl_ && ready_)
            SSL_shutdown(ssl_.get());
        ssl_.reset();
        ::close(fd_);
    }
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Readiness of the socket for events before the deadline; false on stop, time-out or error.
    bool wait(short events, Clock::time_point deadline) const
    {
        for (;;) {
            // The time left is worked out again on every turn, so interrupted or empty polls never
            // stretch the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
            // Each poll waits at most a second; the loop then checks the deadline again.
            const int n = ::poll(fds, 2, int(std::min<long long>(left, 1000)));
            if (n < 0 && errno != EINTR)
                return false;
            // Nothing here reads the byte Server::stop writes, so the pipe stays readable and
            // every wait from then on ends at once, in every thread.
            if (fds[1].revents)
                return false;
            if (n > 0 && fds[0].revents)
                return true;
        }
    }

    // Retries an SSL call through its WANT_READ / WANT_WRITE; returns its last result.
    template <typename F> int retry(F call, Clock::time_point deadline)
    {
        for (;;) {
            // Emptying the error queue first makes SSL_get_error describe only this call.
            ERR_clear_error();
            const int rc = call();
            if (rc > 0)
                return rc;
            const int err = SSL_get_error(ssl_.get(), rc);
            if (err == SSL_ERROR_WANT_READ) {
                if (!wait(POLLIN, deadline))
                    return -1;
            } else if (err == SSL_ERROR_WANT_WRITE) {
                if (!wait(POLLOUT, deadline))
                    return -1;
            } else {
                // The peer's close_notify counts as an orderly end of stream (0); every other
                // failure, and a stop or time-out inside wait, gives -1.
                return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
            }
        }
    }

    // Empty on success, else why the handshake failed.
    QString handshake(SSL_CTX *ctx)
    {
        // Every connection gets a fresh SSL object from the one shared context, so each does its
        // own full handshake.
        ssl_.reset(SSL_new(ctx));
        if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1)
            return QStringLiteral("no TLS session");
        const int rc = retry([&] { return SSL_accept(ssl_.get()); }, Clock::now() + kHandshakeTime);
        if (rc == 1) {
            ready_ = true;
            return {};
        }
        QString why = QStringLiteral("handshake failed");
        // A failed certificate check is reported through the verification result, e.g. "handshake
        // failed: certificate has expired"; other failures use the first OpenSSL error left in the
        // queue.
        const long verify = SSL_get_verify_result(ssl_.get());
        if (verify != X509_V_OK)
            why += QStringLiteral(": ") + QString::fromLatin1(X509_verify_cert_error_string(verify));
        else if (const unsigned long e = ERR_peek_error()) {
            char buf[256];
            ERR_error_string_n(e, buf, sizeof buf);
            why += QStringLiteral(": ") + QString::fromLatin1(buf);
        }
        ERR_clear_error();
        return why;
    }

    // Bytes read (0 at the end of the stream, -1 on error, stop or time-out).
    int read(char *buf, int size, Clock::time_point deadline)
    {
        return retry([&] { return SSL_read(ssl_.get(), buf, size); }, deadline);
    }

    bool writeAll(const QByteArray &bytes, Clock::time_point deadline)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // Writes at most 64 KiB per SSL_write call; the whole answer shares one deadline.
            const int n = retry(
                [&] { return SSL_write(ssl_.get(), bytes.constData() + done, int(std::min<qsizetype>(bytes.size() - done, 1 << 16))); },
                deadline);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads what the client still sends after an answer given before its request ended, so that
    // closing does not reset the connection under the answer. Bounded in bytes and time.
    void drain()
    {
        // Stops at twice kMaxBody bytes read, two seconds, the end of the stream or a stop,
        // whichever comes first.
        char buf[16384];
        qsizetype total = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        int n;
        while (total < 2 * kMaxBody && (n = read(buf, sizeof buf, deadline)) > 0)
            total += n;
    }

    // Holds the connection without a word until the client closes it or the server stops.
    void holdSilent()
    {
        char buf[4096];
        // Reads and throws away whatever arrives, for up to kSilenceTime, so the client sees a
        // live connection that never answers.
        const auto deadline = Clock::now() + kSilenceTime;
        while (read(buf, sizeof buf, deadline) > 0) {
        }
    }

private:
    int fd_;
    int wake_;
    Ssl ssl_;
    bool ready_ = false;
};

struct Request {
    QByteArray method, path, contentType, body;
};

// Reads one HTTP/1.1 request. On a request it cannot take, returns the answer to give instead.
std::variant<Request, Reply, std::monostate> readRequest(Link &link)
{
    // One deadline covers the headers and the whole body: a client that trickles bytes is cut off
    // after kRequestTime.
    const auto deadline = Clock::now() + kRequestTime;
    QByteArray data;
    char buf[16384];
    qsizetype headerEnd = -1;
    while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
        // The size is checked before each read, so data may pass kMaxHeader by up to one buffer
        // before the 413 is returned.
        if (data.size() > kMaxHeader) {
            Reply r;
            r.http = 413;
            r.summary = QStringLiteral("header too long");
            return r;
        }
        const int n = link.read(buf, sizeof buf, deadline);
        if (n <= 0)
            return std::monostate{};
        data.append(buf, n);
    }
    Request req;
    // Lines are split on bare LF and each is trimmed, which also removes the CR of CRLF endings.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // The request line must be exactly three words, as in "POST /ws/NFeAutorizacao4.asmx
    // HTTP/1.1".
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        Reply r;
        r.http = 400;
        r.summary = QStringLiteral("not HTTP");
        return r;
    }
    req.method = first[0];
    req.path = first[1];
    qint64 length = -1;
    bool expectContinue = false, chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A Content-Length that is not a number or is negative is marked -2, so it is answered 400
        // rather than 411.
        if (name == "content-length") {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                length = -2;
        } else if (name == "content-type") {
            req.contentType = value;
        } else if (name == "expect") {
            expectContinue = value.toLower() == "100-continue";
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding header at all counts as chunked, which is refused below.
            chunked = true;
        }
    }
    // The method is checked only after every header has been read, so the early reply rests on the
    // whole head.
    if (req.method != "POST") {
        Reply r;
        r.http = 405;
        r.summary = QStringLiteral("method ") + QString::fromLatin1(req.method.left(16));
        return r;
    }
    if (chunked || length < 0) {
        Reply r;
        // No length header gives -1 and 411; a malformed one gives -2 and 400; chunked with a
        // valid length also gets 411.
        r.http = length == -2 ? 400 : 411;
        r.summary = QStringLiteral("no content length");
        return r;
    }
    if (length > kMaxBody) {
        Reply r;
        r.http = 413;
        r.summary = QStringLiteral("request too large");
        return r;
    }
    // Bytes that arrived with the head after the blank line are the start of the body.
    req.body = data.mid(headerEnd + 4);
    // "100 Continue" is sent only when the client asked for it and its body has not fully arrived
    // yet.
    if (expectContinue && req.body.size() < length && !link.writeAll("HTTP/1.1 100 Continue\r\n\r\n", deadline))
        return std::monostate{};
    while (req.body.size() < length) {
        const int n = link.read(buf, int(std::min<qint64>(sizeof buf, length - req.body.size())), deadline);
        if (n <= 0)
            return std::monostate{};
        req.body.append(buf, n);
    }
    // Anything past Content-Length, such as a pipelined second request, is dropped; each
    // connection answers only one request.
    if (req.body.size() > length)
        req.body.truncate(length);
    return req;
}

} // namespace

QString scenarioName(Scenario scenario)
{
    const auto it = kScenarioNames.find(scenario);
    return it == kScenarioNames.end() ? QString() : QString::fromLatin1(it->second);
}

// The name is trimmed and compared case-insensitively, so " Late150 " selects late150; an unknown
// name gives nothing.
std::optional<Scenario> scenarioFromName(const QString &name)
{
    for (const auto &[s, n] : kScenarioNames)
        if (name.trimmed().compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return s;
    return std::nullopt;
}

// Everything the server shares between the acceptor, the workers and the public setters. The
// fields below authorising are read and written under m.
struct Server::Impl {
    explicit Impl(Settings s) : settings(std::move(s)) {}

    // A document the authority holds.
    struct Record {
        // protNFe is the exact XML returned in answers and saved as <key>.xml; cStat is the stored
        // document's status, such as 100, 110 or 150.
        QByteArray protNFe;
        int cStat = 0;
        QString nProt, digVal;
        QString cancelProt;   // the cancellation event's protocol, when cancelled
        bool cancelledLate = false;
    };

    // What the authorisation of one document came to.
    struct Verdict {
        // top is the batch status of retEnviNFe, 104 unless the authorise scenario sets 100; cStat
        // and xMotivo describe the document itself.
        int top = 104;
        int cStat = 0;
        QString xMotivo, nProt;
        // silent withholds the answer even though the verdict, and the kept protocol, stand.
        bool keep = false;      // kept as the protocol of the key
        bool silent = false;
    };

    Settings settings;
    SslCtx ctx;
    // Set by makeContext and used by signedRetEvento; it is empty before start.
    std::optional<nfce::Certificate> signer;   // the server's key and certificate, for what it signs
    int listenFd = -1;
    // Its read end wakes every wait when Server::stop writes a byte.
    int wakePipe[2] = {-1, -1};
    quint16 boundPort = 0;
    std::thread acceptor;
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    // Only the acceptor thread adds, reaps and joins these; each worker sets only its own done
    // flag.
    std::list<Worker> workers;   // the acceptor's only

    // Held across a whole authorisation decision, from judge until the protocol is kept. m is
    // taken inside it, never the other way round.
    std::mutex authorising;
    mutable std::mutex m;
    Scenario scenario = Scenario::Batch104;
    // Scenarios waiting to be used, one per authorisation (or one refused connection); the
    // scenario field applies once it is empty.
    QList<Scenario> queue;
    EventScenario eventScenario = EventScenario::Register135;
    bool staleQuery = false;
    int delayMs = 0;
    int requests = 0;
    // The last protocol sequence number handed out; reloaded from disk at start so numbers keep
    // growing across restarts.
    qint64 lastSeq = 0;
    std::map<QString, Record> records;       // by key
    // Lets judge find another key already kept for the same document number.
    QHash<QString, QString> byNumber;        // CNPJ+mod+serie+nNF -> key

    QString recordsDir() const { return settings.dir + QStringLiteral("/autorizadas"); }

    void log(const QString &line) const
    {
        if (settings.log)
            settings.log(line);
    }

    // ---- certificates --------------------------------------------------------------------

    void loadOrMakeCertificates(Key &serverKey, Cert &serverCert)
    {
        const QString caPem = settings.dir + QStringLiteral("/ca.pem"), caKeyFile = settings.dir + QStringLiteral("/ca.key");
        const QString srvPem = settings.dir + QStringLiteral("/server.pem"), srvKeyFile = settings.dir + QStringLiteral("/server.key");
        Cert ca = readCert(caPem);
        Key caKey = readKey(caKeyFile);
        ERR_clear_error();
        // The CA on disk is reused only when both files parse, the key belongs to the certificate
        // and the certificate has not expired.
        const bool caUsable = ca && caKey && X509_check_private_key(ca.get(), caKey.get()) == 1 &&
                              X509_cmp_time(X509_get0_notAfter(ca.get()), nullptr) > 0;
        if (!caUsable) {
            caKey = rsaKey();
            ca = makeCert("AC SEFAZ DE TESTE", caKey.get(), nullptr, caKey.get(), 3650, true);
            writePrivate(caKeyFile, pemOf(caKey.get()));
            writePrivate(caPem, pemOf(ca.get()));
            // The CA certificate may be read by others because clients must trust it; its key
            // stays private.
            QFile::setPermissions(caPem, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        serverCert = readCert(srvPem);
        serverKey = readKey(srvKeyFile);
        ERR_clear_error();
        // The server certificate is remade unless it is valid for at least one more day and was
        // signed by the current CA, so a new CA always brings a new server certificate too.
        time_t tomorrow = time(nullptr) + 86400;
        const bool serverUsable = caUsable && serverCert && serverKey &&
                                  X509_check_private_key(serverCert.get(), serverKey.get()) == 1 &&
                                  X509_verify(serverCert.get(), X509_get0_pubkey(ca.get())) == 1 &&
                                  X509_cmp_time(X509_get0_notAfter(serverCert.get()), &tomorrow) > 0;
        ERR_clear_error();
        if (!serverUsable) {
            serverKey = rsaKey();
            // Valid 825 days, signed by the CA, with the TLS server usage and the loopback names
            // from makeCert.
            serverCert = makeCert("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), 825, false);
            writePrivate(srvKeyFile, pemOf(serverKey.get()));
            writePrivate(srvPem, pemOf(serverCert.get()));
        }
    }

    // The registered events go back signed with the server's own key, as the authorities sign
    // theirs.
    void makeSigner(EVP_PKEY *key, X509 *cert)
    {
        // nfce::Certificate is built here from PKCS#12 bytes, so the server's key and certificate
        // are packed into one in memory with a fixed password and read straight back.
        const char *const password = "fake-sefaz";
        std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>> p12(
            PKCS12_create(password, "fake-sefaz", key, cert, nullptr, 0, 0, 0, 0, 0));
        unsigned char *der = nullptr;
        const int n = p12 ? i2d_PKCS12(p12.get(), &der) : -1;
        if (n <= 0)
            fail(QStringLiteral("signing certificate"));
        const QByteArray bytes(reinterpret_cast<const char *>(der), n);
        OPENSSL_free(der);
        signer.emplace(nfce::Certificate::fromPkcs12(bytes, password));
    }

    void makeContext()
    {
        Key key;
        Cert cert;
        loadOrMakeCertificates(key, cert);
        makeSigner(key.get(), cert.get());
        ctx.reset(SSL_CTX_new(TLS_server_method()));
        // A maximum of 0 lifts the upper limit in OpenSSL, allowing TLS 1.3; otherwise both ends
        // are pinned to 1.2.
        if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(ctx.get(), settings.tls13 ? 0 : TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 ||
            SSL_CTX_check_private_key(ctx.get()) != 1)
            fail(QStringLiteral("TLS context"));
        // No session cache, no tickets and no renegotiation: every connection does a full
        // handshake with its own client certificate check.
        SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
        X509_STORE *store = SSL_CTX_get_cert_store(ctx.get());
        for (const QString &file : settings.trustedClientCas) {
            const std::vector<Cert> certs = certificatesIn(file);
            // A named trust file without any certificate stops start with an error.
            if (certs.empty())
                throw std::runtime_error(("fake SEFAZ: no certificate in " + file).toStdString());
            for (const Cert &c : certs)
                if (X509_STORE_add_cert(store, c.get()) != 1 || SSL_CTX_add_client_CA(ctx.get(), c.get()) != 1)
                    fail(QStringLiteral("trusting %1").arg(file));
        }
        // The client's certificate is required and verified: without one, expired or from a
        // CA not trusted, the handshake fails. TLS 1.2 unless told otherwise, as most
        // authorisers negotiate; then a refused certificate ends the handshake itself, before
        // the client sends anything (under 1.3 the client has already sent its request when the
        // refusal arrives).
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                           settings.trustedClientCas.isEmpty() ? acceptAnyIssuer : nullptr);
        SSL_CTX_set_verify_depth(ctx.get(), 6);
    }

    // ---- records --------------------------------------------------------------------------

    static QString numberOf(const QString &key) { return key.mid(6, 28); }   // CNPJ, mod, serie, nNF

    void loadRecords()
    {
        const QDir dir(recordsDir());
        for (const QString &name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            // Only files named as a 44-character key plus ".xml" are loaded; other names are
            // skipped.
            const QString key = name.chopped(4);
            if (key.size() != 44)
                continue;
            Record r;
            r.protNFe = readFile(dir.filePath(name));
            const XmlDoc doc = parseQuietly(r.protNFe);
            xmlNode *inf = doc ? nfce::childElement(xmlDocGetRootElement(doc.get()), "infProt") : nullptr;
            // A file that does not parse or has no infProt is skipped rather than failing start.
            if (!inf)
                continue;
            r.cStat = textAt(inf, {"cStat"}).toInt();
            r.nProt = textAt(inf, {"nProt"});
            r.digVal = textAt(inf, {"digVal"});
            // "nProt", or "nProt 155" for a cancellation out of time.
            const QStringList canc = QString::fromLatin1(readFile(dir.filePath(key + QStringLiteral(".canc"))))
                                         .split(u' ', Qt::SkipEmptyParts);
            r.cancelProt = canc.value(0).trimmed();
            r.cancelledLate = canc.value(1).trimmed() == u"155";
            // The sequence is the last ten characters of each nProt, so lastSeq ends up at the
            // highest one on disk.
            lastSeq = std::max(lastSeq, r.nProt.right(10).toLongLong());
            records[key] = r;
            byNumber.insert(numberOf(key), key);
        }
    }

    // Under m.
    QString nextProtocol(const QString &cUF)
    {
        // "1" + cUF + two-digit year + the next sequence in ten digits: with cUF "35" and sequence
        // 42 that is "135", the year, then "0000000042".
        const QString yy = QDateTime::currentDateTimeUtc().toOffsetFromUtc(kUtcOffset).toString(QStringLiteral("yy"));
        return QStringLiteral("1") + cUF + yy + QStringLiteral("%1").arg(++lastSeq, 10, 10, QLatin1Char('0'));
    }

    // nProt and digVal are left out when empty, which is how a rejection's protNFe is written.
    QByteArray protNFe(const QString &key, const QString &dhRecbto, const QString &nProt, const QString &digVal, int cStat,
                       const QString &xMotivo) const
    {
        QByteArray inf = element("tpAmb", QString::number(settings.tpAmb)) + element("verAplic", QString::fromLatin1(kVerAplic)) +
                         element("chNFe", key) + element("dhRecbto", dhRecbto);
        if (!nProt.isEmpty())
            inf += element("nProt", nProt);
        if (!digVal.isEmpty())
            inf += element("digVal", digVal);
        inf += element("cStat", QString::number(cStat)) + element("xMotivo", xMotivo);
        return QByteArray("<protNFe xmlns=\"") + nfce::kNfeNamespace + "\" versao=\"4.00\"><infProt>" + inf +
               "</infProt></protNFe>";
    }

    // Under m. Keeps the protocol of a key, on disk first.
    void keep(const QString &key, const Record &r)
    {
        // The file is written before the maps change, so when writePrivate throws the memory state
        // stays as it was.
        writePrivate(recordsDir() + u'/' + key + QStringLiteral(".xml"), r.protNFe);
        records[key] = r;
        byNumber.insert(numberOf(key), key);
    }

    // ---- services -------------------------------------------------------------------------

    QByteArray retHead(const char *root, const char *versao, int cStat, const QString &xMotivo, const QString &cUF,
                       const QString &dhRecbto) const
    {
        // Opens the reply root and writes its common head; the caller appends the rest and the
        // closing tag.
        return QByteArray("<") + root + " xmlns=\"" + nfce::kNfeNamespace + "\" versao=\"" + versao + "\">" +
               element("tpAmb", QString::number(settings.tpAmb)) + element("verAplic", QString::fromLatin1(kVerAplic)) +
               element("cStat", QString::number(cStat)) + element("xMotivo", xMotivo) + element("cUF", cUF) +
               element("dhRecbto", dhRecbto);
    }

    // Answers 107 unless the message fails its schema (215) or names another environment (252).
    Reply status(xmlDoc *msg)
    {
        xmlNode *root = xmlDocGetRootElement(msg);
        // cUF is read before validation, so even a 215 answer echoes a usable state code.
        const QString cUF = validUf(textAt(root, {"cUF"}));
        int cStat = 107;
        try {
            nfce::validate(msg, nfce::Schema::ConsStatServ);
            if (textAt(root, {"tpAmb"}).toInt() != settings.tpAmb)
                cStat = 252;
        } catch (const nfce::DocumentError &) {
            cStat = 215;
        }
        Reply r;
        r.body = envelope("NFeStatusServico4", retHead("retConsStatServ", "4.00", cStat, motivo(cStat), cUF, now()) +
                                                   element("tMed", QStringLiteral("1")) + "</retConsStatServ>");
        r.summary = QStringLiteral("status %1").arg(cStat);
        return r;
    }

    Reply query(xmlDoc *msg)
    {
        xmlNode *root = xmlDocGetRootElement(msg);
        QString key = textAt(root, {"chNFe"});
        // The key's shape is tested apart from the schema, so a malformed key is still answered,
        // with 44 zeros in its place.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{44}$"));
        const bool keyShaped = digits.match(key).hasMatch();
        int cStat = 0;
        QString xMotivo;
        QByteArray prot;
        try {
            nfce::validate(msg, nfce::Schema::ConsSitNFe);
            if (textAt(root, {"tpAmb"}).toInt() != settings.tpAmb)
                cStat = 252;
            else if (nfce::checkDigit(QStringView(key).left(43)) != key.right(1).toInt())
                cStat = 236;
        } catch (const nfce::DocumentError &) {
            cStat = 215;
        }
        if (cStat == 0) {
            // m is held only for the lookup and reading the record.
            const std::lock_guard lock(m);
            const auto it = records.find(key);
            if (it == records.end()) {
                cStat = 217;
            } else {
                prot = it->second.protNFe;
                const Record &rec = it->second;
                // A cancelled record answers 151 when cancelled late and 101 otherwise; staleQuery
                // makes it answer the stored authorisation status as if never cancelled.
                cStat = rec.cancelProt.isEmpty() || staleQuery ? rec.cStat : rec.cancelledLate ? 151 : 101;
                const XmlDoc doc = parseQuietly(prot);
                // Cancellation texts come from the table; otherwise the xMotivo saved in the
                // stored protNFe is echoed.
                xMotivo = cStat == 101 || cStat == 151
                              ? motivo(cStat)
                              : textAt(nfce::childElement(xmlDocGetRootElement(doc.get()), "infProt"), {"xMotivo"});
            }
        }
        if (xMotivo.isEmpty())
            xMotivo = motivo(cStat);
        if (!keyShaped)
            key = QString(44, u'0');
        Reply r;
        r.body = envelope("NFeConsultaProtocolo4", retHead("retConsSitNFe", "4.00", cStat, xMotivo, validUf(key.left(2)), now()) +
                                                       element("chNFe", key) + prot + "</retConsSitNFe>");
        r.summary = QStringLiteral("query %1 %2").arg(key).arg(cStat);
        return r;
    }

    // The QR code's rejection, 0 when it checks: address, parameters and, for 2.00, the hash
    // made with the shop's CSC; for 3.00 offline, the signature with the document's certificate.
    int checkQrCode(xmlNode *nfe, const QString &key, const QString &digest, QString *detail) const
    {
        // The checks run in a fixed order and the first failure's code is returned, so a wrong
        // address hides a wrong hash.
        xmlNode *supl = nfce::childElement(nfe, "infNFeSupl");
        const QString qr = textAt(supl, {"qrCode"});
        if (qr.isEmpty())
            return 394;
        xmlNode *inf = nfce::childElement(nfe, "infNFe");
        const auto state = nfce::stateAddresses(textAt(inf, {"emit", "enderEmit", "UF"}));
        const int tpAmb = textAt(inf, {"ide", "tpAmb"}).toInt();
        const qsizetype mark = qr.indexOf(QStringLiteral("?p="));
        if (!state || mark < 0)
            return 395;
        // The part before "?p=" must equal the state's QR address for the document's environment
        // exactly.
        if (qr.left(mark) != (tpAmb == 1 ? state->qrProduction : state->qrHomologation))
            return 395;
        if (textAt(supl, {"urlChave"}) != (tpAmb == 1 ? state->keyProduction : state->keyHomologation))
            return 878;
        const QString params = qr.mid(mark + 3);
        const QStringList p = params.split(u'|');
        // A '9' at position 34 of the key marks the document as offline, which changes which
        // fields the QR code must carry.
        const bool offline = key.mid(34, 1) == u"9";
        // Field 0 must be the key and field 2 the environment; field 1 is the QR code version
        // tested below.
        if (p.value(0) != key || p.value(2) != QString::number(tpAmb)) {
            *detail = QStringLiteral("[chave ou ambiente]");
            return 464;
        }
        if (offline) {
            // Characters 8 and 9 of an ISO dhEmi are the day of the month, compared with field 3;
            // field 4 must be the total vNF.
            const QString day = textAt(inf, {"ide", "dhEmi"}).mid(8, 2);
            if (p.value(3) != day || p.value(4) != textAt(inf, {"total", "ICMSTot", "vNF"})) {
                *detail = QStringLiteral("[dia ou valor]");
                return 464;
            }
        }
        if (p.value(1) == u"2") {
            // Version 2 carries 5 fields online and 8 offline; any other count is refused without
            // hashing.
            if (p.size() != (offline ? 8 : 5))
                return 464;
            // Offline, field 5 must be the hex of the digest's base64 text, in either case.
            if (offline && p[5].compare(QString::fromLatin1(digest.toLatin1().toHex()), Qt::CaseInsensitive) != 0) {
                *detail = QStringLiteral("[digest]");
                return 464;
            }
            QString idCsc = settings.idCsc.trimmed();
            // Leading zeros are dropped from the configured identifier, so "000001" is compared as
            // "1"; a lone "0" is kept.
            while (idCsc.size() > 1 && idCsc.startsWith(u'0'))
                idCsc.remove(0, 1);
            if (p[p.size() - 2] != idCsc)
                return 462;
            // Everything before the last '|' plus the CSC is hashed: for "K|2|2|1|H" the SHA-1 of
            // "K|2|2|1" followed by the CSC must equal H upper-cased.
            const QString signedPart = params.left(params.lastIndexOf(u'|'));
            const QByteArray expected = sha1Hex((signedPart + settings.csc.trimmed()).toUtf8());
            return p.last().toLatin1().toUpper() == expected ? 0 : 464;
        }
        if (p.value(1) == u"3") {
            // Online version 3 has exactly three fields and no hash to check.
            if (!offline)
                return p.size() == 3 ? 0 : 464;
            if (p.size() != 8)
                return 464;
            // Offline version 3 signs everything before the last '|'; the last field is the
            // signature in base64.
            return verifyQrSignature(nfe, params.left(params.lastIndexOf(u'|')).toUtf8(),
                                     QByteArray::fromBase64(p.last().toLatin1()))
                       ? 0
                       : 464;
        }
        return 464;
    }

    // The 3.00 offline signature: RSA-SHA1 with the key of the certificate that signed the document.
    static bool verifyQrSignature(xmlNode *nfe, const QByteArray &data, const QByteArray &signature)
    {
        // The certificate comes from the document's own Signature KeyInfo; a missing element, bad
        // DER or failed verification all give false.
        xmlNode *sig = nfce::childElement(nfe, "Signature");
        const QByteArray der =
            QByteArray::fromBase64(textAt(sig, {"KeyInfo", "X509Data", "X509Certificate"}).toLatin1());
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        Cert cert(d2i_X509(nullptr, &p, long(der.size())));
        EVP_PKEY *pub = cert ? X509_get0_pubkey(cert.get()) : nullptr;
        std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
        const bool ok = pub && md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha1(), nullptr, pub) == 1 &&
                        EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                         size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                                         size_t(data.size())) == 1;
        ERR_clear_error();
        return ok;
    }

    // Keeps key as authorised now with this digest; its protocol number.
    QString keepAuthorised(const QString &key, const QString &digest)
    {
        // Takes m itself, so callers must not hold it; judge calls this only after releasing m.
        const std::lock_guard lock(m);
        Record rec;
        rec.cStat = 100;
        rec.nProt = nextProtocol(key.left(2));
        rec.digVal = digest;
        rec.protNFe = protNFe(key, now(), rec.nProt, digest, 100, motivo(100));
        keep(key, rec);
        return rec.nProt;
    }

    // Another key for the same number: the code moved on (the check digit made again).
    static QString otherKeyFor(const QString &key)
    {
        // nNF is characters 25 to 33 and the code 35 to 42. The code is stepped forward modulo
        // 10^8, skipping codes nfce::refusedCode rejects, and the check digit is recomputed; empty
        // when none comes out.
        const qint64 number = key.mid(25, 9).toLongLong();
        int code = key.mid(35, 8).toInt();
        do
            code = (code + 1) % 100000000;
        while (nfce::refusedCode(code, number));
        const QString first43 = key.left(35) + QStringLiteral("%1").arg(code, 8, 10, QLatin1Char('0'));
        const auto dv = nfce::checkDigit(first43);
        return dv ? first43 + QString::number(*dv) : QString();
    }

    Scenario takeScenario()
    {
        const std::lock_guard lock(m);
        // The queue's head is used first, one entry per call; with the queue empty the default
        // scenario applies every time.
        return queue.isEmpty() ? scenario : queue.takeFirst();
    }

    Reply authorise(xmlDoc *msg)
    {
        const Scenario s = takeScenario();
        Reply r;
        // These scenarios write no protocol and keep no record; a Refuse reaching here (set after
        // this connection was accepted) is held silent like Hang.
        if (s == Scenario::Hang || s == Scenario::Refuse) {
            r.silent = true;
            r.summary = QStringLiteral("authorisation held without answer (%1)").arg(scenarioName(s));
            return r;
        }
        xmlNode *root = xmlDocGetRootElement(msg);
        xmlNode *nfe = nfce::childElement(root, "NFe");
        xmlNode *inf = nfce::childElement(nfe, "infNFe");
        const QString cUF = validUf(textAt(inf, {"ide", "cUF"}));
        const QString dhRecbto = now();
        // A batch-level answer with no protNFe, used for rejections of the whole message.
        auto topOnly = [&](int cStat, const QString &detail = {}) {
            r.body = envelope("NFeAutorizacao4",
                              retHead("retEnviNFe", "4.00", cStat, motivo(cStat, detail), cUF, dhRecbto) + "</retEnviNFe>");
            r.summary = QStringLiteral("authorisation %1").arg(cStat);
            return r;
        };
        try {
            nfce::validate(msg, nfce::Schema::EnviNFe);
        } catch (const nfce::DocumentError &e) {
            log(QStringLiteral("schema: ") + QString::fromUtf8(e.what()));
            return topOnly(225);
        }
        int documents = 0;
        // Counts NFe children of enviNFe; the schema check above does not limit the count, so it
        // is checked here.
        for (xmlNode *n = root->children; n; n = n->next)
            documents += n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "NFe");
        // Only synchronous sends are served; anything else gets 999 with a note.
        if (textAt(root, {"indSinc"}) != u"1")
            return topOnly(999, QStringLiteral("[somente processamento sincrono]"));
        if (documents != 1)
            return topOnly(764);
        if (textAt(inf, {"ide", "tpAmb"}).toInt() != settings.tpAmb)
            return topOnly(252);

        xmlChar *id = xmlGetProp(inf, BAD_CAST "Id");
        // The Id attribute is "NFe" followed by the key; mid(3) drops that prefix.
        const QString key = QString::fromUtf8(reinterpret_cast<const char *>(id)).mid(3);
        xmlFree(id);
        // The digest is taken from a standalone copy of NFe so its canonical form matches what the
        // client signed.
        const XmlDoc document = docOf(nfe);
        const QString digest = nfce::digestValue(document.get());

        // One decision at a time: two sends of a key never both authorise it.
        const std::lock_guard deciding(authorising);
        Verdict v = judge(document.get(), key, digest, s);
        QByteArray prot;
        {
            const std::lock_guard lock(m);
            if (v.keep) {
                // A protocol number is given only to a kept verdict; its record is written under m
                // before the answer leaves.
                v.nProt = nextProtocol(cUF);
                Record rec;
                rec.cStat = v.cStat;
                rec.nProt = v.nProt;
                rec.digVal = digest;
                rec.protNFe = protNFe(key, dhRecbto, v.nProt, digest, v.cStat, v.xMotivo);
                keep(key, rec);
                prot = rec.protNFe;
            } else {
                // A verdict that is not kept goes back without nProt, and nothing is stored.
                prot = protNFe(key, dhRecbto, {}, digest, v.cStat, v.xMotivo);
            }
        }
        // The timeout scenario keeps the authorisation but withholds the answer, so a later query
        // finds it.
        r.silent = v.silent;
        r.body = envelope("NFeAutorizacao4",
                          retHead("retEnviNFe", "4.00", v.top, motivo(v.top), cUF, dhRecbto) +
                              prot + "</retEnviNFe>");
        r.summary = QStringLiteral("authorisation %1 %2 %3%4").arg(key).arg(v.cStat).arg(scenarioName(s), r.silent ? QStringLiteral(" (no answer)") : QString());
        return r;
    }

    // The document's fate: the authority's checks in their order, then the scenario.
    Verdict judge(xmlDoc *document, const QString &key, const QString &digest, Scenario s)
    {
        // reject sets the document's code and text; it also returns the success codes below.
        Verdict v;
        auto reject = [&](int cStat, const QString &detail = {}) {
            v.cStat = cStat;
            v.xMotivo = motivo(cStat, detail);
            return v;
        };
        xmlNode *nfe = xmlDocGetRootElement(document);
        // Signature, then QR code, then the stored keys; the scenario decides only for a document
        // that passes all of them.
        if (!nfce::verifySignature(document))
            return reject(297);
        QString qrDetail;
        if (const int qr = checkQrCode(nfe, key, digest, &qrDetail))
            return reject(qr, qrDetail);
        {
            const std::lock_guard lock(m);
            if (const auto it = records.find(key); it != records.end()) {
                const Record &known = it->second;
                // A known key is answered 218 if cancelled, 205 if denied and 204 otherwise, each
                // naming the stored protocol.
                if (!known.cancelProt.isEmpty())
                    return reject(218, QStringLiteral("[nProt:%1]").arg(known.cancelProt));
                if (known.cStat == 110)
                    return reject(205, QStringLiteral("[nProt:%1]").arg(known.nProt));
                return reject(204, QStringLiteral("[nProt:%1]").arg(known.nProt));
            }
            // A new key whose document number is already kept under another key gets 539, naming
            // that key.
            if (const QString other = byNumber.value(numberOf(key)); !other.isEmpty())
                return reject(539, QStringLiteral("[chNFe: %1]").arg(other));
        }
        switch (s) {
        // Both keep the document as 100 under a batch status of 104; the timeout scenario also
        // withholds the answer.
        case Scenario::Batch104:
        case Scenario::TimeoutAfterReceiving:
            v.silent = s == Scenario::TimeoutAfterReceiving;
            v.keep = true;
            return reject(100);
        case Scenario::Authorise:
            v.top = 100;
            v.keep = true;
            return reject(100);
        case Scenario::Denied110:
            v.keep = true;
            return reject(110);
        case Scenario::Late150:
            v.keep = true;
            return reject(150);
        case Scenario::Duplicate204:
            // As if an earlier send had been authorised: the key is kept, the answer says so.
            return reject(204, QStringLiteral("[nProt:%1]").arg(keepAuthorised(key, digest)));
        case Scenario::Duplicate539: {
            // Another key with this number was authorised before; it is the one the answer names.
            const QString other = otherKeyFor(key);
            // The other key is stored as authorised while the sent key is not; a query then finds
            // only the other.
            keepAuthorised(other, digest);
            return reject(539, QStringLiteral("[chNFe: %1]").arg(other));
        }
        case Scenario::Rejection613:
            return reject(613);
        case Scenario::NcmInexistente: {
            int items = 0;
            // The detail names item 2 when the document has two or more det items, else item 1.
            for (xmlNode *n = nfce::childElement(nfe, "infNFe")->children; n; n = n->next)
                items += n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "det");
            return reject(778, QStringLiteral("[nItem: %1]").arg(items >= 2 ? 2 : 1));
        }
        case Scenario::Refuse:
        case Scenario::Hang:
            break;
        }
        // Only reached by the hang and refuse scenarios, which authorise handles before judge.
        return reject(999);
    }

    // retEvento with its infEvento signed, without the XML declaration, to go inside the answer.
    QByteArray signedRetEvento(const QByteArray &unsignedXml) const
    {
        // Parses the built retEvento, signs its infEvento with the server's key, and drops the XML
        // declaration so the result can sit inside the SOAP answer.
        const XmlDoc doc = nfce::parse(unsignedXml);
        xmlNode *root = xmlDocGetRootElement(doc.get());
        nfce::signElement(doc.get(), nfce::childElement(root, "infEvento"), *signer);
        QByteArray out = nfce::serialize(doc.get());
        if (out.startsWith("<?xml"))
            out.remove(0, out.indexOf("?>") + 2);
        return out;
    }

    Reply event(xmlDoc *msg)
    {
        xmlNode *root = xmlDocGetRootElement(msg);
        const QString idLote = textAt(root, {"idLote"});
        xmlNode *evento = nfce::childElement(root, "evento");
        xmlNode *inf = nfce::childElement(evento, "infEvento");
        const QString cOrgao = validUf(textAt(inf, {"cOrgao"}));
        const QString key = textAt(inf, {"chNFe"});
        // Every event reply is a batch with status 128 wrapped around one retEvento, or around
        // nothing for schema and environment refusals.
        auto answer = [&](int top, const QByteArray &retEvento) {
            Reply r;
            r.body = envelope("NFeRecepcaoEvento4",
                              QByteArray("<retEnvEvento xmlns=\"") + nfce::kNfeNamespace + "\" versao=\"1.00\">" +
                                  element("idLote", idLote.isEmpty() ? QStringLiteral("0") : idLote) +
                                  element("tpAmb", QString::number(settings.tpAmb)) +
                                  element("verAplic", QString::fromLatin1(kVerAplic)) + element("cOrgao", cOrgao) +
                                  element("cStat", QString::number(top)) + element("xMotivo", motivo(top)) + retEvento +
                                  "</retEnvEvento>");
            r.summary = QStringLiteral("event %1 %2").arg(key).arg(top);
            return r;
        };
        try {
            nfce::validate(msg, nfce::Schema::EnvEventoCanc);
        } catch (const nfce::DocumentError &) {
            return answer(215, {});
        }
        if (textAt(inf, {"tpAmb"}).toInt() != settings.tpAmb)
            return answer(252, {});
        // Starts as registered; each check below may replace it with its rejection code.
        int cStat = 135;
        QString nProt, detail;
        // The signature is checked on a standalone copy of evento, the element the client signed.
        const XmlDoc signedEvent = docOf(evento);
        if (!nfce::verifySignature(signedEvent.get())) {
            cStat = 297;
        } else {
            const std::lock_guard lock(m);
            const auto it = records.find(key);
            // Only stored documents with status 100 or 150 can be cancelled; an unknown or denied
            // key gets 580.
            if (it == records.end() || (it->second.cStat != 100 && it->second.cStat != 150)) {
                cStat = 580;
            } else if (!it->second.cancelProt.isEmpty()) {
                cStat = 573;
            } else if (textAt(inf, {"detEvento", "nProt"}) != it->second.nProt) {
                cStat = 222;
            } else if (eventScenario == EventScenario::Refuse501) {
                cStat = 501;
            } else {
                const bool late = eventScenario == EventScenario::Late155;
                cStat = late ? 155 : 135;
                nProt = nextProtocol(key.left(2));
                // The .canc file holds "nProt" or "nProt 155", the form loadRecords reads back; it
                // is written before the record changes in memory.
                writePrivate(recordsDir() + u'/' + key + QStringLiteral(".canc"), (late ? nProt + QStringLiteral(" 155") : nProt).toLatin1());
                it->second.cancelProt = nProt;
                it->second.cancelledLate = late;
            }
        }
        QByteArray ret = element("tpAmb", QString::number(settings.tpAmb)) + element("verAplic", QString::fromLatin1(kVerAplic)) +
                         element("cOrgao", cOrgao) + element("cStat", QString::number(cStat)) +
                         element("xMotivo", motivo(cStat, detail)) + element("chNFe", key) +
                         element("tpEvento", textAt(inf, {"tpEvento"})) + element("xEvento", QStringLiteral("Cancelamento")) +
                         element("nSeqEvento", textAt(inf, {"nSeqEvento"})) + element("dhRegEvento", now());
        // A rejected event has no protocol, so its retEvento goes back unsigned.
        if (nProt.isEmpty())
            return answer(128, "<retEvento versao=\"1.00\"><infEvento>" + ret + "</infEvento></retEvento>");
        ret += element("nProt", nProt);
        // The signed infEvento takes the Id "ID" followed by its protocol number.
        return answer(128, signedRetEvento(QByteArray("<retEvento xmlns=\"") + nfce::kNfeNamespace +
                                           "\" versao=\"1.00\"><infEvento Id=\"ID" + nProt.toLatin1() + "\">" + ret +
                                           "</infEvento></retEvento>"));
    }

    // The SOAP request's message, checked against the service its address names.
    Reply answer(const Request &req)
    {
        // Refuses in order: unknown path (404), wrong content type (415), no SOAP 1.2 envelope,
        // wrong nfeDadosMsg namespace, wrong message element; only then is a service called.
        const std::optional<Route> route = routeOf(req.path);
        if (!route) {
            Reply r;
            r.http = 404;
            r.summary = QStringLiteral("no service at ") + QString::fromLatin1(req.path.left(200));
            return r;
        }
        if (!req.contentType.toLower().startsWith("application/soap+xml")) {
            Reply r;
            r.http = 415;
            r.summary = QStringLiteral("content type ") + QString::fromLatin1(req.contentType.left(100));
            return r;
        }
        const XmlDoc env = parseQuietly(req.body);
        xmlNode *root = env ? xmlDocGetRootElement(env.get()) : nullptr;
        if (!named(root, "Envelope", kSoap12))
            return fault(QStringLiteral("Envelope SOAP 1.2 esperado."));
        xmlNode *body = nullptr;
        // Takes the first Body child of the envelope, passing over any Header.
        for (xmlNode *n = root->children; n && !body; n = n->next)
            if (named(n, "Body", kSoap12))
                body = n;
        xmlNode *dados = firstElement(body);
        const QString wsdl = QString::fromLatin1(kWsdl) + QString::fromLatin1(route->wsdl);
        if (!dados || !xmlStrEqual(dados->name, BAD_CAST "nfeDadosMsg") || nsOf(dados) != wsdl)
            return fault(QStringLiteral("nfeDadosMsg do servico %1 esperado.").arg(wsdl));
        xmlNode *message = firstElement(dados);
        if (!named(message, route->message, nfce::kNfeNamespace))
            return fault(QStringLiteral("Mensagem %1 esperada.").arg(QString::fromLatin1(route->message)));
        // Each service works on a standalone copy rooted at the message, so schema validation sees
        // the message as the document root.
        const XmlDoc msg = docOf(message);
        switch (route->service) {
        case Service::Status: return status(msg.get());
        case Service::Authorisation: return authorise(msg.get());
        case Service::Query: return query(msg.get());
        case Service::Event: return event(msg.get());
        }
        return fault(QStringLiteral("Servico desconhecido."));
    }

    // ---- connections ----------------------------------------------------------------------

    void serve(int fd)
    {
        // One connection, one request, one answer; the Link destructor closes the socket on every
        // return.
        Link link(fd, wakePipe[0]);
        if (const QString why = link.handshake(ctx.get()); !why.isEmpty()) {
            log(QStringLiteral("refused: ") + why);
            return;
        }
        auto read = readRequest(link);
        // The client left, timed out or the server is stopping: nothing is answered.
        if (std::holds_alternative<std::monostate>(read))
            return;
        Reply reply;
        if (auto *early = std::get_if<Reply>(&read)) {
            // Replies made while reading (400, 405, 411, 413) are neither counted nor routed.
            reply = *early;
        } else {
            {
                const std::lock_guard lock(m);
                ++requests;
            }
            try {
                reply = answer(std::get<Request>(read));
            } catch (const std::exception &e) {
                // Any exception from a service, such as a failed write of a record, becomes a SOAP
                // fault instead of ending the thread.
                reply = fault(QStringLiteral("Erro interno: ") + QString::fromUtf8(e.what()));
            }
        }
        log(reply.summary);
        const bool early = std::holds_alternative<Reply>(read);
        // Silent replies skip the delay and hold the connection until the client or the server
        // gives up.
        if (reply.silent) {
            link.holdSilent();
            return;
        }
        int delay = 0;
        {
            const std::lock_guard lock(m);
            delay = delayMs;
        }
        if (delay > 0) {
            pollfd wake{wakePipe[0], POLLIN, 0};
            // poll returns 0 when the delay ran out; a stop or an error drops the connection
            // unanswered.
            if (::poll(&wake, 1, delay) != 0)
                return;
        }
        // A non-200 reply without a body goes out as an empty text/plain message, such as the bare
        // 413 for an oversized request.
        if (!link.writeAll(reply.body.isEmpty() && reply.http != 200 ? httpMessage(reply.http, {}, "text/plain")
                                                                      : httpMessage(reply.http, reply.body),
                           Clock::now() + kRequestTime))
            return;
        // Only early replies leave part of the request unread, so only they drain it before
        // closing.
        if (early)
            link.drain();
    }

    // Called by the acceptor thread; the workers it creates inherit this mask.
    static void blockSignals()
    {
        // A peer gone makes writes fail, not kill the process; signals go to the caller's threads.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    // Joins only workers whose serve has returned; runs in the acceptor thread, the only one that
    // touches the list.
    void reap()
    {
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    void acceptLoop()
    {
        blockSignals();
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            // Waits at most a second, so finished workers are reaped even when no connection
            // arrives.
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
                break;
            if (fds[1].revents)
                break;
            reap();
            if (!(fds[0].revents & POLLIN))
                continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            bool refuse = false;
            {
                const std::lock_guard lock(m);
                // A Refuse at the head of the queue is consumed by the connection it resets; a
                // default of Refuse resets every connection.
                if (!queue.isEmpty() ? queue.first() == Scenario::Refuse : scenario == Scenario::Refuse) {
                    refuse = true;
                    if (!queue.isEmpty())
                        queue.removeFirst();
                }
            }
            // The count includes finished workers not yet reaped, so the limit can turn away a
            // connection briefly after another ends.
            if (refuse || workers.size() >= size_t(kMaxConnections)) {
                const linger abort{1, 0};   // reset, not a polite close
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                ::close(fd);
                log(refuse ? QStringLiteral("connection refused (scenario)") : QStringLiteral("connection refused (busy)"));
                continue;
            }
            // Answers go out as soon as written, as a server tuned for small replies sends them.
            const int noDelay = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            // std::list keeps each Worker's address fixed while others are erased, so the thread's
            // reference to w stays valid.
            Worker &w = workers.emplace_back();
            try {
                w.thread = std::thread([this, fd, &w] {
                    serve(fd);
                    w.done = true;
                });
            } catch (const std::system_error &) {
                // When no thread can be made, the entry is removed and the socket closed without
                // an answer.
                workers.pop_back();
                ::close(fd);
            }
        }
        // Every worker sees the wake pipe in its waits, so these joins end once each finishes its
        // current step.
        for (Worker &w : workers)
            w.thread.join();
        workers.clear();
    }
};

Server::Server(Settings settings) : d(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server()
{
    stop();
}

// A second call while running does nothing. libxml2 is initialised here, before any worker thread
// parses.
void Server::start()
{
    if (d->acceptor.joinable())
        return;
    xmlInitParser();
    if (d->settings.dir.isEmpty() || !QDir().mkpath(d->settings.dir) || !QDir().mkpath(d->recordsDir()))
        throw std::runtime_error("fake SEFAZ: cannot make its folder");
    // The folder and records folder are made accessible to this user only.
    QFile::setPermissions(d->settings.dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(d->recordsDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    d->makeContext();
    {
        const std::lock_guard lock(d->m);
        // The in-memory records are rebuilt from disk on every start, so a restart keeps the kept
        // protocols and their numbering.
        d->records.clear();
        d->byNumber.clear();
        d->lastSeq = 0;
        d->loadRecords();
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("fake SEFAZ: no socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Loopback only; the server is never reachable from other hosts.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(d->settings.port);
    socklen_t len = sizeof addr;
    // getsockname reads back the bound port, which the kernel chose when port was 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 32) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(std::string("fake SEFAZ: cannot listen on port ") + std::to_string(d->settings.port) +
                                 ": " + strerror(err));
    }
    // The wake pipe is non-blocking, so stop's write never blocks.
    if (::pipe2(d->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        throw std::runtime_error("fake SEFAZ: no pipe");
    }
    d->listenFd = fd;
    d->boundPort = ntohs(addr.sin_port);
    d->acceptor = std::thread([this] { d->acceptLoop(); });
}

// Does nothing when not running. One byte on the pipe wakes the acceptor and every worker; after
// the join the descriptors and TLS context are released, and a later start rebuilds them.
void Server::stop()
{
    if (!d->acceptor.joinable())
        return;
    const char byte = 1;
    while (::write(d->wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    d->acceptor.join();
    ::close(d->listenFd);
    ::close(d->wakePipe[0]);
    ::close(d->wakePipe[1]);
    d->listenFd = d->wakePipe[0] = d->wakePipe[1] = -1;
    d->ctx.reset();
}

quint16 Server::port() const
{
    return d->boundPort;
}

QString Server::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(d->boundPort);
}

QString Server::caFile() const
{
    return d->settings.dir + QStringLiteral("/ca.pem");
}

// Takes effect for authorisations once the queue is empty, and for connections when the default is
// Refuse.
void Server::setScenario(Scenario scenario)
{
    const std::lock_guard lock(d->m);
    d->scenario = scenario;
}

// Replaces the queue outright; entries not yet used are dropped.
void Server::setScenarios(const QList<Scenario> &queue)
{
    const std::lock_guard lock(d->m);
    d->queue = queue;
}

void Server::setEventScenario(EventScenario scenario)
{
    const std::lock_guard lock(d->m);
    d->eventScenario = scenario;
}

void Server::setStaleQuery(bool stale)
{
    const std::lock_guard lock(d->m);
    d->staleQuery = stale;
}

void Server::setDelay(int ms)
{
    const std::lock_guard lock(d->m);
    // Negative values are clamped to 0, which turns the wait off.
    d->delayMs = std::max(0, ms);
}

// The stored protNFe for the key, or an empty array for a key never kept.
QByteArray Server::record(const QString &key) const
{
    const std::lock_guard lock(d->m);
    const auto it = d->records.find(key);
    return it == d->records.end() ? QByteArray() : it->second.protNFe;
}

// Counts only requests that were fully read and routed, not early replies, refused connections or
// failed handshakes.
int Server::requestsReceived() const
{
    const std::lock_guard lock(d->m);
    return d->requests;
}

} // namespace corvane::fakesefaz
