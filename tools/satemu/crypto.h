#pragma once
// The emulated device's key and certificate (RSA 2048, self-signed, made at first use in the
// state folder) and the few libcrypto operations the device needs.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace corvane::satemu {

class Store;

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const;
};
struct X509Deleter {
    void operator()(X509 *cert) const;
};

struct Identidade {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key;
    std::unique_ptr<X509, X509Deleter> cert;
    std::string certBase64; // DER, for X509Certificate
    std::string emissao;    // AAAAMMDD
    std::string vencimento; // AAAAMMDD
};

// chave.pem (private key and certificate, mode 0600) and certificado.pem (the certificate alone),
// made when missing. nullopt when they can neither be read nor made.
std::optional<Identidade> identidade(const Store &store, const std::string &serie, const std::string &cnpj);

std::string base64(std::string_view data);
std::optional<std::string> fromBase64(std::string_view text);
std::string sha256(std::string_view data);
std::string hex(std::string_view data);
// RSA PKCS#1 v1.5 over SHA-256; empty on failure.
std::string signSha256(EVP_PKEY *key, std::string_view data);
// A certificate request for the ICP-Brasil certificate, as PEM text; empty on failure.
std::string certificateRequest(const Identidade &id, const std::string &serie, const std::string &cnpj);
// PEM or base64 DER text holding an X.509 certificate.
bool isCertificate(std::string_view text);
std::string randomDigits(int count);

} // namespace corvane::satemu
