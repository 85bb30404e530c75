/*
 * Parses the SAT library's pipe-separated replies into Resposta and derives from them the issued
 * XML, the receipt's QR code text and the operator's message. The layout follows the fields
 * actually present, not only the function asked for, so a sale that fails with a short reply reads
 * as the default layout. StatusOperacional takes its fields from the same split reply, after the
 * five default ones.
 */
#include "platform/sat/resposta.h"

#include <QRegularExpression>

namespace corvane::sat {

namespace {

// An index past the end gives an empty string, so short replies leave the later fields empty
// instead of failing.
QString campo(const QStringList &c, int i) { return i < c.size() ? c.at(i).trimmed() : QString(); }

} // namespace

Resposta lerResposta(const QByteArray &texto, Funcao funcao)
{
    Resposta r;
    // Libraries answer in UTF-8 or in Latin-1; a reply that is not valid UTF-8 is Latin-1.
    QString s = QString::fromUtf8(texto);
    if (s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(texto);
    r.bruto = s;
    r.campos = s.split(u'|');
    static const QRegularExpression codigo(QStringLiteral("^\\d{5}$"));
    // Without a five-digit second field codigo stays 0, so valida() is false and texto() shows
    // bruto; campos is filled all the same.
    if (r.campos.size() < 2 || !codigo.match(r.campos.at(1).trimmed()).hasMatch())
        return r;
    r.numeroSessao = campo(r.campos, 0);
    r.codigo = r.campos.at(1).trimmed().toInt();
    const QStringList &c = r.campos;
    // Sale and cancellation replies carry CCCC (four digits) after the code; some libraries
    // leave it out of their failures.
    static const QRegularExpression cccc(QStringLiteral("^\\d{4}$"));
    // The document layout needs six fields with a four-digit third one; otherwise the reply falls
    // through to the default layout below, which Funcao::Status also uses. The trailing six fields
    // are read only when all twelve are there, so a rejected sale keeps them empty and xml()
    // returns nothing.
    if (funcao == Funcao::Documento && c.size() >= 6 && cccc.match(c.at(2).trimmed()).hasMatch()) {
        r.cccc = campo(c, 2);
        r.mensagem = campo(c, 3);
        r.cod = campo(c, 4);
        r.mensagemSefaz = campo(c, 5);
        if (c.size() >= 12) {
            r.arquivoCFeBase64 = campo(c, 6);
            r.timeStamp = campo(c, 7);
            r.chaveConsulta = campo(c, 8);
            r.valorTotalCFe = campo(c, 9);
            r.cpfCnpj = campo(c, 10);
            r.assinaturaQRCode = campo(c, 11);
        }
        return r;
    }
    r.mensagem = campo(c, 2);
    r.cod = campo(c, 3);
    r.mensagemSefaz = campo(c, 4);
    return r;
}

QByteArray Resposta::xml() const
{
    if (arquivoCFeBase64.isEmpty())
        return {};
    // Some libraries wrap the base64 in lines.
    QByteArray b64 = arquivoCFeBase64.toLatin1();
    b64.replace('\r', QByteArray()).replace('\n', QByteArray()).replace(' ', QByteArray());
    // The strict decode makes any character other than the stripped whitespace give an empty
    // result, never a partly decoded one.
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString Resposta::qrCode() const
{
    QString chave = chaveConsulta;
    if (chave.startsWith(QStringLiteral("CFe")))
        chave = chave.mid(3);
    // Empty fields keep their separators: a reply without a document gives "||||".
    return QStringList{chave, timeStamp, valorTotalCFe, cpfCnpj, assinaturaQRCode}.join(u'|');
}

QString Resposta::texto() const
{
    if (!valida())
        return bruto;
    // Padded to five digits: codigo 6000 gives "06000 - " and then the message. A CCCC of "0000"
    // is left out like a missing one.
    QString t = QStringLiteral("%1 - %2").arg(codigo, 5, 10, QLatin1Char('0')).arg(mensagem);
    if (!cccc.isEmpty() && cccc != u"0000")
        t += QStringLiteral(" (%1)").arg(cccc);
    if (!mensagemSefaz.isEmpty())
        t += QStringLiteral(" - ") + mensagemSefaz;
    return t;
}

StatusOperacional StatusOperacional::de(const Resposta &r)
{
    StatusOperacional s;
    QString *const campos[] = {&s.nserie,    &s.tipoLan,       &s.lanIp,       &s.lanMac,        &s.lanMask,
                               &s.lanGw,     &s.lanDns1,       &s.lanDns2,     &s.statusLan,     &s.nivelBateria,
                               &s.mtTotal,   &s.mtUsada,       &s.dhAtual,     &s.verSb,         &s.verLayout,
                               &s.ultimoCFe, &s.listaInicial,  &s.listaFinal,  &s.dhCFe,         &s.dhUltima,
                               &s.certEmissao, &s.certVencimento, &s.estadoOperacao};
    // Reply fields 5 to 27, after numeroSessao, EEEEE, mensagem, cod and mensagemSefaz, go in the
    // order of the table above; a short reply leaves the rest empty.
    for (int i = 0; i < 23; ++i)
        *campos[i] = campo(r.campos, 5 + i);
    return s;
}

QString StatusOperacional::estadoTexto() const
{
    static const QStringList estados{QStringLiteral("DESBLOQUEADO"), QStringLiteral("BLOQUEIO SEFAZ"),
                                     QStringLiteral("BLOQUEIO CONTRIBUINTE"), QStringLiteral("BLOQUEIO AUTONOMO"),
                                     QStringLiteral("BLOQUEIO DESATIVACAO")};
    bool ok = false;
    const int e = estadoOperacao.toInt(&ok);
    // 0 to 4 index estados; other numbers and non-numeric text are shown as received.
    return ok && e >= 0 && e < estados.size() ? estados.at(e) : estadoOperacao;
}

QString dataCurta(const QString &valor)
{
    const QString v = valor.trimmed();
    // Only lengths 14 and 8 are parsed; an invalid date of either length, or any other length,
    // comes back trimmed but unchanged.
    if (v.size() == 14) {
        const QDateTime d = QDateTime::fromString(v, QStringLiteral("yyyyMMddHHmmss"));
        if (d.isValid())
            return d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    } else if (v.size() == 8) {
        const QDate d = QDate::fromString(v, QStringLiteral("yyyyMMdd"));
        if (d.isValid())
            return d.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return v;
}

QStringList StatusOperacional::linhas() const
{
    // 17 of the 23 fields: tipoLan, lanIp, lanMask, lanGw and both DNS fields are left off.
    return {QStringLiteral("NSERIE.........: ") + nserie,
            QStringLiteral("LAN_MAC........: ") + lanMac,
            QStringLiteral("STATUS_LAN.....: ") + statusLan,
            QStringLiteral("NIVEL_BATERIA..: ") + nivelBateria,
            QStringLiteral("MT_TOTAL.......: ") + mtTotal,
            QStringLiteral("MT_USADA.......: ") + mtUsada,
            QStringLiteral("DH_ATUAL.......: ") + dataCurta(dhAtual),
            QStringLiteral("VER_SB.........: ") + verSb,
            QStringLiteral("VER_LAYOUT.....: ") + verLayout,
            QStringLiteral("ULTIMO_CFe.....: ") + ultimoCFe,
            QStringLiteral("LISTA_INICIAL..: ") + listaInicial,
            QStringLiteral("LISTA_FINAL....: ") + listaFinal,
            QStringLiteral("DH_CFe.........: ") + dataCurta(dhCFe),
            QStringLiteral("DH_ULTIMA......: ") + dataCurta(dhUltima),
            QStringLiteral("CERT_EMISSAO...: ") + dataCurta(certEmissao),
            QStringLiteral("CERT_VENCIMENTO: ") + dataCurta(certVencimento),
            QStringLiteral("ESTADO_OPERACAO: ") + estadoTexto()};
}

} // namespace corvane::sat
