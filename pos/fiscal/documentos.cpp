/*
 * Lists the closed, uncancelled receipts that match the filter and acts on the current one: sends,
 * resends or reprints it, checks its authorisation with the authority, or cancels it; it also
 * writes the listed documents' XML to a folder. bbSelecionarClick runs the query into linhas_ and
 * picks the first row; setAtual keeps atual_ and derives the action button's caption, which
 * bbAcaoClick then reads to choose what to do. Whether the till uses a SAT device (dm().UsaSat)
 * decides between the SAT issuer and the NFC-e path. After acting, the send, protocol and cancel
 * actions run the query again, so the list shows the new state.
 */
#include "pos/fiscal/documentos.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "platform/nfce/issuer.h"
#include "platform/nfce/webservice.h"
#include "pos/till/autorizador.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/nfce.h"
#include "pos/till/sat.h"
#include "pos/till/till.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace corvane::pos {

using db::Value;

namespace {

// Messages shared by the actions; kJustificativa is the fixed reason sent with every NFC-e
// cancellation.
const QString kProcessado = QStringLiteral("Cupom já processado, favor utilizar a rotina NFce!");
const QString kSemXml = QStringLiteral("XML não encontrado!");
const QString kJustificativa = QStringLiteral("Cancelamento devido a erro de operação");


// An answer's time for a timestamp column: NULL when the answer gave none.
Value horario(const QString &dh)
{
    // horarioSefaz turns the authority's time text into a QDateTime; an empty or unreadable one is
    // stored as NULL rather than an invalid time.
    const QDateTime t = horarioSefaz(dh);
    return t.isValid() ? Value(t) : Value();
}

} // namespace

// Only these four situations have a colour of their own; any other text, such as CANCELADO or
// CONTINGENCIA, gets Padrao.
CorDocumento corDaSituacao(const QString &situacao)
{
    if (situacao == u"REJEITADO")
        return CorDocumento::Oliva;
    if (situacao == u"DENEGADO")
        return CorDocumento::Vermelho;
    if (situacao == u"AUTORIZADO")
        return CorDocumento::Verde;
    if (situacao.isEmpty())
        return CorDocumento::Laranja;
    return CorDocumento::Padrao;
}

DocumentosEletronicos::DocumentosEletronicos(Till &till) : till_(till) {}

void DocumentosEletronicos::FormShow()
{
    // Opening the screen limits the period to today.
    filtro.de = filtro.ate = QDate::currentDate();
}

void DocumentosEletronicos::bbSelecionarClick()
{
    // Only closed receipts that are not cancelled are listed, so one cancelled here drops out on
    // the next query.
    QStringList sql{QStringLiteral("select *,cast(cupsefazmens as varchar(254)) as mensagem"), QStringLiteral("from cupom"),
                    QStringLiteral("join opnf on cupopnfcod=opnfcod"),
                    QStringLiteral("where cupsta='FECHADO' and cupcanchorario is null")};
    std::vector<Value> params;
    // The period is bound, never pasted into the text.
    if (!filtro.qualquerData) {
        // Both ends count, and the end time's date is compared, so a receipt closed at 23:59 on
        // ate is included.
        sql << QStringLiteral("and cast(cupfimhorario as date) between :0 and :1");
        params = {Value(filtro.de), Value(filtro.ate)};
    }
    // The chosen situations are appended to a list that starts with an empty string, so each can
    // lead with a comma: naoEnviado and rejeitado give in ('','NAO ENVIADO','REJEITADO'); with
    // none chosen there is no situation filter.
    QString situacoes;
    for (const auto &[marcado, situacao] : {std::pair{filtro.naoEnviado, "'NAO ENVIADO'"}, std::pair{filtro.contingencia, "'CONTINGENCIA'"},
                                            std::pair{filtro.rejeitado, "'REJEITADO'"}, std::pair{filtro.autorizado, "'AUTORIZADO'"},
                                            std::pair{filtro.denegado, "'DENEGADO'"}})
        if (marcado)
            situacoes += u',' + QLatin1String(situacao);
    if (!situacoes.isEmpty())
        sql << QStringLiteral("and cupsefazsituacao in (''") + situacoes + u')';
    // The types always include the empty string, so with neither box checked only rows whose
    // opnfsta is '' match.
    QString tipos = QStringLiteral("''");
    if (filtro.nfce)
        tipos += QStringLiteral(",'GC'");
    if (filtro.outrosDocs)
        tipos += QStringLiteral(",'G'");
    sql << QStringLiteral("and opnfsta in (") + tipos + u')';
    // Both boxes or neither leave processing out of the filter.
    if (filtro.processados && !filtro.naoProcessados)
        sql << QStringLiteral("and cupprochorario is not null");
    else if (!filtro.processados && filtro.naoProcessados)
        sql << QStringLiteral("and cupprochorario is null");
    sql << QStringLiteral("order by cupnum desc");
    linhas_ = till_.dm().FDDBCorvane.exec(sql.join(u'\n'), params);
    // The first row becomes current, or none when the query returned nothing.
    setAtual(linhas_.rows() > 0 ? 0 : -1);
}

