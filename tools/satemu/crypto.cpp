/*
 * Gives the emulated device a lasting RSA identity and the libcrypto helpers its documents need.
 * identidade first tries load, which reads chave.pem (private key and certificate in one PEM text)
 * and checks that they match; otherwise it calls generate, which makes a fresh 2048-bit key and a
 * self-signed certificate valid for kValidDays and writes both files. The result is then filled
 * with the certificate's base64 DER and its issue and expiry days. The remaining functions stand
 * alone: base64 coding, SHA-256, hex, RSA signing, certificate requests, certificate detection and
 * random digits.
 */
#include "crypto.h"

#include "store.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>

namespace corvane::satemu {

namespace {

constexpr std::string_view kKeyFile = "chave.pem";
constexpr std::string_view kCertFile = "certificado.pem";
// Five years of 365 days, leap days ignored; in seconds 1825 × 86400 = 157680000, which fits a
// long.
constexpr long kValidDays = 5 * 365;

struct BioDeleter {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

// Copies a memory BIO's contents; an empty BIO gives an empty string.
std::string bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// A read-only BIO over the text itself, so the text must outlive the BIO.
Bio memory(std::string_view text)
{
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// AAAAMMDD of an ASN.1 time.
std::string day(const ASN1_TIME *time)
{
    // Empty result when the time is null or cannot be converted.
    std::tm t{};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return {};
    char text[16];
    return std::strftime(text, sizeof text, "%Y%m%d", &t) ? text : "";
}

// Length -1 makes OpenSSL take the C string length, location -1 appends, and set 0 starts a new
// RDN.
bool addName(X509_NAME *name, const char *field, const std::string &value)
{
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0) == 1;
}

bool fillName(X509_NAME *name, const std::string &serie, const std::string &cnpj)
{
    // The same subject, C then O then CN, is used for the certificate and the request, so the two
    // name the device alike.
    return addName(name, "C", "BR") && addName(name, "O", "SAT EMULADO " + cnpj) && addName(name, "CN", "SAT " + serie);
}

std::optional<Identidade> generate(const Store &store, const std::string &serie, const std::string &cnpj)
{
    Identidade id;
    id.key.reset(EVP_RSA_gen(2048));
    id.cert.reset(X509_new());
    if (!id.key || !id.cert)
        return std::nullopt;
    X509 *cert = id.cert.get();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return std::nullopt;
    // Clearing the top bit keeps the serial positive within 16 bytes, since a set top bit would
    // need an extra leading zero in DER.
    serial[0] &= 0x7F;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialOk = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Issuer equals subject and the device key signs its own certificate, which makes it
    // self-signed; notBefore is now and notAfter now plus kValidDays.
    if (!serialOk || X509_set_version(cert, X509_VERSION_3) != 1 || !X509_gmtime_adj(X509_getm_notBefore(cert), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert), kValidDays * 24 * 3600) ||
        !fillName(X509_get_subject_name(cert), serie, cnpj) ||
        X509_set_issuer_name(cert, X509_get_subject_name(cert)) != 1 || X509_set_pubkey(cert, id.key.get()) != 1 ||
        X509_sign(cert, id.key.get(), EVP_sha256()) <= 0)
        return std::nullopt;

