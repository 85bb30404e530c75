#pragma once
// What the till asks of the state tax authority: send a signed NFC-e, ask for a document by its
// key, ask whether the service is up. The real one speaks the web services; tests script one.

#include "platform/nfce/webservice.h"

#include <QByteArray>
#include <QDateTime>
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

// A document the authority authorised (in time or not); one it cancelled (in time or not).
inline bool autorizada(int cStat) { return cStat == 100 || cStat == 150; }
inline bool cancelada(int cStat) { return cStat == 101 || cStat == 151; }
// The time of an answer (2024-05-10T14:30:01-03:00) as the local time it stands for; invalid
// when there is none.
inline QDateTime horarioSefaz(const QString &dh)
{
    const QDateTime t = QDateTime::fromString(dh, Qt::ISODate);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

// The answer to a cancellation event: the batch's status and the event's own (135 registered,
// 155 registered out of time), and the registered event with its receipt (procEventoNFe).
struct RespostaEvento {
    int cStat = 0;
    QString xMotivo;
    int cStatEvento = 0;
    QString xMotivoEvento, nProt, dhRegEvento;
    QByteArray proc;
    QByteArray retorno;   // the answer as it came

    bool registrado() const { return cStatEvento == 135 || cStatEvento == 155; }
};

class Autorizador {
public:
    virtual ~Autorizador() = default;
    // Throw nfce::TransportError when no answer came, nfce::DocumentError for a refused message.
    virtual RespostaSefaz enviar(const QByteArray &nfeAssinada) = 0;
    virtual RespostaSefaz consultar(const QString &chave) = 0;
    virtual RespostaSefaz statusServico() = 0;
    // The cancellation event (110111) of an authorised document.
    virtual RespostaEvento cancelar(const QString &chave, const QString &protocolo, const QString &justificativa,
                                    const QDateTime &quando) = 0;
};

// The web services of the shop's state and environment, with its certificate and the till's
// transport settings (section NFCe of CorvanePDV.ini).
std::unique_ptr<Autorizador> autorizadorSefaz(TDM &dm, const nfce::Certificate &certificado);

} // namespace corvane::pos
