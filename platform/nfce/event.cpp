/*
 * Builds, reads and wraps the NFC-e cancellation event. envEventoCancelamento checks each input
 * and writes an evento as its document's root. It signs the infEvento there and only then moves
 * the evento under an envEvento batch, which it validates against the schema. eventoOf and
 * readEventAnswer copy the signed evento and the authority's retEvento out as standalone byte
 * arrays. procEventoNFe joins those two into the record kept beside the document, and failures
 * surface as DocumentError.
 */
#include "platform/nfce/event.h"

#include "platform/nfce/accesskey.h"
#include "platform/nfce/qrcode.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/signature.h"
#include "platform/nfce/xmlwriter.h"

#include <QRegularExpression>

#include <libxml/tree.h>

#include <cstdlib>

namespace corvane::nfce {

namespace {

// The cancellation's tpEvento; it is also the start of the infEvento Id after "ID".
const char *const kCancelamento = "110111";

// Modulo 11 check digits of a CPF (the first 9 digits) or a CNPJ (the first 12), weights 2 up
// from the right, restarting after maxWeight.
bool checkDigitsHold(const QString &digits, int maxWeight)
{
    // Empty or non-digit input fails here, before any digit is read.
    static const QRegularExpression onlyDigits(QStringLiteral("^[0-9]+$"));
    if (!onlyDigits.match(digits).hasMatch())
        return false;
    // Only the last two characters are checked: each one against the weighted sum of all the
    // digits before it.
    for (qsizetype length = digits.size() - 2; length < digits.size(); ++length) {
        int sum = 0, weight = 2;
        for (qsizetype i = length - 1; i >= 0; --i) {
            sum += digits[i].digitValue() * weight;
            // With maxWeight 9 the weights from the right run 2..9 and then start again at 2
            // (CNPJ); with 11 they never restart within 10 digits (CPF).
            weight = weight == maxWeight ? 2 : weight + 1;
        }
        // A remainder of 0 or 1 gives check digit 0; otherwise 11 minus the remainder, e.g. 8
        // gives 3.
        const int r = sum % 11;
        if (digits[length].digitValue() != (r < 2 ? 0 : 11 - r))
            return false;
    }
    return true;
}

// A CPF emitter stands in the key as three zeros and its eleven digits; anything else is a CNPJ.
bool emitterIsCpf(const QString &emitter)
{
    // The 14-digit field counts as a CPF only when it starts with "000", its 14 digits fail the
    // CNPJ check and its last 11 pass the CPF check. A zero-padded field that is a valid CNPJ
    // stays a CNPJ.
    return emitter.startsWith(QStringLiteral("000")) && !checkDigitsHold(emitter, 9) && checkDigitsHold(emitter.mid(3), 11);
}

QString dateTimeAt(const QDateTime &when, int offsetHours)
{
    // Only whole-hour offsets are written. For example, 13:00 UTC at -3 becomes "10:00:00-03:00";
    // offset 0 is written "+00:00".
    const QDateTime local = when.toOffsetFromUtc(offsetHours * 3600);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offsetHours < 0 ? u'-' : u'+') +
           QStringLiteral("%1:00").arg(std::abs(offsetHours), 2, 10, QLatin1Char('0'));
}

xmlNode *textChild(xmlNode *parent, const char *name, const QString &value)
{
    // The child takes the parent's namespace, so no new declaration appears inside. The text is
    // escaped as content by libxml2.
    return xmlNewTextChild(parent, parent->ns, BAD_CAST name, BAD_CAST value.toUtf8().constData());
}

xmlNode *newRoot(xmlDoc *doc, const char *name)
{
    xmlNode *r = xmlNewDocNode(doc, nullptr, BAD_CAST name, nullptr);
    // The NFe namespace is declared as the default on this element itself. Both evento and
    // envEvento carry their own declaration, so the evento keeps it after it is moved.
    xmlSetNs(r, xmlNewNs(r, BAD_CAST kNfeNamespace, nullptr));
    xmlSetProp(r, BAD_CAST "versao", BAD_CAST "1.00");
    return r;
}

// The element as a document of its own. The copy declares on its root what it takes from
// outside and nothing more: reconciling namespaces would add declarations inside, and a signed
// element's canonical form would change.
QByteArray standalone(xmlNode *element)
{
    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlDocSetRootElement(doc.get(), xmlDocCopyNode(element, doc.get(), 1));
    return serialize(doc.get());
}

[[noreturn]] void refuse(const QString &why)
{
    throw DocumentError(QStringLiteral("Cancelamento da NFC-e: %1").arg(why));
}

} // namespace

