// Sending a receipt's NFC-e to the tax authority, recording the outcome, printing, and the
// offline contingency when the document cannot be authorised.

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/xmldoc.h"
#include "pos/till/autorizador.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/nfce.h"
#include "pos/till/till.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <libxml/tree.h>

namespace corvane::pos {

using db::Value;

namespace {

const QString kChaveSemCertificado = QStringLiteral("o conjunto de chaves não está definido");

// These statuses take the denied branch of MeuImprimirNFCe: the refused document is printed as it
// was sent, then the receipt goes into offline contingency.
bool denegada(int cStat)
{
    return cStat == 110 || cStat == 301 || cStat == 302 || cStat == 303;
}

// A refusal of the authority, as the component raised it: its reason and status.
struct Recusa : std::runtime_error {
    // Carries the authority's status, answer and reception time alongside the message. The catch
    // in MeuImprimirNFCe can then hand all of them to tratarFalha, which records the answer on the
    // receipt row.
    Recusa(const QString &motivo, int cStat, QByteArray retorno, QString dhRecbto)
        : std::runtime_error(motivo.toStdString()), cStat(cStat), retorno(std::move(retorno)), dhRecbto(std::move(dhRecbto))
    {
    }
    int cStat;
    QByteArray retorno;
    QString dhRecbto;
};

// The product and NCM of a line of the signed document (1-based); empty when there is none.
std::pair<QString, QString> produtoDaLinha(const QByteArray &xml, int item)
{
    const nfce::XmlDoc doc = nfce::parse(xml);
    xmlNode *inf = nfce::childElement(xmlDocGetRootElement(doc.get()), "infNFe");
    int n = 0;
    // Only the det elements among infNFe's children are counted, so other siblings never shift the
    // numbering. Without infNFe the loop does not run and the pair comes back empty.
    for (xmlNode *det = inf ? inf->children : nullptr; det; det = det->next) {
        if (det->type != XML_ELEMENT_NODE || !xmlStrEqual(det->name, BAD_CAST "det"))
            continue;
        if (++n == item) {
            xmlNode *prod = nfce::childElement(det, "prod");
            return {nfce::textOf(nfce::childElement(prod, "xProd")), nfce::textOf(nfce::childElement(prod, "NCM"))};
        }
    }
    // Reached for item 0, for a negative item, or for an item past the last det.
    return {};
}

} // namespace

// Example: texto "Rejeicao: x [chNFe: 123]rest", inicio "[chNFe:", fim "]". p is 12, so texto
// becomes "[chNFe: 123]rest" and p is 0. q is 11, the value is the 4 characters " 123", and texto
// is left as "]rest".
QString getValor(QString &texto, const QString &inicio, const QString &fim)
{
    const QString i = inicio.toLower(), f = fim.toLower();
    qsizetype p = texto.toLower().indexOf(i);
    if (p > 0)
        texto = texto.mid(p);
    p = texto.toLower().indexOf(i);
    const qsizetype q = texto.toLower().indexOf(f, p < 0 ? 0 : p + i.size());
    // Without a start marker, texto is cut to its first end marker, or emptied when there is none,
    // and the value is empty.
    if (p < 0 || q < 0) {
        texto = q < 0 ? QString() : texto.mid(q);
        return {};
    }
    const QString valor = texto.mid(p + i.size(), q - p - i.size());
    texto = texto.mid(q);
    return valor;
}

Autorizador &EmissorNFCe::autoridade()
{
    // An injected authority takes precedence; the default one is built once and then reused.
    if (autorizador)
        return autorizador();
    // The store certificate is fetched on every call, even when the authority already exists.
    const nfce::Certificate &certificado = certificadoDaLoja();   // the till's current one
    if (!autorizador_)
        autorizador_ = autorizadorSefaz(till_.dm(), certificado);
    return *autorizador_;
}

RespostaSefaz EmissorNFCe::enviarResolvendo(const NotaNFCe &nota)
{
    try {
        return autoridade().enviar(nota.xml);
    } catch (const nfce::TransportError &e) {
        // The request may have reached the authority: ask for the document before anything
        // else, so a document it authorised is never issued again in contingency.
        if (!e.sent)
            throw;
        RespostaSefaz consulta;
        try {
            consulta = autoridade().consultar(nota.chave);
        } catch (const std::exception &) {
            // A failed query raises the original transport error, not the query's own error.
            throw e;
        }
        if (autorizada(consulta.situacao()))
            return consulta;
        // Not authorised after all: the transport error goes on to MeuImprimirNFCe, whose handler
        // records the failure and issues the contingency document.
        throw;
    }
}

void EmissorNFCe::gravarAutorizado(int cupom, const NotaNFCe &nota, const RespostaSefaz &r)
{
    // Precondition: the answer carries a protocol. Both callers check this before calling.
    const nfce::Protocol &p = *r.protocolo;
    const nfce::StoredDocument s = nfce::readStored(nota.xml);
    // The document the authority holds as authorised is kept with its protocol.
    const QByteArray proc = nfce::nfeProc(nota.xml, p.xml);
    // The stored document is the nfeProc (document plus protocol). The digest value is read from
    // the signed document itself.
    till_.dm().FDDBCorvane.exec(
        QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazchave=:1,\ncupsefazhorario=:2,\n"
                       "cupsefazusuparcod=:3,\ncupsefazprotocolo=:4,\ncupsefazmens=:5,\ncupsefazxml=:6,\n"
                       "cupsefazinfprotdigval=:7,\ncupsefazxmlretorno=:8\nwhere cupcod=:9"),
        {Value(QStringLiteral("AUTORIZADO")), Value(nota.chave), Value(QDateTime::currentDateTime()),
         Value(CodigoOperadLogado), Value(p.nProt), Value(p.xMotivo), Value(QString::fromUtf8(proc)),
         Value(s.digestValue), Value(QString::fromUtf8(r.retorno)), Value(cupom)});
}

