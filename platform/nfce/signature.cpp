#include "platform/nfce/signature.h"

#include "platform/nfce/certificate.h"
#include "platform/nfce/xmldoc.h"

#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/templates.h>
#include <xmlsec/openssl/evp.h>

#include <memory>
#include <mutex>

namespace corvane::nfce {

namespace {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw DocumentError(QStringLiteral("Não foi possível iniciar a assinatura XML (xmlsec)."));
        // One line: the layout allows no edit characters inside the document.
        xmlSecBase64SetDefaultLineSize(0);
    });
}

struct DsigCtxDeleter {
    void operator()(xmlSecDSigCtx *c) const { xmlSecDSigCtxDestroy(c); }
};
using DsigCtx = std::unique_ptr<xmlSecDSigCtx, DsigCtxDeleter>;

// An xmlsec key holding its own reference to pkey.
xmlSecKeyPtr keyFor(EVP_PKEY *pkey)
{
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!data) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    xmlSecKeyPtr key = xmlSecKeyCreate();
    if (!key || xmlSecKeySetValue(key, data) < 0) {
        xmlSecKeyDataDestroy(data);
        if (key)
            xmlSecKeyDestroy(key);
        return nullptr;
    }
    return key;
}

xmlNode *signatureNode(xmlDoc *doc)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    return root ? xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs) : nullptr;
}

// The templates put line breaks between their elements; the layout allows none, and
// SignedInfo is signed as it stands, so they go before signing.
void dropBlankText(xmlNode *node)
{
    for (xmlNode *n = node->children; n;) {
        xmlNode *next = n->next;
        if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        } else if (n->type == XML_ELEMENT_NODE) {
            dropBlankText(n);
        }
        n = next;
    }
}

void registerId(xmlDoc *doc, xmlNode *element)
{
    xmlAttr *attr = xmlHasProp(element, BAD_CAST "Id");
    if (!attr)
        return;
    xmlChar *id = xmlNodeListGetString(doc, attr->children, 1);
    if (xmlGetID(doc, id) == nullptr)
        xmlAddID(nullptr, doc, id, attr);
    xmlFree(id);
}

} // namespace

void signElement(xmlDoc *doc, xmlNode *element, const Certificate &certificate)
{
    initialise();
    xmlChar *id = xmlGetProp(element, BAD_CAST "Id");
    if (!id)
        throw DocumentError(QStringLiteral("O elemento a assinar não tem Id."));
    const QByteArray uri = QByteArray("#") + reinterpret_cast<const char *>(id);
    xmlFree(id);
    registerId(doc, element);

    xmlNode *sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw DocumentError(QStringLiteral("Não foi possível preparar a assinatura."));
    xmlAddChild(xmlDocGetRootElement(doc), sig);
    xmlNode *ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr, BAD_CAST uri.constData(), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw DocumentError(QStringLiteral("Não foi possível preparar a assinatura."));
    dropBlankText(sig);

    DsigCtx ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx)
        throw DocumentError(QStringLiteral("Não foi possível preparar a assinatura."));
    ctx->signKey = keyFor(certificate.key());
    if (!ctx->signKey || xmlSecDSigCtxSign(ctx.get(), sig) < 0) {
        xmlUnlinkNode(sig);
        xmlFreeNode(sig);
        throw DocumentError(QStringLiteral("Falha ao assinar o documento: o conjunto de chaves não está definido."));
    }

    // KeyInfo is outside SignedInfo: exactly the signer's certificate, written after signing.
    const QByteArray der = certificate.der().toBase64();
    xmlNode *keyInfo = xmlNewChild(sig, sig->ns, BAD_CAST "KeyInfo", nullptr);
    xmlNode *x509 = xmlNewChild(keyInfo, sig->ns, BAD_CAST "X509Data", nullptr);
    xmlNewTextChild(x509, sig->ns, BAD_CAST "X509Certificate", BAD_CAST der.constData());
}

QString digestValue(xmlDoc *doc)
{
    xmlNode *sig = signatureNode(doc);
    xmlNode *value = sig ? xmlSecFindNode(sig, xmlSecNodeDigestValue, xmlSecDSigNs) : nullptr;
    return textOf(value).trimmed();
}

bool verifySignature(xmlDoc *doc)
{
    initialise();
    xmlNode *sig = signatureNode(doc);
    if (!sig)
        return false;
    xmlNode *certNode = xmlSecFindNode(sig, xmlSecNodeX509Certificate, xmlSecDSigNs);
    const QByteArray der = QByteArray::fromBase64(textOf(certNode).toLatin1());
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!cert)
        return false;
    EVP_PKEY *pub = X509_get0_pubkey(cert.get());
    if (!pub)
        return false;
    // The signed element: the one the reference names.
    xmlNode *ref = xmlSecFindNode(sig, xmlSecNodeReference, xmlSecDSigNs);
    xmlChar *uri = ref ? xmlGetProp(ref, BAD_CAST "URI") : nullptr;
    if (!uri)
        return false;
    const QByteArray id = QByteArray(reinterpret_cast<const char *>(uri)).mid(1);
    xmlFree(uri);
    for (xmlNode *n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
        xmlChar *nid = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, BAD_CAST "Id") : nullptr;
        if (nid && id == reinterpret_cast<const char *>(nid))
            registerId(doc, n);
        xmlFree(nid);
    }
    DsigCtx ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx)
        return false;
    ctx->signKey = keyFor(pub);
    if (!ctx->signKey || xmlSecDSigCtxVerify(ctx.get(), sig) < 0)
        return false;
    return ctx->status == xmlSecDSigStatusSucceeded;
}

} // namespace corvane::nfce
