/*
 * Turns libxml2 documents into compact UTF-8 bytes and back, and reads them. childElement, textOf
 * and decimal accept a null node and return nullptr, an empty string or zero, so Node chains such
 * as doc["a"]["b"].text() need no null checks between steps. Elements are matched by their local
 * name only; their namespace is not compared.
 */
#include "platform/nfce/xmldoc.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>

#include <cstring>

namespace corvane::nfce {

void XmlDocDeleter::operator()(xmlDoc *doc) const
{
    xmlFreeDoc(doc);
}

QByteArray serialize(xmlDoc *doc)
{
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    // Save options are 0, so no indentation is added.
    xmlSaveCtxt *save = buffer ? xmlSaveToBuffer(buffer.get(), "UTF-8", 0) : nullptr;
    if (!save || xmlSaveDoc(save, doc) < 0 || xmlSaveClose(save) < 0)
        throw DocumentError(QStringLiteral("Não foi possível gravar o XML do documento."));
    QByteArray out(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
    // The declaration ends with a line break; the layout allows no edit characters.
    while (out.endsWith('\n'))
        out.chop(1);
    if (out.startsWith("<?xml")) {
        const qsizetype end = out.indexOf("?>");
        if (end > 0 && out.mid(end + 2, 1) == "\n")
            out.remove(end + 2, 1);
    }
    return out;
}

XmlDoc parse(const QByteArray &xml)
{
    // XML_PARSE_NONET stops the parser from fetching anything over the network while it reads a
    // stored document.
    XmlDoc doc(xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET));
    if (!doc)
        throw DocumentError(QStringLiteral("O XML do documento está danificado."));
    return doc;
}

xmlNode *childElement(xmlNode *parent, const char *name)
{
    if (!parent)
        return nullptr;
    // Only the direct children are searched, never deeper descendants, and the first match wins.
    for (xmlNode *n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0)
            return n;
    return nullptr;
}

QString textOf(xmlNode *node)
{
    if (!node)
        return {};
    xmlChar *t = xmlNodeGetContent(node);
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(t));
    xmlFree(t);
    return s;
}

Currency decimal(xmlNode *node)
{
    // Text that does not parse as a decimal gives zero, the same result as an absent element.
    return Currency::parse(textOf(node).trimmed()).value_or(Currency{});
}

std::vector<Node> Node::all(const char *name) const
{
    std::vector<Node> out;
    if (!n)
        return out;
    for (xmlNode *c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST name))
            out.push_back({c});
    return out;
}

QString Node::attribute(const char *name) const
{
    if (!n)
        return {};
    xmlChar *v = xmlGetProp(n, BAD_CAST name);
    const QString s = QString::fromUtf8(reinterpret_cast<const char *>(v));
    xmlFree(v);
    return s;
}

} // namespace corvane::nfce
