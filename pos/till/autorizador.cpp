/*
 * Connects the till's Autorizador interface to the state's NFC-e web services through one
 * nfce::WebServiceClient, built from the till's NFC-e settings and the shop's certificate. Each
 * request builds its XML message and sends it to the matching service for the stored state and
 * environment. The reply becomes a RespostaSefaz or RespostaEvento, with the client's last raw
 * reply attached as retorno. The client reports status changes to the data module and calls
 * QCoreApplication::processEvents through its pump callback. The data module and the certificate
 * are both held by reference, so they must outlive the object that autorizadorSefaz returns.
 */
#include "pos/till/autorizador.h"

#include "platform/nfce/event.h"
#include "platform/nfce/qrcode.h"
#include "pos/till/datamodule.h"

#include <QCoreApplication>

namespace corvane::pos {

namespace {

class AutorizadorSefaz : public Autorizador {
public:
    AutorizadorSefaz(TDM &dm, const nfce::Certificate &certificado)
        : client_(certificado, transporte(dm.nfce)), certificado_(certificado), uf_(dm.nfce.uf), tpAmb_(dm.nfce.homologacao ? 2 : 1)
    {
        const std::optional<nfce::StateAddresses> estado = nfce::stateAddresses(uf_);
        // An unknown state leaves cUF_ at 0, and only statusServico uses this value.
        cUF_ = estado ? estado->cUF : 0;
        client_.onStatus = [&dm](nfce::Status s) { dm.NFCeStatusChange(s); };
        client_.pump = [] { QCoreApplication::processEvents(); };
    }

    RespostaSefaz enviar(const QByteArray &nfe) override
    {
        const nfce::XmlDoc msg = nfce::enviNFe(nfe);
        return resposta(client_.call(nfce::Service::Autorizacao, uf_, tpAmb_, msg.get()));
    }
    RespostaSefaz consultar(const QString &chave) override
    {
        const nfce::XmlDoc msg = nfce::consSitNFe(tpAmb_, chave);
        return resposta(client_.call(nfce::Service::ConsultaProtocolo, uf_, tpAmb_, msg.get()));
    }
    RespostaEvento cancelar(const QString &chave, const QString &protocolo, const QString &justificativa,
                            const QDateTime &quando) override
    {
        nfce::CancelEvent e;
        e.key = chave;
        e.nProt = protocolo;
        e.xJust = justificativa;
        e.when = quando;
        e.tpAmb = tpAmb_;
        const nfce::XmlDoc msg = nfce::envEventoCancelamento(e, certificado_);
        const nfce::XmlDoc answer = client_.call(nfce::Service::RecepcaoEvento, uf_, tpAmb_, msg.get());
        const nfce::EventAnswer a = nfce::readEventAnswer(answer.get());
        RespostaEvento r;
        r.cStat = a.cStat;
        r.xMotivo = a.xMotivo;
        r.retorno = client_.lastReply();
        // The event part is filled only when the reply holds one. Otherwise cStatEvento stays 0,
        // so registrado() is false and proc stays empty.
        if (a.event) {
            r.cStatEvento = a.event->cStat;
            r.xMotivoEvento = a.event->xMotivo;
            r.nProt = a.event->nProt;
            r.dhRegEvento = a.event->dhRegEvento;
            // The registered event, as the shop keeps it.
            if (r.registrado())
                r.proc = nfce::procEventoNFe(nfce::eventoOf(msg.get()), a.event->xml);
        }
        return r;
    }
    RespostaSefaz statusServico() override
    {
        const nfce::XmlDoc msg = nfce::consStatServ(tpAmb_, cUF_);
        return resposta(client_.call(nfce::Service::StatusServico, uf_, tpAmb_, msg.get()));
    }

private:
    static nfce::TransportSettings transporte(const NfceSettings &s)
    {
        nfce::TransportSettings t;
        t.trustFolder = s.pastaConfianca;
        t.connectTimeoutMs = s.tempoConexaoMs;
        t.timeoutMs = s.tempoRespostaMs;
        t.baseOverride = s.servidor;
        return t;
    }
    RespostaSefaz resposta(const nfce::XmlDoc &answer)
    {
        const nfce::Answer a = nfce::readAnswer(answer.get());
        return {a.cStat, a.xMotivo, a.dhRecbto, a.protocol, client_.lastReply()};
    }

    nfce::WebServiceClient client_;
    const nfce::Certificate &certificado_;
    QString uf_;
    int tpAmb_ = 2;
    int cUF_ = 0;
};

} // namespace

std::unique_ptr<Autorizador> autorizadorSefaz(TDM &dm, const nfce::Certificate &certificado)
{
    return std::make_unique<AutorizadorSefaz>(dm, certificado);
}

} // namespace corvane::pos
