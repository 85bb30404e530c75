#pragma once
// The cancellation event of an authorised NFC-e (tpEvento 110111, layout "evento 1.00"): the
// signed envEvento the till sends, the authority's retEnvEvento read back, and procEventoNFe,
// the registered event the till keeps beside the document.

#include "platform/nfce/xmldoc.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane::nfce {

class Certificate;

struct CancelEvent {
    QString key;          // chNFe of the authorised document (44 characters)
    QString nProt;        // its authorisation protocol
    QString xJust;        // 15 to 255 characters after trimming
    QDateTime when;       // dhEvento; written as local time of the document's state (offset from its cUF), e.g. 2026-12-14T10:00:00-03:00
    int tpAmb = 2;
    int sequence = 1;     // nSeqEvento
};

// The envEvento batch idLote with one cancellation event: infEvento Id = "ID110111" + key +
// the sequence in two digits, cOrgao = the key's cUF, CNPJ (or CPF) = the key's emitter,
// detEvento versao 1.00 with descEvento "Cancelamento", nProt and xJust (free text kept within
// the layout's characters); signed with the certificate (signElement) and checked against the
// official schema (envEventoCancNFe_v1.00.xsd). Throws DocumentError (Portuguese message) for a
// bad input (key with a wrong check digit, empty protocol, short justification) or a schema failure.
XmlDoc envEventoCancelamento(const CancelEvent &event, const Certificate &certificate, qint64 idLote = 1);

// The signed evento element of a batch, as sent (for procEventoNFe).
QByteArray eventoOf(xmlDoc *envEvento);

struct EventResult {
    int cStat = 0;            // retEvento/infEvento: 135 registered, 155 registered out of time, others refused
    QString xMotivo, chNFe, nProt, dhRegEvento;
    QByteArray xml;           // the retEvento element as received
};
struct EventAnswer {
    int cStat = 0;            // the batch's: 128 processed
    QString xMotivo;
    std::optional<EventResult> event;
};
// Reads a retEnvEvento answer (as WebServiceClient::call returns it). Throws DocumentError when it is not one.
EventAnswer readEventAnswer(xmlDoc *retEnvEvento);

// The registered event: procEventoNFe versao 1.00 with the signed evento and its retEvento,
// checked against procEventoCancNFe_v1.00.xsd.
QByteArray procEventoNFe(const QByteArray &signedEvento, const QByteArray &retEvento);

} // namespace corvane::nfce
