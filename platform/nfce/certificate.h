#pragma once
// Signing certificates (ICP-Brasil A1) kept as PKCS#12 files in a store folder that only the
// till's user can read, chosen by serial number. Files made by older tools (RC2 or 3DES
// encryption) open through OpenSSL's legacy provider.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace corvane::nfce {

// A certificate that cannot be found, opened or used. The message is the one the till shows;
// it never carries a password or key material.
struct CertificateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CertificateInfo {
    QString subject;     // the subject's common name
    QString cnpj;        // from the ICP-Brasil OID 2.16.76.1.3.3; empty when absent
    QString serial;      // hexadecimal, upper case, no separators
    QDateTime notBefore, notAfter;   // UTC
    QString file;        // where the store keeps it
};

// An end-entity certificate with its private key.
class Certificate {
public:
    // Opens a PKCS#12 file's bytes; throws CertificateError on a wrong password, a damaged file,
    // or a file without a private key matching its certificate.
    static Certificate fromPkcs12(const QByteArray &pkcs12, const QByteArray &password);

    Certificate(Certificate &&) noexcept;
    Certificate &operator=(Certificate &&) noexcept;
    ~Certificate();

    CertificateInfo info() const;
    EVP_PKEY *key() const;        // owned by this object
    X509 *x509() const;           // owned by this object
    QByteArray der() const;       // the certificate alone, DER

private:
    struct Impl;
    explicit Certificate(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class CertificateStore {
public:
    explicit CertificateStore(QString folder);

    // The folder the till uses when no other is configured.
    static QString defaultFolder();

    const QString &folder() const { return folder_; }
    // What the store holds, soonest expiry first; unreadable files are skipped.
    std::vector<CertificateInfo> list() const;
    // The certificate with this serial (any case, separators ignored); throws CertificateError
    // with the text "o conjunto de chaves não está definido" when it is missing or unusable.
    Certificate load(const QString &serial) const;
    // Opens pkcs12 with its password and keeps it in the store, readable by this user only;
    // the password is not kept. Returns what was stored.
    CertificateInfo import(const QByteArray &pkcs12, const QByteArray &password) const;

private:
    QString folder_;
};

} // namespace corvane::nfce
