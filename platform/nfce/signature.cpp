/*
 * Creates and checks the enveloped signature of a fiscal document. signElement registers the
 * element's Id and digests the element's canonical form by streaming libxml2's C14N output into an
 * OpenSSL digest. It then builds the Signature under the root and signs the canonical SignedInfo
 * with the certificate's key, adding the base64 value and the certificate. verifySignature reads
 * the certificate back from KeyInfo and registers the referenced Id so xmlsec can resolve the URI.
 * xmlsec then checks both digest and value, after initialise has run its once-per-process setup.
 */
#include "platform/nfce/signature.h"

#include "platform/nfce/certificate.h"
#include "platform/nfce/xmldoc.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/openssl/evp.h>

#include <memory>
#include <mutex>

namespace corvane::nfce {

namespace {

// Runs xmlsec's library, crypto-app and crypto setup; if one fails the lambda throws, and
// std::call_once then leaves the flag unset so a later call tries again.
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

// Lets a DsigCtx free its xmlsec context on every return path of verifySignature.
struct DsigCtxDeleter {
    void operator()(xmlSecDSigCtx *c) const { xmlSecDSigCtxDestroy(c); }
};
using DsigCtx = std::unique_ptr<xmlSecDSigCtx, DsigCtxDeleter>;

// An xmlsec key holding its own reference to pkey.
xmlSecKeyPtr keyFor(EVP_PKEY *pkey)
{
    // The key data adopts pkey and frees it with itself, so a reference is taken first; on adopt
    // failure that extra reference is released here, leaving the caller's reference untouched
    // either way.
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!data) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    xmlSecKeyPtr key = xmlSecKeyCreate();
    // When the key can't be made or won't take the data, destroying the data also drops the
    // reference taken above.
    if (!key || xmlSecKeySetValue(key, data) < 0) {
        xmlSecKeyDataDestroy(data);
        if (key)
            xmlSecKeyDestroy(key);
        return nullptr;
    }
    return key;
}

// Searches at and below the root for the Signature in the XML-DSig namespace; null for a document
// with no root.
xmlNode *signatureNode(xmlDoc *doc)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    return root ? xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs) : nullptr;
}

// Inclusive C14N 1.0 without comments, named both by CanonicalizationMethod and by the Reference's
// second Transform, matching the mode canonicalise passes to libxml2.
const char *const kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// Visible to the canonicalisation: what lies inside top (namespace nodes and attributes by
// their element). Walking up is linear in the depth, where a node set lookup is linear in the
// size of the document.
int insideTop(void *top, xmlNode *node, xmlNode *parent)
{
    // For the Id attribute of infNFe the walk starts at infNFe itself; for a text node inside it,
    // at that node; both climb to top and yield 1, while a sibling of top reaches the document
    // without meeting it and yields 0.
    xmlNode *n = node && (node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE) ? parent : node;
    for (; n; n = n->parent)
        if (n == top)
            return 1;
    return 0;
}

// Inclusive C14N 1.0 without comments of top in its document, written to out.
void canonicalise(xmlDoc *doc, xmlNode *top, xmlOutputBuffer *out)
{
    // No inclusive prefix list and 0 for comments; insideTop decides per node what is output.
    const int rc = xmlC14NExecute(doc, insideTop, top, XML_C14N_1_0, nullptr, 0, out);
    // Closed on both outcomes, which also flushes the last bytes to the write callback, so callers
    // read their result only after this returns.
    xmlOutputBufferClose(out);
    if (rc < 0)
        throw DocumentError(QStringLiteral("Não foi possível canonicalizar o documento para assiná-lo."));
}

QByteArray canonicalForm(xmlDoc *doc, xmlNode *top)
{
    QByteArray bytes;
    // The write callback appends each chunk to bytes and reports it all consumed.
    xmlOutputBuffer *out = xmlOutputBufferCreateIO(
        [](void *ctx, const char *data, int len) {
            static_cast<QByteArray *>(ctx)->append(data, len);
            return len;
        },
        nullptr, &bytes, nullptr);
    canonicalise(doc, top, out);
    return bytes;
}

QByteArray canonicalDigest(xmlDoc *doc, xmlNode *top, const EVP_MD *algorithm)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(md.get(), algorithm, nullptr);
    // The canonical text goes straight into the digest and is never held whole; the digest is
    // finished only after canonicalise has closed and flushed the buffer.
    xmlOutputBuffer *out = xmlOutputBufferCreateIO(
        [](void *ctx, const char *data, int len) {
            EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx), data, size_t(len));
            return len;
        },
        nullptr, md.get(), nullptr);
    canonicalise(doc, top, out);
    // EVP_MAX_MD_SIZE fits any digest; length receives the real size, 20 bytes for SHA-1.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md.get(), value, &length);
    return QByteArray(reinterpret_cast<const char *>(value), int(length));
}