bool EmissorNFCe::registrarOriginal(int cupom, const QString &motivo)
{
    auto &conn = till_.dm().FDDBCorvane;
    const QByteArray original =
        db::EncontraValor(conn, QStringLiteral("select cupsefazxmloriginal from cupom where cupcod=:0"), cupom).toString().toUtf8();
    // No normal document was kept when the contingency one replaced it, so there is nothing to
    // recover.
    if (original.isEmpty())
        return false;
    const nfce::StoredDocument s = nfce::readStored(original);
    QString texto = motivo;
    // Example: a reason containing "[chNFe: 351…]" yields that key. A reason without the marker
    // yields an empty key, and the check falls through to the query.
    const QString citada = getValor(texto, QStringLiteral("[chNFe:"), QStringLiteral("]")).trimmed();
    if (!citada.isEmpty() && citada != s.key)
        return false;   // the number is held by some other document
    // Exceptions from this query are not caught here; MeuImprimirNFCe catches them.
    const RespostaSefaz consulta = autoridade().consultar(s.key);
    // The digest is compared only when the authority returns one.
    if (!autorizada(consulta.situacao()) || !consulta.protocolo ||
        (!consulta.protocolo->digVal.isEmpty() && consulta.protocolo->digVal != s.digestValue))
        return false;
    // The receipt's document is the authorised one again; then its protocol is recorded.
    conn.exec(QStringLiteral("update cupom set cupsefazxmlnaoautorizado=:0 where cupcod=:1"),
              {Value(QString::fromUtf8(original)), Value(cupom)});
    // tpEmis 1 and reaproveitada true, since this document was loaded from the receipt rather than
    // built.
    gravarAutorizado(cupom, NotaNFCe{s.id, s.key, original, 1, true}, consulta);
    xMotivo = consulta.motivo();
    return true;
}

void EmissorNFCe::imprimirAutorizado(int cupom, bool imprime)
{
    if (!imprime)
        return;
    // Recorded before printing: a printer that fails never turns an authorised document into a
    // contingency one. The failure is told; the DANFE can be printed again from the documents.
    try {
        const QByteArray xml =
            db::EncontraValor(till_.dm().FDDBCorvane, QStringLiteral("select cupsefazxml from cupom where cupcod=:0"), cupom)
                .toString()
                .toUtf8();
        if (imprimirDanfe)
            imprimirDanfe(xml, true);
        if (ImprimeTEF && till_.MeuUsaTEF())
            ImprimeTEF();
    } catch (const std::exception &e) {
        // Only a message is shown: the row already says AUTORIZADO.
        Mensagem(QStringLiteral("NFC-e autorizada, mas a impressão falhou: %1").arg(QString::fromUtf8(e.what())), Informacao);
    }
}