void DocumentosEletronicos::setAtual(int linha)
{
    // An out-of-range row clears the current one and leaves caption and visibility as they were.
    atual_ = linha >= 0 && linha < linhas_.rows() ? linha : -1;
    if (atual_ < 0)
        return;
    // Only these three situations set the caption; any other keeps the one from the previous row.
    const QString s = campo("cupsefazsituacao").toString();
    if (s == u"NAO ENVIADO")
        acaoCaption_ = QStringLiteral("&Enviar");
    else if (s == u"REJEITADO")
        acaoCaption_ = QStringLiteral("&Reenviar");
    else if (s == u"AUTORIZADO")
        acaoCaption_ = QStringLiteral("&Reimprimir");
    // A denied document gets no action button.
    acaoVisivel_ = s != u"DENEGADO";
}

Value DocumentosEletronicos::campo(const char *coluna) const
{
    // With no current row every column reads as an empty Value, so the checks that use it see
    // empty fields.
    if (atual_ < 0)
        return {};
    return db::Rows(linhas_)(atual_, coluna);
}

bool DocumentosEletronicos::processado() const
{
    // A receipt counts as processed once cupprochorario is set.
    return !campo("cupprochorario").isEmpty();
}

bool DocumentosEletronicos::documentoAoAlcance() const
{
    // Checking and cancelling need the stored unauthorised XML and an unprocessed receipt; each
    // failure shows its own message.
    if (campo("cupsefazxmlnaoautorizado").toString().isEmpty()) {
        Mensagem(kSemXml, Informacao);
        return false;
    }
    if (processado()) {
        Mensagem(kProcessado, Informacao);
        return false;
    }
    return true;
}

QString DocumentosEletronicos::chave() const
{
    QString c = campo("cupsefazchave").toString().trimmed();
    // A key stored with the NFe prefix is sent to the authority without it.
    if (c.startsWith(u"NFe"))
        c = c.mid(3);
    return c;
}

QByteArray DocumentosEletronicos::documentoDoProtocolo(const QString &digVal) const
{
    // The unauthorised document is tried before the original; a protocol without a digest takes
    // the first non-empty one, otherwise only a document whose digest equals the protocol's
    // counts.
    for (const char *coluna : {"cupsefazxmlnaoautorizado", "cupsefazxmloriginal"}) {
        const QByteArray xml = campo(coluna).toString().toUtf8();
        if (xml.isEmpty())
            continue;
        if (digVal.isEmpty() || nfce::readStored(xml).digestValue == digVal)
            return xml;
    }
    return {};
}

void DocumentosEletronicos::bbAcaoClick()
{
    if (atual_ < 0)
        return;
    const int cupcod = static_cast<int>(campo("cupcod").toInt());
    const QString situacao = campo("cupsefazsituacao").toString();
    // Enviar and Reenviar both send; Reimprimir reprints.
    const bool enviar = acaoCaption_ == u"&Enviar" || acaoCaption_ == u"&Reenviar";
    // Sending a processed receipt is refused, except for rows whose cupopnfcod is 215.
    if (enviar && processado() && campo("cupopnfcod").toInt() != 215) {
        Mensagem(kProcessado, Informacao);
        return;
    }
    EmissorNFCe &emissor = till_.emissorNFCe();
    // With a SAT device a send goes to MeuImprimirSAT and a reprint to MeuReimprimirSAT; the NFC-e
    // issuer is not used.
    if (till_.dm().UsaSat) {
        if (enviar)
            till_.emissorSAT().MeuImprimirSAT(cupcod, true);
        else if (acaoCaption_ == u"&Reimprimir")
            till_.emissorSAT().MeuReimprimirSAT(cupcod);
    } else if (enviar) {
        // A contingency document's copies were printed when it was issued.
        emissor.MeuImprimirNFCe(cupcod, situacao != u"CONTINGENCIA");
    } else if (acaoCaption_ == u"&Reimprimir") {
        // Reprinting loads the document from the receipt; when imprimirDanfe is not set nothing
        // prints.
        const NotaNFCe nota = emissor.MeuCarregarNFCe(cupcod);
        // An authorised document prints with its protocol.
        const QByteArray proc = situacao == u"AUTORIZADO" ? campo("cupsefazxml").toString().toUtf8() : QByteArray();
        // nota.xml is the fallback when the row is not authorised or holds no cupsefazxml.
        if (emissor.imprimirDanfe)
            emissor.imprimirDanfe(proc.isEmpty() ? nota.xml : proc, true);
    }
    // Runs the query again so a sent receipt shows its new situation.
    bbSelecionarClick();
}

