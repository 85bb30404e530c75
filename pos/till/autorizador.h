#pragma once
// What the till asks of the state tax authority: send a signed NFC-e, ask for a document by its
// key, ask whether the service is up. The real one speaks the web services; tests script one.

#include "platform/nfce/webservice.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::pos {

class TDM;

// An answer of the authority: the message's status and reason, when it was received, and the
// document's protocol when it came with one.
struct RespostaSefaz {
    int cStat = 0;
    QString xMotivo;
    QString dhRecbto;
    std::optional<nfce::Protocol> protocolo;
    QByteArray retorno;   // the answer as it came

    // The document's own status: its protocol's, else the message's.
    int situacao() const { return protocolo ? protocolo->cStat : cStat; }
    QString motivo() const { return protocolo ? protocolo->xMotivo : xMotivo; }
};

class Autorizador {
public:
    virtual ~Autorizador() = default;
    // Throw nfce::TransportError when no answer came, nfce::DocumentError for a refused message.
    virtual RespostaSefaz enviar(const QByteArray &nfeAssinada) = 0;
    virtual RespostaSefaz consultar(const QString &chave) = 0;
    virtual RespostaSefaz statusServico() = 0;
};

// The web services of the shop's state and environment, with its certificate and the till's
// transport settings (section NFCe of CorvanePDV.ini).
std::unique_ptr<Autorizador> autorizadorSefaz(TDM &dm, const nfce::Certificate &certificado);

} // namespace corvane::pos
