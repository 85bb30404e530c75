#pragma once
// The enveloped XML signature of a fiscal document: C14N 1.0, RSA-SHA1 over the SHA-1 digest of
// the element named by its Id, the Signature as the document element's last child, and KeyInfo
// with exactly the signer's certificate. Signing canonicalises with libxml2 and signs with
// OpenSSL (xmlsec's node-set canonicalisation grows with the square of the document);
// verifying is xmlsec's.

#include <QString>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace corvane::nfce {

class Certificate;

// Signs the element (infNFe, infEvento, infInut) whose Id attribute is id, appending the
// Signature to the root. Throws DocumentError when signing fails.
void signElement(xmlDoc *doc, xmlNode *element, const Certificate &certificate);

// The DigestValue of the document's signature, as written; empty when unsigned.
QString digestValue(xmlDoc *doc);

// True when the document's signature verifies with the certificate it carries.
bool verifySignature(xmlDoc *doc);

} // namespace corvane::nfce