void EmissorNFCe::MeuImprimirNFCe(int cupom, bool imprime)
{
    // Held by value. The document sent and referred to below stays this one even when the
    // contingency path builds another.
    const NotaNFCe nota = MeuCarregarNFCe(cupom);
    // Cleared so a contingency row records only this attempt's answer and time.
    retornoFalha_.clear();
    horarioFalha_.clear();
    try {
        if (exibirXML && exibirXML())
            Mensagem(QString::fromUtf8(nota.xml), Informacao);
        RespostaSefaz r = enviarResolvendo(nota);
        xMotivo = r.motivo();
        int situacao = r.situacao();
        // A 104 with a protocol needs no query. When the query does not confirm authorisation, the
        // original status is kept.
        if (situacao == 204 || (situacao == 104 && !r.protocolo)) {
            // The authority has this key already, or processed the batch without telling: the
            // protocol comes from a query by key, never from the top of the answer.
            const RespostaSefaz consulta = autoridade().consultar(nota.chave);
            if (autorizada(consulta.situacao())) {
                r = consulta;
                situacao = consulta.situacao();
            }
        }
        // Only contingency documents (tpEmis 9) try to recover the normal document they replaced.
        // Otherwise, or when recovery fails, the 539 reaches tratarFalha through Recusa, and the
        // receipt keeps its document.
        if (situacao == 539 && nota.tpEmis == 9) {
            try {
                if (registrarOriginal(cupom, r.motivo()))
                    return;
            } catch (const std::exception &) {
                // Unsettled: recorded as the rejection it is, and asked again on the next pass.
            }
        }
        if (autorizada(situacao) && r.protocolo) {
            gravarAutorizado(cupom, nota, r);
            imprimirAutorizado(cupom, imprime);
        } else if (situacao == 104 || situacao == 204) {
            const Value num = db::EncontraValor(till_.dm().FDDBCorvane, QStringLiteral("select cupnum from cupom where cupcod=:0"), cupom);
            Mensagem(QStringLiteral("--> ") + num.toString() + QStringLiteral(" já autorizado na Receita. Utilize a opção ") +
                         QStringLiteral("\"Protocolar\"") + QStringLiteral(" caso necessário."),
                     Informacao);
        } else if (denegada(situacao)) {
            // The denied document is printed as sent. The contingency path then prints its own
            // copies.
            if (imprime && imprimirDanfe)
                imprimirDanfe(nota.xml, true);
            retornoFalha_ = r.retorno;
            horarioFalha_ = r.dhRecbto;
            MeuImprimirNFCeCont(cupom, imprime);
        } else {
            // Caught just below and handed to tratarFalha with its status and answer.
            throw Recusa(r.motivo(), situacao, r.retorno, r.dhRecbto);
        }
    } catch (const Recusa &e) {
        tratarFalha(cupom, imprime, QString::fromUtf8(e.what()), e.cStat, e.retorno, e.dhRecbto);
    } catch (const std::exception &e) {
        // A status of 0 leaves xMotivo empty and records no answer.
        tratarFalha(cupom, imprime, QString::fromUtf8(e.what()), 0, {}, {});
    }
}

void EmissorNFCe::tratarFalha(int cupom, bool imprime, const QString &erro, int cStat, const QByteArray &retorno,
                              const QString &dhRecbto)
{
    auto &conn = till_.dm().FDDBCorvane;
    // xMotivo is kept only for an authority refusal (nonzero status). Transport and build errors
    // leave it empty.
    xMotivo = cStat != 0 ? erro : QString();
    QString situacao = QStringLiteral("NAO ENVIADO");
    const QString e = erro.toLower();
    // The error text is lowered first, so "Duplicidade" or "Rejeicao" in any case marks the
    // receipt REJEITADO.
    if (e.contains(QStringLiteral("duplicidade")) || e.contains(QStringLiteral("rejeicao")))
        situacao = QStringLiteral("REJEITADO");
    if (e.contains(kChaveSemCertificado))
        Mensagem(QStringLiteral("Certificado não encontrado."), Informacao);
    if (e.contains(QStringLiteral("rejeicao: informado ncm inexistente"))) {
        situacao = QStringLiteral("REJEITADO");
        QString texto = erro;
        bool ok = false;
        // Example: "Rejeicao: Informado NCM inexistente [nItem: 3]" gives item 3. The product and
        // NCM of the third det are then appended to xMotivo.
        const int item = getValor(texto, QStringLiteral("Rejeicao: Informado NCM inexistente [nItem: "), QStringLiteral("]"))
                             .trimmed()
                             .toInt(&ok);
        if (ok && nota_) {
            const auto [xProd, ncm] = produtoDaLinha(nota_->xml, item);
            if (!xProd.isEmpty())
                xMotivo += QStringLiteral(" Prod: ") + xProd + QStringLiteral(" NCM: ") + ncm;
        }
    }
    const Value num = db::EncontraValor(conn, QStringLiteral("select cupnum from cupom where cupcod=:0"), cupom);
    if (till_.front().view().exibirErroNFCe())
        Mensagem(QStringLiteral("--> ") + num.toString() + QStringLiteral(": ") + erro, Advertencia);
    // No contingency for these two statuses: the row keeps the current document and the answer,
    // with an empty protocol.
    if (cStat == 539 || cStat == 613) {
        // The key clashes with a document the authority holds: the receipt keeps its document.
        const QString chave = nota_ ? nota_->chave : QString();
        const QString xml = nota_ ? QString::fromUtf8(nota_->xml) : QString();
        conn.exec(QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazchave=:1,\ncupsefazhorario=:2,\n"
                                 "cupsefazusuparcod=:3,\ncupsefazprotocolo=:4,\ncupsefazmens=:5,\ncupsefazxml=:6,\n"
                                 "cupsefazinfprotdigval=:7,\ncupsefazxmlretorno=:8\nwhere cupcod=:9"),
                  {Value(situacao), Value(chave), Value(QDateTime::currentDateTime()), Value(CodigoOperadLogado),
                   Value(QString()), Value(xMotivo), Value(xml),
                   Value(nota_ ? nfce::readStored(nota_->xml).digestValue : QString()), Value(QString::fromUtf8(retorno)),
                   Value(cupom)});
        return;
    }
    // Any other failure is stored for the contingency row, then the contingency document replaces
    // the current one.
    retornoFalha_ = retorno;
    horarioFalha_ = dhRecbto;
    MeuImprimirNFCeCont(cupom, imprime);
}