// Marks the Id attribute as an XML ID so a "#id" URI resolves to the element; an element without
// Id is left alone, and a value already registered is not added twice.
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
    // Without an Id there is nothing for the Reference to name, and the document is not touched.
    // Example: Id "NFe123" gives the URI "#NFe123".
    xmlChar *id = xmlGetProp(element, BAD_CAST "Id");
    if (!id)
        throw DocumentError(QStringLiteral("O elemento a assinar não tem Id."));
    const QByteArray uri = QByteArray("#") + reinterpret_cast<const char *>(id);
    xmlFree(id);
    registerId(doc, element);

    // The Reference's digest: the element canonicalised in its context. The enveloped transform
    // takes out nothing, for the Signature is the root's child, outside the element.
    const QByteArray digest = canonicalDigest(doc, element, EVP_sha1());

    // Appended as the root's last child; once the XML-DSig namespace is declared on it as default,
    // every child the lambda makes carries that namespace unprefixed.
    xmlNode *sig = xmlNewDocNode(doc, nullptr, BAD_CAST "Signature", nullptr);
    xmlAddChild(xmlDocGetRootElement(doc), sig);
    xmlNs *ns = xmlNewNs(sig, BAD_CAST kDsigNamespace, nullptr);
    xmlSetNs(sig, ns);
    const auto child = [ns](xmlNode *parent, const char *name, const char *algorithm = nullptr, const char *text = nullptr) {
        xmlNode *n = xmlNewChild(parent, ns, BAD_CAST name, nullptr);
        if (algorithm)
            xmlSetProp(n, BAD_CAST "Algorithm", BAD_CAST algorithm);
        if (text)
            xmlNodeAddContent(n, BAD_CAST text);
        return n;
    };
    // Children are made in the order XML-DSig's sequence requires: SignedInfo, then within
    // Reference the Transforms, DigestMethod and DigestValue.
    xmlNode *signedInfo = child(sig, "SignedInfo");
    child(signedInfo, "CanonicalizationMethod", kC14N);
    child(signedInfo, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNode *ref = child(signedInfo, "Reference");
    xmlSetProp(ref, BAD_CAST "URI", BAD_CAST uri.constData());
    xmlNode *transforms = child(ref, "Transforms");
    child(transforms, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    child(transforms, "Transform", kC14N);
    child(ref, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    child(ref, "DigestValue", nullptr, digest.toBase64().constData());

    // SignatureValue: RSA-SHA1 over SignedInfo canonicalised where it stands.
    const QByteArray canonical = canonicalForm(doc, signedInfo);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    QByteArray value;
    // EVP_DigestSign runs twice: first with a null buffer to learn the maximum length, then to
    // write the signature, after which the array is trimmed to the length written.
    bool ok = md && EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, certificate.key()) == 1 &&
              EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(canonical.constData()),
                             size_t(canonical.size())) == 1;
    if (ok) {
        value.resize(qsizetype(length));
        ok = EVP_DigestSign(md.get(), reinterpret_cast<unsigned char *>(value.data()), &length,
                            reinterpret_cast<const unsigned char *>(canonical.constData()), size_t(canonical.size())) == 1;
        value.resize(qsizetype(length));
    }
    // The half-built Signature is unlinked and freed, leaving the document as it was before the
    // call.
    if (!ok) {
        xmlUnlinkNode(sig);
        xmlFreeNode(sig);
        throw DocumentError(QStringLiteral("Falha ao assinar o documento: o conjunto de chaves não está definido."));
    }
    child(sig, "SignatureValue", nullptr, value.toBase64().constData());

    // KeyInfo is outside SignedInfo: exactly the signer's certificate.
    const QByteArray der = certificate.der().toBase64();
    child(child(child(sig, "KeyInfo"), "X509Data"), "X509Certificate", nullptr, der.constData());
}

QString digestValue(xmlDoc *doc)
{
    xmlNode *sig = signatureNode(doc);
    // Reads the first DigestValue under the Signature as stored; nothing is recomputed.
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
    // d2i_X509 advances p; a missing or undecodable certificate yields null and a false result.
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!cert)
        return false;
    // The key is borrowed from cert; keyFor takes its own reference for the xmlsec context.
    EVP_PKEY *pub = X509_get0_pubkey(cert.get());
    if (!pub)
        return false;
    // The signed element: the one the reference names.
    xmlNode *ref = xmlSecFindNode(sig, xmlSecNodeReference, xmlSecDSigNs);
    xmlChar *uri = ref ? xmlGetProp(ref, BAD_CAST "URI") : nullptr;
    if (!uri)
        return false;
    // mid(1) drops the leading "#": "#NFe123" becomes "NFe123".
    const QByteArray id = QByteArray(reinterpret_cast<const char *>(uri)).mid(1);
    xmlFree(uri);
    // Only the root's direct children are searched and registered; the root exists here, for
    // signatureNode found a Signature under it.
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
    // A non-negative return only means processing finished; the status field says whether digest
    // and signature matched.
    if (!ctx->signKey || xmlSecDSigCtxVerify(ctx.get(), sig) < 0)
        return false;
    return ctx->status == xmlSecDSigStatusSucceeded;
}

} // namespace corvane::nfce
