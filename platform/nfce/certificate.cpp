#include "platform/nfce/certificate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::nfce {

namespace {

// ICP-Brasil: the legal entity's CNPJ, an otherName of the subject's alternative names.
constexpr const char *kOidCnpj = "2.16.76.1.3.3";
const QString kSemChaves = QStringLiteral("o conjunto de chaves não está definido");

template <class T, void (*Free)(T *)>
struct Freer {
    void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ObjPtr = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;

void freeChain(STACK_OF(X509) *chain) { sk_X509_pop_free(chain, X509_free); }
void freeNames(GENERAL_NAMES *names) { GENERAL_NAMES_free(names); }

// The legacy provider (RC2-40, 3DES with SHA-1 key derivation) beside the default one, in the
// default library context so that the keys also serve the signature and TLS code. Most A1
// certificates are still delivered encrypted this way. Loaded once; false when its module is
// missing.
bool legacyProviderLoaded()
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        // Naming one provider stops the default one from loading by itself: name both.
        OSSL_PROVIDER_load(nullptr, "default");
        loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
        ERR_clear_error();
    });
    return loaded;
}

// OpenSSL's reason for the last failure, for the message (never key material or a password).
QString opensslReason()
{
    const unsigned long e = ERR_peek_last_error();
    const char *reason = e ? ERR_reason_error_string(e) : nullptr;
    ERR_clear_error();
    return reason ? QStringLiteral(" (%1)").arg(QString::fromUtf8(reason)) : QString();
}

QString utf8(const ASN1_STRING *s)
{
    unsigned char *out = nullptr;
    const int n = ASN1_STRING_to_UTF8(&out, s);
    if (n < 0)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(out), n);
    OPENSSL_free(out);
    return text;
}

// A CNPJ: 12 digits or capital letters (the alphanumeric CNPJ), then two check digits.
QString cnpjOf(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Z]{12}[0-9]{2}$"));
    const QString t = text.trimmed();
    return re.match(t).hasMatch() ? t : QString();
}

QString cnpjFromAltNames(X509 *cert)
{
    std::unique_ptr<GENERAL_NAMES, Freer<GENERAL_NAMES, freeNames>> names(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names)
        return {};
    const ObjPtr oid(OBJ_txt2obj(kOidCnpj, 1));
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME || OBJ_cmp(name->d.otherName->type_id, oid.get()) != 0)
            continue;
        const ASN1_TYPE *value = name->d.otherName->value;
        // Issuers write it as an OCTET STRING of ASCII digits or as a PrintableString.
        switch (value ? value->type : -1) {
        case V_ASN1_OCTET_STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_IA5STRING: {
            const ASN1_STRING *s = value->value.asn1_string;
            const QString cnpj = cnpjOf(QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                                                            ASN1_STRING_length(s)));
            if (!cnpj.isEmpty())
                return cnpj;
            break;
        }
        default: break;
        }
    }
    return {};
}

QDateTime utc(const ASN1_TIME *t)
{
    struct tm tm {};
    if (!t || !ASN1_TIME_to_tm(t, &tm))
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

// A serial as typed or copied: any case, with ':' or spaces between bytes, leading zeros or not.
QString normalSerial(const QString &serial)
{
    QString s = serial.toUpper();
    s.remove(u':');
    s.remove(u' ');
    while (s.size() > 1 && s.startsWith(u'0'))
        s.remove(0, 1);
    return s;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The store's folder, readable by its owner only: created when create is set, and tightened to
// 0700 when it lets others in.
void secureFolder(const QString &folder, bool create)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        if (!create)
            return;
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw CertificateError(QStringLiteral("Não foi possível criar a pasta de certificados %1: %2")
                                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))
                                       .toStdString());
        if (::stat(path.constData(), &st) != 0)
            throw CertificateError(QStringLiteral("Pasta de certificados %1 inacessível.").arg(folder).toStdString());
    }
    if (!S_ISDIR(st.st_mode))
        throw CertificateError(QStringLiteral("%1 não é uma pasta.").arg(folder).toStdString());
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        throw CertificateError(QStringLiteral("Não foi possível proteger a pasta de certificados %1: %2")
                                   .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))
                                   .toStdString());
}

