#pragma once
// The tax authority's NFC-e web services (layout 4.00, SOAP 1.2 over HTTPS with the shop's
// certificate on both ends of the TLS handshake): the messages the till sends, the client that
// carries them, and the answers read back.
//
// The client verifies the authority's certificate against the system's store and a trust folder
// (the ICP-Brasil chain, which the system's store lacks), speaks TLS 1.2 or later only, and keeps
// the window painting while it waits (the caller's pump runs between network waits).

#include "platform/nfce/status.h"
#include "platform/nfce/xmldoc.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::nfce {

class Certificate;

enum class Service { StatusServico, Autorizacao, ConsultaProtocolo, RecepcaoEvento, Inutilizacao };

// The address of a service for a state and environment (tpAmb 1 production, 2 homologation);
// baseOverride, when set, takes the place of the authoriser's base (a test or demo server).
// Throws std::invalid_argument for an unknown state.
QString serviceUrl(Service service, const QString &uf, int tpAmb, const QString &baseOverride = {});

// A call that did not get an answer. sent tells whether the request may have reached the
// authority (a time-out after sending, a connection lost while waiting): then the outcome is
// unknown and must be asked for by key.
struct TransportError : std::runtime_error {
    TransportError(const QString &message, bool sent) : std::runtime_error(message.toStdString()), sent(sent) {}
    bool sent;
};

// The trust folder when the till names none: CORVANE_TRUST_FOLDER, or
// $XDG_DATA_HOME/CorvanePDV/confianca, where tools/trust-add puts certificates.
QString defaultTrustFolder();

struct TransportSettings {
    QString trustFolder;          // PEM or DER certificates the authority's chain ends in
    bool useSystemStore = true;   // the system's CA bundle too
    int connectTimeoutMs = 3000;
    int timeoutMs = 10000;        // the whole call
    QString baseOverride;
};

class WebServiceClient {
public:
    WebServiceClient(const Certificate &certificate, TransportSettings settings);
    ~WebServiceClient();
    WebServiceClient(const WebServiceClient &) = delete;
    WebServiceClient &operator=(const WebServiceClient &) = delete;

    // Called with each step (Idle at the end) and, while waiting, to let the window paint.
    StatusListener onStatus;
    std::function<void()> pump;

    // Sends message (consStatServ, enviNFe, consSitNFe, envEvento) and returns the answer's
    // message element (retConsStatServ, retEnviNFe, ...) as its own document, whatever the
    // envelope's prefixes and headers. Throws TransportError, or DocumentError for an answer
    // that is not one.
    XmlDoc call(Service service, const QString &uf, int tpAmb, xmlDoc *message);

    // The last answer as it came (the SOAP envelope); empty when none came.
    const QByteArray &lastReply() const { return lastReply_; }

private:
    QByteArray post(const QString &url, const QByteArray &action, const QByteArray &body);

    struct Tls;
    std::unique_ptr<Tls> tls_;
    TransportSettings settings_;
    QByteArray lastReply_;
};

// Messages.
XmlDoc consStatServ(int tpAmb, int cUF);
XmlDoc consSitNFe(int tpAmb, const QString &key);
// One signed NFe (as stored) in a synchronous batch.
XmlDoc enviNFe(const QByteArray &signedNFe, qint64 idLote = 1);

// The protocol of one document (protNFe/infProt).
struct Protocol {
    QString chNFe, nProt, digVal, dhRecbto, xMotivo;
    int cStat = 0;
    QByteArray xml;   // the protNFe element, as received
};

// An answer: its status (for retEnviNFe the top level's, e.g. 104), reason, reception time and,
// when present, the document's protocol.
struct Answer {
    int cStat = 0;
    QString xMotivo, dhRecbto;
    std::optional<Protocol> protocol;
};
Answer readAnswer(xmlDoc *answer);

// The authorised document: the signed NFe as sent and its protocol.
QByteArray nfeProc(const QByteArray &signedNFe, const QByteArray &protNFe);

} // namespace corvane::nfce