XmlDoc envEventoCancelamento(const CancelEvent &event, const Certificate &certificate, qint64 idLote)
{
    const QString key = event.key.trimmed();
    // The access key must have 44 characters, and its last one must be the check digit of the
    // first 43.
    if (key.size() != 44 || !key.back().isDigit() || checkDigit(QStringView(key).left(43)) != key.back().digitValue())
        refuse(QStringLiteral("chave de acesso inválida (\"%1\").").arg(key));
    // The key's first two digits are the cUF; the state gives both its existence check and the UTC
    // offset used for dhEvento.
    const std::optional<StateAddresses> state = stateByCode(key.left(2).toInt());
    if (!state)
        refuse(QStringLiteral("a chave de acesso não é de uma UF conhecida (%1).").arg(key.left(2)));
    const QString nProt = event.nProt.trimmed();
    static const QRegularExpression protocol(QStringLiteral("^[0-9]{15}$"));
    if (nProt.isEmpty())
        refuse(QStringLiteral("falta o protocolo de autorização da nota."));
    if (!protocol.match(nProt).hasMatch())
        refuse(QStringLiteral("o protocolo de autorização \"%1\" não tem 15 dígitos.").arg(nProt));
    // Free text is brought into the layout's character set and cut to 255 before the 15-character
    // minimum is measured, so the limit applies to what is actually written.
    const QString xJust = layoutText(event.xJust, 255);
    if (xJust.size() < 15)
        refuse(QStringLiteral("a justificativa precisa de ao menos 15 caracteres (tem %1).").arg(xJust.size()));
    if (!event.when.isValid())
        refuse(QStringLiteral("data e hora do evento inválidas."));
    if (event.tpAmb != 1 && event.tpAmb != 2)
        refuse(QStringLiteral("ambiente %1 inválido.").arg(event.tpAmb));
    if (event.sequence < 1 || event.sequence > 20)
        refuse(QStringLiteral("sequência do evento %1 fora de 1 a 20.").arg(event.sequence));
    // idLote may have at most 15 digits.
    if (idLote < 0 || idLote > 999999999999999LL)
        refuse(QStringLiteral("número do lote %1 inválido.").arg(idLote));

    // The evento stands alone while it is signed: the Signature goes after infEvento, inside it.
    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *evento = newRoot(doc.get(), "evento");
    xmlDocSetRootElement(doc.get(), evento);
    xmlNode *inf = xmlNewChild(evento, evento->ns, BAD_CAST "infEvento", nullptr);
    // For example, sequence 1 gives "ID110111" + key + "01": 54 characters.
    const QString id = QStringLiteral("ID%1%2%3").arg(QLatin1String(kCancelamento), key).arg(event.sequence, 2, 10, QLatin1Char('0'));
    xmlSetProp(inf, BAD_CAST "Id", BAD_CAST id.toLatin1().constData());
    textChild(inf, "cOrgao", key.left(2));
    textChild(inf, "tpAmb", QString::number(event.tpAmb));
    // Characters 7 to 20 of the key hold the emitter's document, after cUF and the year and month.
    const QString emitter = key.mid(6, 14);
    if (emitterIsCpf(emitter))
        textChild(inf, "CPF", emitter.mid(3));
    else
        textChild(inf, "CNPJ", emitter);
    textChild(inf, "chNFe", key);
    textChild(inf, "dhEvento", dateTimeAt(event.when, state->utcOffsetHours));
    textChild(inf, "tpEvento", QString::fromLatin1(kCancelamento));
    textChild(inf, "nSeqEvento", QString::number(event.sequence));
    textChild(inf, "verEvento", QStringLiteral("1.00"));
    xmlNode *det = xmlNewChild(inf, inf->ns, BAD_CAST "detEvento", nullptr);
    xmlSetProp(det, BAD_CAST "versao", BAD_CAST "1.00");
    textChild(det, "descEvento", QStringLiteral("Cancelamento"));
    textChild(det, "nProt", nProt);
    textChild(det, "xJust", xJust);
    // The signature is computed here, while evento is still the root. Moving the element
    // afterwards changes no byte inside infEvento.
    signElement(doc.get(), inf, certificate);

    // Then it moves, untouched, into the batch.
    xmlNode *env = newRoot(doc.get(), "envEvento");
    // Setting envEvento as the root unlinks evento from the document, and the next step
    // re-attaches it as envEvento's child after idLote.
    xmlDocSetRootElement(doc.get(), env);
    textChild(env, "idLote", QString::number(idLote));
    xmlAddChild(env, evento);
    validate(doc.get(), Schema::EnvEventoCanc);
    return doc;
}