// Writes bytes to path through a temporary file in the same folder, created 0600 (never readable
// by others, whatever the umask), then renamed over path.
void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const auto fail = [&](const char *what) {
        throw CertificateError(QStringLiteral("Não foi possível gravar %1 (%2): %3")
                                   .arg(path, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)))
                                   .toStdString());
    };
    QByteArray temp = QFile::encodeName(QFileInfo(path).absolutePath() + QStringLiteral("/.") +
                                        QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        fail("criar");
    const auto discard = [&](const char *what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = saved;
        fail(what);
    };
    if (::fchmod(fd, 0600) != 0)
        discard("permissões");
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            discard("escrever");
        done += n;
    }
    if (::fsync(fd) != 0)
        discard("fsync");
    if (::close(fd) != 0) {
        ::unlink(temp.constData());
        fail("fechar");
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        fail("renomear");
    }
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

struct Certificate::Impl {
    KeyPtr key;
    X509Ptr cert;
};

Certificate::Certificate(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Certificate::Certificate(Certificate &&) noexcept = default;
Certificate &Certificate::operator=(Certificate &&) noexcept = default;
Certificate::~Certificate() = default;

Certificate Certificate::fromPkcs12(const QByteArray &pkcs12, const QByteArray &password)
{
    const bool legacy = legacyProviderLoaded();
    ERR_clear_error();
    const BioPtr in(BIO_new_mem_buf(pkcs12.constData(), int(pkcs12.size())));
    const Pkcs12Ptr p12(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
    if (!p12) {
        ERR_clear_error();
        throw CertificateError("O arquivo não é um certificado PKCS#12 (.pfx/.p12) válido.");
    }
    // The MAC tells a wrong password apart from an encryption this OpenSSL cannot undo. An empty
    // password may have been written as no password or as an empty one.
    if (PKCS12_mac_present(p12.get())) {
        const bool ok = password.isEmpty()
                            ? PKCS12_verify_mac(p12.get(), nullptr, 0) || PKCS12_verify_mac(p12.get(), "", 0)
                            : PKCS12_verify_mac(p12.get(), password.constData(), int(password.size()));
        if (!ok) {
            ERR_clear_error();
            throw CertificateError("Senha do certificado incorreta ou arquivo danificado.");
        }
    }
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *chain = nullptr;
    const int parsed = PKCS12_parse(p12.get(), password.constData(), &key, &cert, &chain);
    KeyPtr ownedKey(key);
    X509Ptr ownedCert(cert);
    // The authorities' chain is not kept: the signature carries the end-entity certificate alone.
    freeChain(chain);
    if (!parsed) {
        if (!legacy)
            throw CertificateError(("O certificado usa cifragem antiga (RC2/3DES) e o módulo \"legacy\" do OpenSSL "
                                    "não foi encontrado (pacote libssl3, pasta ossl-modules ou variável OPENSSL_MODULES)." +
                                    opensslReason())
                                       .toStdString());
        throw CertificateError(("O arquivo do certificado está danificado ou usa uma cifragem não suportada." + opensslReason())
                                   .toStdString());
    }
    if (!ownedKey) {
        ERR_clear_error();
        throw CertificateError("O arquivo não contém a chave privada do certificado.");
    }
    // PKCS12_parse takes the certificate that matches the key; none means the key is someone else's.
    if (!ownedCert || X509_check_private_key(ownedCert.get(), ownedKey.get()) != 1) {
        ERR_clear_error();
        throw CertificateError("A chave privada do arquivo não corresponde ao certificado.");
    }
    auto impl = std::make_unique<Impl>();
    impl->key = std::move(ownedKey);
    impl->cert = std::move(ownedCert);
    return Certificate(std::move(impl));
}

CertificateInfo Certificate::info() const
{
    CertificateInfo info;
    X509 *cert = impl_->cert.get();
    const X509_NAME *subject = X509_get_subject_name(cert);
    const int cn = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (cn >= 0)
        info.subject = utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, cn)));
    info.cnpj = cnpjFromAltNames(cert);
    if (info.cnpj.isEmpty()) {
        // e-CNPJ common names read "NAME:CNPJ".
        const qsizetype colon = info.subject.lastIndexOf(u':');
        if (colon >= 0)
            info.cnpj = cnpjOf(info.subject.mid(colon + 1));
    }
    const BnPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    if (char *hex = serial ? BN_bn2hex(serial.get()) : nullptr) {
        info.serial = QString::fromLatin1(hex).toUpper();
        OPENSSL_free(hex);
    }
    info.notBefore = utc(X509_get0_notBefore(cert));
    info.notAfter = utc(X509_get0_notAfter(cert));
    ERR_clear_error();
    return info;
}

