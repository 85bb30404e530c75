#pragma once
// The NFC-e QR code (versions 2.00 and 3.00) and the per-state addresses printed with it.
//
// 2.00 online:  URL?p=key|2|tpAmb|idCSC|HASH
// 2.00 offline: URL?p=key|2|tpAmb|DD|vNF|hex(DigestValue)|idCSC|HASH
//   HASH = upper-case hex SHA-1 of the parameters (without URL and "?p=") followed by the CSC.
// 3.00 online:  URL?p=key|3|tpAmb
// 3.00 offline: URL?p=key|3|tpAmb|DD|vNF|tpIdDest|idDest|base64 RSA-SHA1 signature of those
//   parameters with the document's certificate key.

#include <QString>

#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace corvane::nfce {

// A state's addresses: the QR code's consultation page and the "consulta por chave" address
// (urlChave), each for production and homologation, and the state's UTC offset in hours.
struct StateAddresses {
    QString uf;
    int cUF = 0;
    int utcOffsetHours = -3;
    QString qrProduction, qrHomologation, keyProduction, keyHomologation;
};

// The addresses of a state by its abbreviation (any case); nullopt for an unknown state.
std::optional<StateAddresses> stateAddresses(const QString &uf);
// The same by the state's IBGE code (cUF, the first two digits of an access key).
std::optional<StateAddresses> stateByCode(int cUF);

struct QrInput {
    QString key;              // 44 characters
    int tpAmb = 2;            // 1 production, 2 homologation
    QString url;              // the state's QR address for that environment
    // Offline (tpEmis 9) only:
    int day = 0;              // of dhEmi
    QString vNF;              // as written in the document ("10.50")
    QString digestValue;      // the signature's DigestValue, base64 as written
    // 2.00:
    QString idCSC;            // leading zeros are dropped
    QString csc;              // secret
    // 3.00 offline:
    int tpIdDest = 0;         // 1 CNPJ, 2 CPF, 3 foreign; 0 none
    QString idDest;           // the recipient's document; empty when none
    EVP_PKEY *key_ = nullptr; // the certificate's key, for the offline signature
};

// The QR code text. Offline when the key's emission type (character 35) is 9.
// Throws std::invalid_argument on a missing CSC or an identifier that is not 1 to 6 digits
// (2.00), a missing key (3.00 offline), offline data missing (day, vNF, DigestValue for 2.00)
// or a malformed access key.
QString qrCode200(const QrInput &in);
QString qrCode300(const QrInput &in);

} // namespace corvane::nfce