QByteArray eventoOf(xmlDoc *envEvento)
{
    // A null document goes on as a missing root and ends in the error below.
    xmlNode *evento = childElement(envEvento ? xmlDocGetRootElement(envEvento) : nullptr, "evento");
    if (!evento)
        throw DocumentError(QStringLiteral("O lote de eventos não tem evento."));
    // The copy keeps the signed evento's namespaces as they are, for procEventoNFe.
    return standalone(evento);
}

EventAnswer readEventAnswer(xmlDoc *retEnvEvento)
{
    xmlNode *root = retEnvEvento ? xmlDocGetRootElement(retEnvEvento) : nullptr;
    if (!root || !xmlStrEqual(root->name, BAD_CAST "retEnvEvento"))
        throw DocumentError(QStringLiteral("A SEFAZ não respondeu com o resultado do evento (retEnvEvento)."));
    bool ok = false;
    EventAnswer a;
    // A missing or non-numeric batch cStat is refused; a numeric one such as a rejection is
    // returned for the caller to judge.
    a.cStat = textOf(childElement(root, "cStat")).trimmed().toInt(&ok);
    if (!ok)
        throw DocumentError(QStringLiteral("Resposta do evento sem código de situação (cStat)."));
    a.xMotivo = textOf(childElement(root, "xMotivo")).trimmed();
    xmlNode *ret = childElement(root, "retEvento");
    // With no retEvento (e.g. the whole batch refused), the answer carries only the batch status
    // and event stays empty.
    if (!ret)
        return a;
    xmlNode *inf = childElement(ret, "infEvento");
    const auto text = [inf](const char *name) { return textOf(childElement(inf, name)).trimmed(); };
    EventResult r;
    r.cStat = text("cStat").toInt(&ok);
    if (!ok)
        throw DocumentError(QStringLiteral("Retorno do evento sem código de situação (cStat)."));
    r.xMotivo = text("xMotivo");
    r.chNFe = text("chNFe");
    r.nProt = text("nProt");
    r.dhRegEvento = text("dhRegEvento");
    // Kept as its own document so procEventoNFe can take it unchanged.
    r.xml = standalone(ret);
    a.event = r;
    return a;
}

QByteArray procEventoNFe(const QByteArray &signedEvento, const QByteArray &retEvento)
{
    const XmlDoc evento = parse(signedEvento);
    const XmlDoc ret = parse(retEvento);
    XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode *r = newRoot(doc.get(), "procEventoNFe");
    xmlDocSetRootElement(doc.get(), r);
    // Order matters for the schema: the signed evento first, then its retEvento.
    xmlAddChild(r, xmlDocCopyNode(xmlDocGetRootElement(evento.get()), doc.get(), 1));
    xmlAddChild(r, xmlDocCopyNode(xmlDocGetRootElement(ret.get()), doc.get(), 1));
    validate(doc.get(), Schema::ProcEventoCanc);
    return serialize(doc.get());
}

} // namespace corvane::nfce