void EmissorNFCe::MeuImprimirNFCeCont(int cupom, bool imprime)
{
    const NotaNFCe nota = MeuCarregarNFCeCont(cupom);
    try {
        if (exibirXML && exibirXML())
            Mensagem(QString::fromUtf8(nota.xml), Informacao);
        // Both copies are printed before the row is written. A printing error therefore skips the
        // CONTINGENCIA update, and the receipt keeps its previous state.
        if (imprime) {
            if (imprimirDanfe) {
                imprimirDanfe(nota.xml, false);   // the establishment's copy
                imprimirDanfe(nota.xml, true);    // the consumer's
            }
            if (ImprimeTEF && till_.MeuUsaTEF())
                ImprimeTEF();
        }
        // No answer came: the reception time is the zero date-time.
        const QDateTime recebido = horarioSefaz(horarioFalha_);
        till_.dm().FDDBCorvane.exec(
            QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazchave=:1,\ncupsefazhorario=:2,\n"
                           "cupsefazusuparcod=:3,\ncupsefazprotocolo=:4,\ncupsefazmens=:5,\ncupsefazxml=:6,\n"
                           "cupsefazxmlretorno=:7\nwhere cupcod=:8"),
            {Value(QStringLiteral("CONTINGENCIA")), Value(nota.chave),
             Value(recebido.isValid() ? recebido : QDateTime(QDate(1899, 12, 30), QTime(0, 0))), Value(CodigoOperadLogado),
             Value(QString()), Value(xMotivo), Value(QString::fromUtf8(nota.xml)), Value(QString::fromUtf8(retornoFalha_)),
             Value(cupom)});
    } catch (const std::exception &e) {
        // Errors here are only reported. Nothing is recorded and nothing is raised further.
        const QString m = QString::fromUtf8(e.what());
        if (m.contains(kChaveSemCertificado))
            Mensagem(QStringLiteral("Certificado não encontrado."), Informacao);
        if (till_.front().view().exibirErroNFCe())
            Mensagem(m, Advertencia);
    }
}

void EmissorNFCe::EnviarContigencia(const QString &cont)
{
    // Other values of cont, and SAT tills, return before the query and before the guard below
    // exists.
    if (cont != u"S" || till_.dm().UsaSat)
        return;
    auto &conn = till_.dm().FDDBCorvane;
    // Only closed receipts still marked CONTINGENCIA are resent. Each successful resend moves its
    // receipt out of this state.
    const db::Result r =
        conn.exec(QStringLiteral("select cupcod from cupom where cupsefazsituacao = 'CONTINGENCIA' and cupsta = 'FECHADO' "));
    PrincipalView &view = till_.front().view();
    // However the pass ends, the till is free again and its entry line ready.
    struct Livre {
        Till &till;
        PrincipalView &view;
        ~Livre()
        {
            try {
                // A failure to set the state is swallowed, so the entry line is still reset.
                till.AtualizarMeuEstado(kLivre);
            } catch (const std::exception &) {
            }
            view.setMensReadOnly(false);
            view.setMens(QString());
            view.focusMens();
        }
    } livre{till_, view};
    // Each receipt is resent without printing. An error raised by a build ends the whole pass, and
    // the guard still frees the till.
    if (r.rows() > 0) {
        view.setMens(QStringLiteral("ENVIANDO CONTIGÊNCIAS..."));
        for (int i = 0; i < r.rows(); ++i)
            MeuImprimirNFCe(r.text(i, 0).toInt(), false);
    }
}

} // namespace corvane::pos
