#pragma once
// Signing certificates made on the spot: a self-signed RSA-2048 certificate shaped like an
// ICP-Brasil A1 (the CNPJ in the otherName 2.16.76.1.3.3 of subjectAltName), in a PKCS#12 file
// as current tools write it (AES-256/PBKDF2) or as older ones did (openssl pkcs12 -legacy:
// PBE-SHA1-RC2-40 for the certificates, PBE-SHA1-3DES for the key), with or without the
// authority's certificate beside it. Made in a library context of their own, so that the code
// under test has to load OpenSSL's legacy provider itself.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace corvane::test {

struct TestCertOptions {
    enum class CnpjIn { OctetString, PrintableString, CommonName, None };
    enum class Key { Matching, None, Other };

    QString name = QStringLiteral("LOJA TESTE LTDA");
    QString cnpj = QStringLiteral("11222333000181");
    CnpjIn cnpjIn = CnpjIn::OctetString;
    bool legacy = false;
    bool chain = false;           // the authority that signed it, in the same file
    Key key = Key::Matching;      // Other: a key that is not the certificate's
    QDateTime notBefore = QDateTime::currentDateTimeUtc().addDays(-1);
    QDateTime notAfter = QDateTime::currentDateTimeUtc().addYears(1);
    QByteArray serial;            // big-endian bytes; empty: 16 random ones
    QByteArray password = "s3nh@-do-pfx";
};

struct TestCert {
    QByteArray pkcs12;
    QByteArray password;
    QByteArray der;               // the end-entity certificate
    QByteArray caDer;             // the authority's, when the file carries it
    QString cnpj;
    QString serial;               // upper-case hexadecimal, as OpenSSL prints it
};

namespace testcert_detail {

inline void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

inline OSSL_LIB_CTX *context()
{
    static OSSL_LIB_CTX *ctx = [] {
        OSSL_LIB_CTX *c = OSSL_LIB_CTX_new();
        check(c && OSSL_PROVIDER_load(c, "default") && OSSL_PROVIDER_load(c, "legacy"), "providers");
        return c;
    }();
    return ctx;
}

// RSA keys take a while to make: one for the certificates, one for the authority (and the
// wrong key) per test program.
inline EVP_PKEY *rsaKey(int which)
{
    static EVP_PKEY *keys[2] = {};
    if (!keys[which])
        check((keys[which] = EVP_PKEY_Q_keygen(context(), nullptr, "RSA", size_t(2048))) != nullptr, "key");
    return keys[which];
}

inline QByteArray der(X509 *x)
{
    unsigned char *out = nullptr;
    const int n = i2d_X509(x, &out);
    check(n > 0, "der");
    QByteArray b(reinterpret_cast<const char *>(out), n);
    OPENSSL_free(out);
    return b;
}

inline void addOtherName(GENERAL_NAMES *names, const char *oid, int type, const QByteArray &value)
{
    ASN1_STRING *s = ASN1_STRING_type_new(type);
    check(s && ASN1_STRING_set(s, value.constData(), int(value.size())), "otherName");
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASN1_TYPE_set(t, type, s);
    GENERAL_NAME *g = GENERAL_NAME_new();
    check(GENERAL_NAME_set0_othername(g, OBJ_txt2obj(oid, 1), t), "otherName");
    sk_GENERAL_NAME_push(names, g);
}

inline X509 *certificate(const QString &cn, const QByteArray &serial, const QDateTime &from, const QDateTime &to,
                         EVP_PKEY *subjectKey, EVP_PKEY *signerKey, X509 *issuer, GENERAL_NAMES *altNames,
                         bool authority = false)
{
    X509 *x = X509_new_ex(context(), nullptr);
    check(x && X509_set_version(x, X509_VERSION_3), "x509");
    BIGNUM *bn = BN_bin2bn(reinterpret_cast<const unsigned char *>(serial.constData()), int(serial.size()), nullptr);
    check(bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)), "serial");
    BN_free(bn);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("ICP-Brasil"), -1, -1, 0);
    const QByteArray cnUtf8 = cn.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cnUtf8.constData()), -1,
                               -1, 0);
    check(X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name), "issuer");
    check(ASN1_TIME_set(X509_getm_notBefore(x), from.toSecsSinceEpoch()) &&
              ASN1_TIME_set(X509_getm_notAfter(x), to.toSecsSinceEpoch()),
          "validity");
    check(X509_set_pubkey(x, subjectKey), "public key");
    if (altNames)
        check(X509_add1_ext_i2d(x, NID_subject_alt_name, altNames, 0, 0), "subjectAltName");
    if (authority) {
        // A CA a verifier accepts as one (OpenSSL refuses a v3 issuer without these).
        for (const auto &[nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                         std::pair{NID_key_usage, "critical,keyCertSign,cRLSign"}}) {
            X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
            check(ext && X509_add_ext(x, ext, -1), "CA extensions");
            X509_EXTENSION_free(ext);
        }
    }
    check(X509_sign(x, signerKey, EVP_sha256()) > 0, "sign");
    return x;
}

} // namespace testcert_detail

