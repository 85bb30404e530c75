#pragma once
// A libxml2 document owned by RAII, its compact serialisation and parsing.

#include "common/util/currency.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>
#include <stdexcept>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace corvane::nfce {

inline constexpr const char *kNfeNamespace = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char *kDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";

// A document that cannot be built, signed or checked. The message is for the operator, in
// Portuguese, and names what is wrong.
struct DocumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit DocumentError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct XmlDocDeleter {
    void operator()(xmlDoc *doc) const;
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// UTF-8, with the XML declaration, no indentation and no whitespace between tags.
QByteArray serialize(xmlDoc *doc);
// Parses a document as it was stored; throws DocumentError when it is not well-formed.
XmlDoc parse(const QByteArray &xml);

// The first child element of parent with this local name, or nullptr.
xmlNode *childElement(xmlNode *parent, const char *name);
// Text of an element; empty for nullptr.
QString textOf(xmlNode *node);

// A decimal of the document ("1234.5000"); zero when absent.
Currency decimal(xmlNode *node);

// A piece of the document to read from: the element's children by local name.
struct Node {
    xmlNode *n = nullptr;
    Node operator[](const char *name) const { return {childElement(n, name)}; }
    QString text() const { return textOf(n); }
    Currency value() const { return decimal(n); }
    explicit operator bool() const { return n != nullptr; }
    // Every child element with this local name, in order.
    std::vector<Node> all(const char *name) const;
    // An attribute's value; empty when absent.
    QString attribute(const char *name) const;
};

} // namespace corvane::nfce
