/*
 * Fakes the tax authority for till tests. Sending, querying and cancelling each record the key
 * they were given, then pop the next scripted answer from their own queue and run it with that
 * key; an empty queue throws a transport error with a false flag. The status service always
 * answers 107. The free functions build answers: an accepted batch carrying a protocol, a bare
 * status with no protocol, or a thrown timeout.
 */
#pragma once
// A tax authority that answers from a script: one answer per call, in order, and what it was
// sent kept. No script left: the network is down.

#include "platform/nfce/issuer.h"
#include "pos/till/autorizador.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace corvane::test {

// The authority's answers, one per call, in order; what it was sent is kept.
class ScriptedAuthority : public pos::Autorizador {
public:
    using Answer = std::function<pos::RespostaSefaz(const QString &key)>;
    // Separate queues for sending and querying, so each service's answers are consumed in their
    // own order.
    std::deque<Answer> envios, consultas;
    QStringList sentKeys, queriedKeys;

    pos::RespostaSefaz enviar(const QByteArray &nfe) override
    {
        // The key comes from the stored document and is recorded before the queue is checked, so a
        // send that fails for an empty queue still appears in sentKeys.
        const QString key = nfce::readStored(nfe).key;
        sentKeys << key;
        return next(envios, key);
    }
    pos::RespostaSefaz consultar(const QString &chave) override
    {
        queriedKeys << chave;
        return next(consultas, chave);
    }
    pos::RespostaSefaz statusServico() override { return {107, QStringLiteral("Servico em Operacao"), {}, {}, {}}; }
    std::deque<std::function<pos::RespostaEvento(const QString &key)>> eventos;
    QStringList cancelledKeys, cancelledProtocols;
    pos::RespostaEvento cancelar(const QString &chave, const QString &protocolo, const QString &, const QDateTime &) override
    {
        // Key and protocol are recorded before the empty check, so failed cancellations are listed
        // too.
        cancelledKeys << chave;
        cancelledProtocols << protocolo;
        if (eventos.empty())
            throw nfce::TransportError(QStringLiteral("sem rede"), false);
        auto a = eventos.front();
        eventos.pop_front();
        return a(chave);
    }

private:
    static pos::RespostaSefaz next(std::deque<Answer> &q, const QString &key)
    {
        if (q.empty())
            throw nfce::TransportError(QStringLiteral("sem rede"), false);
        // The answer is popped before it runs, so one that throws, as semResposta's does, still
        // uses up its slot.
        Answer a = q.front();
        q.pop_front();
        return a(key);
    }
};

// 104 with the document's protocol of this status.
inline ScriptedAuthority::Answer protocolo(int cStat, const QString &motivo, int top = 104)
{
    // The outer status is top (104 by default), while cStat and motivo go into both the protocol
    // XML and the Protocol fields; the called key fills chNFe, so the protocol always matches the
    // document that was sent.
    return [=](const QString &key) {
        const QByteArray xml = QStringLiteral("<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infProt>"
                                              "<tpAmb>2</tpAmb><verAplic>FAKE</verAplic><chNFe>%1</chNFe>"
                                              "<dhRecbto>2026-12-14T10:00:00-03:00</dhRecbto><nProt>135260000000042</nProt>"
                                              "<cStat>%2</cStat><xMotivo>%3</xMotivo></infProt></protNFe>")
                                   .arg(key)
                                   .arg(cStat)
                                   .arg(motivo)
                                   .toUtf8();
        // The protocol slot starts empty and is filled on the next statement.
        pos::RespostaSefaz r{top, QStringLiteral("Lote processado"), QStringLiteral("2026-12-14T10:00:00-03:00"), std::nullopt,
                             "<retEnviNFe/>"};
        r.protocolo = nfce::Protocol{key, QStringLiteral("135260000000042"), {}, QStringLiteral("2026-12-14T10:00:00-03:00"),
                                     motivo, cStat, xml};
        return r;
    };
}

inline ScriptedAuthority::Answer semProtocolo(int cStat, const QString &motivo)
{
    return [=](const QString &) {
        // The call's own status is cStat, and no protocol is attached.
        return pos::RespostaSefaz{cStat, motivo, QStringLiteral("2026-12-14T10:00:00-03:00"), std::nullopt, "<ret/>"};
    };
}

inline ScriptedAuthority::Answer semResposta(bool sent)
{
    // The given flag reaches the TransportError, whereas the empty-queue error always passes
    // false.
    return [=](const QString &) -> pos::RespostaSefaz { throw nfce::TransportError(QStringLiteral("tempo esgotado"), sent); };
}

} // namespace corvane::test