    Bio keyPem(BIO_new(BIO_s_mem()));
    Bio certPem(BIO_new(BIO_s_mem()));
    if (!keyPem || !certPem ||
        PEM_write_bio_PrivateKey(keyPem.get(), id.key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certPem.get(), cert) != 1)
        return std::nullopt;
    // One file holds both, so that the key and its certificate are replaced together.
    if (!writeFileAtomic(store.path(kKeyFile), bioText(keyPem.get()) + bioText(certPem.get()), 0600) ||
        !writeFileAtomic(store.path(kCertFile), bioText(certPem.get())))
        return std::nullopt;
    // If the certificate write fails after chave.pem was written, nullopt is returned, but the
    // next load still finds chave.pem and rewrites certificado.pem from it.
    return id;
}

std::optional<Identidade> load(const Store &store)
{
    // No key file means nullopt here, and identidade then generates a new identity.
    const auto text = readFile(store.path(kKeyFile));
    if (!text)
        return std::nullopt;
    Identidade id;
    {
        // Separate BIOs because reading the key consumes the stream; the certificate block is then
        // searched from the start of the text again.
        Bio bio = memory(*text);
        id.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    }
    {
        Bio bio = memory(*text);
        id.cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    // A mismatched pair is treated like a missing one, which leads identidade to generate and
    // overwrite both files.
    if (!id.key || !id.cert || X509_check_private_key(id.cert.get(), id.key.get()) != 1)
        return std::nullopt;
    // The certificate alone, for whoever checks the signatures.
    Bio certPem(BIO_new(BIO_s_mem()));
    if (certPem && PEM_write_bio_X509(certPem.get(), id.cert.get()) == 1) {
        const std::string pem = bioText(certPem.get());
        // certificado.pem is rewritten only when its text differs from the certificate in
        // chave.pem; a failed rewrite does not fail the load.
        if (readFile(store.path(kCertFile)) != pem)
            writeFileAtomic(store.path(kCertFile), pem);
    }
    return id;
}

} // namespace

void PkeyDeleter::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

void X509Deleter::operator()(X509 *cert) const
{
    X509_free(cert);
}

std::optional<Identidade> identidade(const Store &store, const std::string &serie, const std::string &cnpj)
{
    std::optional<Identidade> id = load(store);
    if (!id)
        id = generate(store, serie, cnpj);
    if (!id)
        return std::nullopt;
    unsigned char *der = nullptr;
    // With a null output pointer i2d_X509 allocates der itself, which is freed right after
    // encoding.
    const int size = i2d_X509(id->cert.get(), &der);
    if (size <= 0)
        return std::nullopt;
    id->certBase64 = base64(std::string_view(reinterpret_cast<const char *>(der), static_cast<std::size_t>(size)));
    OPENSSL_free(der);
    id->emissao = day(X509_get0_notBefore(id->cert.get()));
    id->vencimento = day(X509_get0_notAfter(id->cert.get()));
    return id;
}

std::string base64(std::string_view data)
{
    // Four characters per three bytes rounded up, plus one for the NUL EVP_EncodeBlock writes: 5
    // bytes need 4 × 2 + 1 = 9, later cut to the 8 reported.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::optional<std::string> fromBase64(std::string_view text)
{
    // Whitespace and line breaks are stripped first, since EVP_DecodeBlock takes only unbroken
    // groups of four.
    std::string clean;
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            clean += c;
    }
    // Empty input is rejected, so empty text never decodes to empty data.
    if (clean.empty() || clean.size() % 4 != 0)
        return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                        reinterpret_cast<const unsigned char *>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0)
        return std::nullopt;
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes, so each trailing '=' is taken back: "TWE="
    // decodes to 3 bytes, cut to 2.
    for (auto it = clean.rbegin(); it != clean.rend() && *it == '='; ++it)
        --size;
    out.resize(size);
    return out;
}

std::string sha256(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    // Empty on failure; for SHA-256 size becomes 32.
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char *>(digest), size);
}

// Lower-case, two digits per byte, high nibble first: byte 0xA5 gives "a5".
std::string hex(std::string_view data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string signSha256(EVP_PKEY *key, std::string_view data)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return {};
    // Sized to the key's largest signature, then shrunk to the length EVP_DigestSign reports.
    std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
    std::size_t size = signature.size();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &size,
                                   reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return {};
    signature.resize(size);
    return signature;
}

std::string certificateRequest(const Identidade &id, const std::string &serie, const std::string &cnpj)
{
    // The request carries the device's public key and is signed with its private key; any failed
    // step gives an empty string.
    X509_REQ *req = X509_REQ_new();
    Bio pem(BIO_new(BIO_s_mem()));
    const bool ok = req && pem && fillName(X509_REQ_get_subject_name(req), serie, cnpj) &&
                    X509_REQ_set_pubkey(req, id.key.get()) == 1 && X509_REQ_sign(req, id.key.get(), EVP_sha256()) > 0 &&
                    PEM_write_bio_X509_REQ(pem.get(), req) == 1;
    X509_REQ_free(req);
    return ok ? bioText(pem.get()) : std::string();
}

bool isCertificate(std::string_view text)
{
    X509 *cert = nullptr;
    // PEM is recognised by its header; any other text is tried as base64 DER.
    if (text.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos) {
        Bio bio = memory(text);
        cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    } else if (const auto der = fromBase64(text)) {
        const auto *p = reinterpret_cast<const unsigned char *>(der->data());
        cert = d2i_X509(nullptr, &p, static_cast<long>(der->size()));
    }
    // Freed at once; only whether parsing succeeded is returned.
    X509_free(cert);
    return cert != nullptr;
}

std::string randomDigits(int count)
{
    std::string out;
    // Draws again until count digits are kept; if RAND_bytes fails, a digit made from the clock
    // and the current length is used instead.
    while (static_cast<int>(out.size()) < count) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            byte = static_cast<unsigned char>((std::time(nullptr) + static_cast<long>(out.size())) % 10);
        if (byte < 250) // 250 = 25 × 10: every digit as likely
            out += static_cast<char>('0' + byte % 10);
    }
    return out;
}

} // namespace corvane::satemu
