#pragma once
// Turns an NFC-e's values into the signed document the till stores and sends: infNFe written,
// signed, the QR code and the consultation address added, and the whole checked against the
// official schema. Nothing comes out of here that the schema refuses.

#include "platform/nfce/document.h"

#include <QByteArray>
#include <QString>

namespace corvane::nfce {

class Certificate;

struct IssueSettings {
    const Certificate *certificate = nullptr;
    QString idCSC;
    QString csc;            // secret
    int qrVersion = 200;    // 200 or 300
};

struct IssuedDocument {
    QString id;             // "NFe" + key
    QString key;
    QByteArray xml;         // the signed NFe, UTF-8 with its declaration
    QString qrCode, urlChave, digestValue;
};

// Throws DocumentError: a value the layout cannot take, a certificate that cannot sign
// ("o conjunto de chaves não está definido"), a document the schema refuses.
IssuedDocument issue(const Document &document, const IssueSettings &settings);

// The parts of a stored signed document the till reads back.
struct StoredDocument {
    QString id, key, digestValue, qrCode;
    int tpEmis = 0, tpAmb = 0;
    QString dhEmi;
};
StoredDocument readStored(const QByteArray &xml);

} // namespace corvane::nfce