void DocumentosEletronicos::bbProtocolarClick()
{
    if (atual_ < 0)
        return;
    // Same checks as cancelling: stored unauthorised XML, and not processed.
    if (!documentoAoAlcance())
        return;
    // A CF-e has no authorisation protocol: the device transmits it on its own.
    if (till_.dm().UsaSat) {
        Mensagem(QStringLiteral("O CF-e SAT não tem protocolo de autorização a consultar."), Informacao);
        return;
    }
    const int cupcod = static_cast<int>(campo("cupcod").toInt());
    EmissorNFCe &emissor = till_.emissorNFCe();
    emissor.MeuCarregarNFCe(cupcod);
    // Only an authorised or cancelled answer that carries a protocol changes anything; any other
    // answer just refreshes the list.
    const RespostaSefaz r = emissor.autoridade().consultar(chave());
    if ((autorizada(r.cStat) || cancelada(r.cStat)) && r.protocolo) {
        const nfce::Protocol &p = *r.protocolo;
        // The protocol's digest must match a document stored on this receipt, so a protocol for a
        // different signed document is not recorded.
        const QByteArray xml = documentoDoProtocolo(p.digVal);
        if (xml.isEmpty()) {
            Mensagem(QStringLiteral("O documento guardado neste cupom não é o que a SEFAZ autorizou (%1)."
                                    " Nada foi gravado.")
                         .arg(p.chNFe),
                     Advertencia);
            bbSelecionarClick();
            return;
        }
        // Recorded before printing, as a send records it.
        till_.dm().FDDBCorvane.exec(
            QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazchave=:1,\ncupsefazhorario=:2,\n"
                           "cupsefazusuparcod=:3,\ncupsefazprotocolo=:4,\ncupsefazmens=:5,\ncupsefazxml=:6,\n"
                           "cupsefazinfprotdigval=:7\nwhere cupcod=:8"),
            {Value(autorizada(r.cStat) ? QStringLiteral("AUTORIZADO") : QStringLiteral("CANCELADO")), Value(p.chNFe),
             horario(p.dhRecbto), Value(CodigoOperadLogado), Value(p.nProt), Value(r.xMotivo),
             Value(QString::fromUtf8(nfce::nfeProc(xml, p.xml))), Value(p.digVal), Value(cupcod)});
        // The printed document is the stored XML joined with the protocol, the same text written
        // to cupsefazxml.
        if (emissor.imprimirDanfe)
            emissor.imprimirDanfe(nfce::nfeProc(xml, p.xml), true);
    }
    bbSelecionarClick();
}

void DocumentosEletronicos::bbExportarClick()
{
    // Export writes every listed row, not just the current one; an empty list is refused.
    if (linhas_.rows() == 0) {
        Mensagem(QStringLiteral("Selecione ao menos um Doc-e!"), Informacao);
        return;
    }
    // With no pastaExportar set, the folder is Exportar beside the program.
    const QString destino = pastaExportar.isEmpty()
                                ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Exportar"))
                                : pastaExportar;
    // An empty folder is made anew; one holding files keeps them.
    QDir().rmdir(destino);
    // mkpath creates any missing parent folders and also succeeds when the folder exists.
    QDir().mkpath(destino);
    const QDir pasta(destino);
    const db::Rows l(linhas_);
    int exportados = 0;
    static const QRegularExpression naoChave(QStringLiteral("[^0-9A-Za-z]"));
    // Rows whose situation has no suffix (not sent, rejected), or that lack XML or key, are
    // skipped and not counted.
    for (int i = 0; i < l.size(); ++i) {
        const QString s = l(i, "cupsefazsituacao").toString();
        QString sufixo;
        if (s == u"AUTORIZADO")
            sufixo = QStringLiteral(".xml");
        else if (s == u"CANCELADO")
            sufixo = QStringLiteral("-canc.xml");
        else if (s == u"DENEGADO")
            sufixo = QStringLiteral("-den.xml");
        else if (s == u"CONTINGENCIA")
            sufixo = QStringLiteral("-CONTINGENCIA.xml");
        const QString xml = l(i, "cupsefazxml").toString();
        // The key names the file: nothing in it may lead out of the folder.
        const QString nome = l(i, "cupsefazchave").toString().trimmed().remove(naoChave);
        if (sufixo.isEmpty() || xml.isEmpty() || nome.isEmpty())
            continue;
        QFile f(pasta.filePath(nome + sufixo));
        // A failed open or write throws and ends the export; files already written stay in the
        // folder.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(xml.toUtf8()) < 0)
            throw std::runtime_error(QStringLiteral("Não foi possível gravar %1: %2").arg(f.fileName(), f.errorString()).toStdString());
        ++exportados;
    }
    // The summary sets the listed rows beside the files written.
    Mensagem(QStringLiteral("- Arquivos exportados em \"%1\" !\n- Nº registros selecionados: %2\n- Nº de registros exportados: %3")
                 .arg(QDir::toNativeSeparators(destino))
                 .arg(l.size())
                 .arg(exportados),
             Informacao);
}