EVP_PKEY *Certificate::key() const { return impl_->key.get(); }

X509 *Certificate::x509() const { return impl_->cert.get(); }

QByteArray Certificate::der() const
{
    unsigned char *out = nullptr;
    const int n = i2d_X509(impl_->cert.get(), &out);
    if (n <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(out), n);
    OPENSSL_free(out);
    return bytes;
}

CertificateStore::CertificateStore(QString folder) : folder_(std::move(folder)) {}

QString CertificateStore::defaultFolder()
{
    // The till and tools/cert-import agree on it: CORVANE_CERT_STORE, or
    // $XDG_DATA_HOME/CorvanePDV/certificados (~/.local/share/CorvanePDV/certificados).
    const QString env = qEnvironmentVariable("CORVANE_CERT_STORE");
    if (!env.isEmpty())
        return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("CorvanePDV/certificados"));
}

std::vector<CertificateInfo> CertificateStore::list() const
{
    secureFolder(folder_, false);
    std::vector<CertificateInfo> found;
    const QDir dir(folder_);
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.p12")}, QDir::Files | QDir::Readable, QDir::Name)) {
        try {
            CertificateInfo info = Certificate::fromPkcs12(readFile(file.filePath()), {}).info();
            info.file = file.filePath();
            found.push_back(std::move(info));
        } catch (const CertificateError &) {
            // Not one of ours, or damaged: the others are still listed.
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const CertificateInfo &a, const CertificateInfo &b) { return a.notAfter < b.notAfter; });
    return found;
}

Certificate CertificateStore::load(const QString &serial) const
{
    const QString wanted = normalSerial(serial);
    if (wanted.isEmpty())
        throw CertificateError(("Nenhum certificado escolhido: " + kSemChaves).toStdString());
    secureFolder(folder_, false);
    const QDir dir(folder_);
    QString damaged;
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.p12")}, QDir::Files, QDir::Name)) {
        try {
            Certificate cert = Certificate::fromPkcs12(readFile(file.filePath()), {});
            if (normalSerial(cert.info().serial) == wanted)
                return cert;
        } catch (const CertificateError &e) {
            if (normalSerial(file.completeBaseName()) == wanted)
                damaged = QString::fromStdString(e.what());
        }
    }
    if (!damaged.isEmpty())
        throw CertificateError(
            QStringLiteral("Certificado %1 inutilizável (%2): %3").arg(serial.trimmed(), damaged, kSemChaves).toStdString());
    throw CertificateError(QStringLiteral("Certificado %1 não encontrado: %2").arg(serial.trimmed(), kSemChaves).toStdString());
}

CertificateInfo CertificateStore::import(const QByteArray &pkcs12, const QByteArray &password) const
{
    const Certificate cert = Certificate::fromPkcs12(pkcs12, password);
    CertificateInfo info = cert.info();
    if (info.serial.isEmpty() || info.serial.startsWith(u'-'))
        throw CertificateError("O certificado não tem um número de série válido.");

    // Kept under an empty password, like an ssh key: the file's mode in the private folder is
    // what guards it, and the typed password is kept nowhere.
    Pkcs12Ptr out(PKCS12_create_ex("", nullptr, cert.key(), cert.x509(), nullptr, NID_aes_256_cbc, NID_aes_256_cbc,
                                   PKCS12_DEFAULT_ITER, -1, 0, nullptr, nullptr));
    if (!out || !PKCS12_set_mac(out.get(), "", 0, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256()))
        throw CertificateError(("Não foi possível preparar o certificado para a pasta." + opensslReason()).toStdString());
    unsigned char *der = nullptr;
    const int n = i2d_PKCS12(out.get(), &der);
    if (n <= 0)
        throw CertificateError(("Não foi possível preparar o certificado para a pasta." + opensslReason()).toStdString());
    QByteArray bytes(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    Certificate::fromPkcs12(bytes, {});   // what is written opens as the till will open it

    secureFolder(folder_, true);
    info.file = QDir(folder_).filePath(info.serial + QStringLiteral(".p12"));
    writePrivateFile(info.file, bytes);
    return info;
}

} // namespace corvane::nfce
