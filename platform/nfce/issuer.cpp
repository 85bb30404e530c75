/*
 * Produces the signed, schema-checked NFC-e and reads parts of a stored one back. issue writes
 * infNFe from the document values, signs it, and builds the QR code from the signed result and the
 * state's addresses. It then places the unsigned infNFeSupl after infNFe and validates and
 * serializes the whole. readStored accepts an NFe or an nfeProc and extracts the identifiers,
 * emission data, QR code and digest.
 */
#include "platform/nfce/issuer.h"

#include "common/util/funcao.h"
#include "platform/nfce/certificate.h"
#include "platform/nfce/qrcode.h"
#include "platform/nfce/schema.h"
#include "platform/nfce/signature.h"
#include "platform/nfce/xmlwriter.h"

#include <libxml/tree.h>

namespace corvane::nfce {

namespace {

QString vNFText(xmlNode *inf)
{
    // The total as written in the XML, so the QR code carries exactly the document's text (e.g.
    // "10.50").
    return textOf(childElement(childElement(childElement(inf, "total"), "ICMSTot"), "vNF"));
}

} // namespace

IssuedDocument issue(const Document &d, const IssueSettings &s)
{
    if (!s.certificate)
        throw DocumentError(QStringLiteral("Certificado não carregado: o conjunto de chaves não está definido."));
    // The state is resolved before anything is written, so an unknown UF fails early.
    const std::optional<StateAddresses> state = stateAddresses(d.emitter.ender.UF);
    if (!state)
        throw DocumentError(QStringLiteral("UF do emitente desconhecida: \"%1\".").arg(d.emitter.ender.UF));

    WrittenNFe written = writeNFe(d);
    xmlDoc *doc = written.doc.get();
    xmlNode *root = xmlDocGetRootElement(doc);
    xmlNode *inf = childElement(root, "infNFe");
    // Signing must come before the digest and QR code are read, because both are taken from the
    // signed document.
    signElement(doc, inf, *s.certificate);

    IssuedDocument out;
    out.key = written.key;
    out.id = QStringLiteral("NFe") + written.key;
    out.digestValue = digestValue(doc);
    const bool production = d.ide.tpAmb == 1;
    QrInput qr;
    qr.key = written.key;
    qr.tpAmb = d.ide.tpAmb;
    qr.url = production ? state->qrProduction : state->qrHomologation;
    qr.day = d.ide.dhEmi.date().day();
    qr.vNF = vNFText(inf);
    qr.digestValue = out.digestValue;
    qr.idCSC = s.idCSC;
    qr.csc = s.csc;
    if (d.dest) {
        const QString doc = SomenteDigitos(d.dest->document);
        qr.idDest = doc;
        // Fourteen digits count as a CNPJ (1); any other length is sent as a CPF (2).
        qr.tpIdDest = doc.size() == 14 ? 1 : 2;
    }
    qr.key_ = s.certificate->key();
    try {
        // Any qrVersion other than 300 produces version 2.00.
        out.qrCode = s.qrVersion == 300 ? qrCode300(qr) : qrCode200(qr);
    } catch (const std::invalid_argument &e) {
        // Only the QR code's input errors become DocumentError; a signing or hashing failure
        // propagates as std::runtime_error.
        throw DocumentError(QStringLiteral("QR Code da NFC-e: %1").arg(QString::fromUtf8(e.what())));
    }
    out.urlChave = production ? state->keyProduction : state->keyHomologation;

    // infNFeSupl goes between infNFe and the Signature; it is not signed.
    xmlNs *ns = root->ns;
    xmlNode *supl = xmlNewDocNode(doc, ns, BAD_CAST "infNFeSupl", nullptr);
    const QByteArray qrUtf8 = out.qrCode.toUtf8(), urlUtf8 = out.urlChave.toUtf8();
    xmlNewTextChild(supl, ns, BAD_CAST "qrCode", BAD_CAST qrUtf8.constData());
    xmlNewTextChild(supl, ns, BAD_CAST "urlChave", BAD_CAST urlUtf8.constData());
    // Inserted directly after infNFe, ahead of any following Signature sibling.
    xmlAddNextSibling(inf, supl);

    validate(doc, Schema::NFe);
    out.xml = serialize(doc);
    return out;
}

StoredDocument readStored(const QByteArray &xml)
{
    XmlDoc doc = parse(xml);
    xmlNode *root = xmlDocGetRootElement(doc.get());
    // A stored document may be the NFe itself or wrapped with its protocol.
    if (root && xmlStrEqual(root->name, BAD_CAST "nfeProc"))
        root = childElement(root, "NFe");
    xmlNode *inf = childElement(root, "infNFe");
    if (!inf)
        throw DocumentError(QStringLiteral("O XML guardado não é uma NFC-e."));
    StoredDocument s;
    xmlChar *id = xmlGetProp(inf, BAD_CAST "Id");
    s.id = QString::fromUtf8(reinterpret_cast<const char *>(id));
    xmlFree(id);
    // Drops the "NFe" prefix of the Id, leaving the 44-character key.
    s.key = s.id.mid(3);
    xmlNode *ide = childElement(inf, "ide");
    // A missing element reads as 0.
    s.tpEmis = textOf(childElement(ide, "tpEmis")).toInt();
    s.tpAmb = textOf(childElement(ide, "tpAmb")).toInt();
    s.dhEmi = textOf(childElement(ide, "dhEmi"));
    // Taken from the NFe element, so it is found in a wrapped document as well.
    s.qrCode = textOf(childElement(childElement(root, "infNFeSupl"), "qrCode"));
    s.digestValue = digestValue(doc.get());
    return s;
}

} // namespace corvane::nfce