void DocumentosEletronicos::bbCancelarClick()
{
    if (atual_ < 0)
        return;
    // The supervisor logs in before any check.
    till_.MeuEfetuarLoginFiscal();
    if (!documentoAoAlcance())
        return;
    if (till_.dm().UsaSat) {
        // With a SAT device cancellation belongs to MeuCancelarSAT, and the list is refreshed.
        till_.emissorSAT().MeuCancelarSAT(static_cast<int>(campo("cupcod").toInt()));
        bbSelecionarClick();
        return;
    }
    const int cupcod = static_cast<int>(campo("cupcod").toInt());
    Autorizador &sefaz = till_.emissorNFCe().autoridade();
    const QString key = chave();
    // The authorisation's protocol: the receipt's, else the authority's.
    QString protocolo = campo("cupsefazprotocolo").toString().trimmed();
    if (protocolo.isEmpty()) {
        const RespostaSefaz q = sefaz.consultar(key);
        if (q.protocolo)
            protocolo = q.protocolo->nProt;
    }
    // Without a protocol no cancellation event can be sent, so the action stops with an error.
    if (protocolo.isEmpty())
        throw std::runtime_error(QStringLiteral("A NFC-e %1 não tem protocolo de autorização na SEFAZ: não pode ser cancelada.")
                                     .arg(key)
                                     .toStdString());
    // The event carries the fixed justification and the current time.
    const RespostaEvento evento = sefaz.cancelar(key, protocolo, kJustificativa, QDateTime::currentDateTime());
    // A refused event only warns, showing the event's own code and reason when cStatEvento is not
    // 0, else the batch's; the consult below still decides whether the receipt is marked
    // cancelled.
    if (!evento.registrado())
        Mensagem(QStringLiteral("Cancelamento não registrado pela SEFAZ: %1 - %2")
                     .arg(evento.cStatEvento != 0 ? evento.cStatEvento : evento.cStat)
                     .arg(evento.cStatEvento != 0 ? evento.xMotivoEvento : evento.xMotivo),
                 Advertencia);
    // Cancelled (101), or cancelled out of time (151: the event registered with 155).
    const RespostaSefaz r = sefaz.consultar(key);
    // Only a cancelled answer with a protocol writes the receipt; the event's proc is stored when
    // present, otherwise the consult's raw answer.
    if (cancelada(r.cStat) && r.protocolo) {
        const nfce::Protocol &p = *r.protocolo;
        // The authorised XML is kept with the cancellation, or the unauthorised one when there is
        // none.
        QByteArray xml = campo("cupsefazxml").toString().toUtf8();
        if (xml.isEmpty())
            xml = campo("cupsefazxmlnaoautorizado").toString().toUtf8();
        // The registered event is kept with the receipt, beside its document.
        till_.dm().FDDBCorvane.exec(
            QStringLiteral("update cupom set\ncupsefazsituacao=:0,\ncupsefazchave=:1,\ncupsefazhorario=:2,\n"
                           "cupsefazusuparcod=:3,\ncupsefazprotocolo=:4,\ncupsefazmens=:5,\ncupsefazxml=:6,\n"
                           "cupfimhorario=now(),\ncupcanchorario=now(),\ncupsta=:7,\ncupsefazxmlretorno=:8\nwhere cupcod=:9"),
            {Value(QStringLiteral("CANCELADO")), Value(p.chNFe.isEmpty() ? key : p.chNFe), horario(r.dhRecbto.isEmpty() ? p.dhRecbto : r.dhRecbto),
             Value(CodigoOperadLogado), Value(p.nProt), Value(r.xMotivo), Value(QString::fromUtf8(xml)),
             Value(QStringLiteral("CANCELADO")), Value(QString::fromUtf8(evento.proc.isEmpty() ? r.retorno : evento.proc)),
             Value(cupcod)});
    }
    // After a recorded cancellation cupcanchorario is set, so the receipt no longer appears in the
    // refreshed list.
    bbSelecionarClick();
}

} // namespace corvane::pos