inline TestCert makeTestCert(const TestCertOptions &o = {})
{
    using namespace testcert_detail;
    using Opt = TestCertOptions;
    TestCert out;
    out.password = o.password;
    out.cnpj = o.cnpjIn == Opt::CnpjIn::None ? QString() : o.cnpj;

    QByteArray serial = o.serial;
    if (serial.isEmpty()) {
        serial.resize(16);
        check(RAND_bytes(reinterpret_cast<unsigned char *>(serial.data()), int(serial.size())) == 1, "random");
        serial[0] = char((serial[0] & 0x7f) | 0x10);   // positive, no leading zero
    }
    out.serial = QString::fromLatin1(serial.toHex().toUpper());

    // The names an ICP-Brasil e-CNPJ carries: the responsible person, then the company's CNPJ.
    GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
    addOtherName(names, "2.16.76.1.3.2", V_ASN1_PRINTABLESTRING, "FULANO DE TAL");
    addOtherName(names, "2.16.76.1.3.4", V_ASN1_OCTET_STRING, "0101198012345678901000000000000000000000000000000000SSPSP");
    if (o.cnpjIn == Opt::CnpjIn::OctetString || o.cnpjIn == Opt::CnpjIn::PrintableString)
        addOtherName(names, "2.16.76.1.3.3",
                     o.cnpjIn == Opt::CnpjIn::OctetString ? V_ASN1_OCTET_STRING : V_ASN1_PRINTABLESTRING, o.cnpj.toLatin1());
    const QString cn = o.cnpjIn == Opt::CnpjIn::CommonName ? o.name + u':' + o.cnpj : o.name;

    EVP_PKEY *key = rsaKey(0);
    EVP_PKEY *caKey = rsaKey(1);
    X509 *ca = nullptr;
    if (o.chain) {
        ca = certificate(QStringLiteral("AC TESTE RFB v5"), QByteArray::fromHex("01"), o.notBefore.addYears(-1),
                         o.notAfter.addYears(5), caKey, caKey, nullptr, nullptr, true);
        out.caDer = der(ca);
    }
    X509 *cert = certificate(cn, serial, o.notBefore, o.notAfter, key, ca ? caKey : key, ca, names);
    GENERAL_NAMES_free(names);
    out.der = der(cert);

    STACK_OF(X509) *cas = sk_X509_new_null();
    if (ca)
        sk_X509_push(cas, ca);
    const int keyNid = o.legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int certNid = o.legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    const char *pass = o.password.constData();
    PKCS12 *p12 = nullptr;
    if (o.key == Opt::Key::Other) {
        // PKCS12_create refuses a key that is not the certificate's: the bags by hand.
        STACK_OF(PKCS12_SAFEBAG) *certBags = nullptr, *keyBags = nullptr;
        STACK_OF(PKCS7) *safes = nullptr;
        check(PKCS12_add_cert(&certBags, cert) &&
                  PKCS12_add_key_ex(&keyBags, caKey, 0, PKCS12_DEFAULT_ITER, keyNid, pass, context(), nullptr) &&
                  PKCS12_add_safe_ex(&safes, certBags, certNid, PKCS12_DEFAULT_ITER, pass, context(), nullptr) &&
                  PKCS12_add_safe_ex(&safes, keyBags, -1, 0, nullptr, context(), nullptr),
              "bags");
        p12 = PKCS12_add_safes_ex(safes, 0, context(), nullptr);
        sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
        sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        check(p12 && PKCS12_set_mac(p12, pass, -1, nullptr, 0, PKCS12_DEFAULT_ITER, nullptr), "mac");
    } else {
        p12 = PKCS12_create_ex(pass, "certificado", o.key == Opt::Key::None ? nullptr : key, cert, cas, keyNid, certNid,
                               PKCS12_DEFAULT_ITER, o.legacy ? PKCS12_DEFAULT_ITER : -1, 0, context(), nullptr);
        check(p12 != nullptr, "pkcs12");
        if (!o.legacy)
            check(PKCS12_set_mac(p12, pass, -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha256()), "mac");
    }
    unsigned char *bytes = nullptr;
    const int n = i2d_PKCS12(p12, &bytes);
    check(n > 0, "pkcs12 der");
    out.pkcs12 = QByteArray(reinterpret_cast<const char *>(bytes), n);
    OPENSSL_free(bytes);
    PKCS12_free(p12);
    sk_X509_pop_free(cas, X509_free);
    X509_free(cert);
    return out;
}

} // namespace corvane::test
