#pragma once
// XPath reading of NFC-e documents in tests ("n:" is the NF-e namespace, "ds:" the signature's).

#include "platform/nfce/xmldoc.h"

#include <QString>

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace corvane::test {

class NfeXPath {
public:
    explicit NfeXPath(xmlDoc *doc) : ctx_(xmlXPathNewContext(doc))
    {
        xmlXPathRegisterNs(ctx_, BAD_CAST "n", BAD_CAST nfce::kNfeNamespace);
        xmlXPathRegisterNs(ctx_, BAD_CAST "ds", BAD_CAST nfce::kDsigNamespace);
    }
    ~NfeXPath() { xmlXPathFreeContext(ctx_); }
    NfeXPath(const NfeXPath &) = delete;
    NfeXPath &operator=(const NfeXPath &) = delete;

    // Text of the first node matched; "<none>" when nothing matches.
    QString text(const char *path) const
    {
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path, ctx_);
        QString out = QStringLiteral("<none>");
        if (r && r->nodesetval && r->nodesetval->nodeNr > 0)
            out = nfce::textOf(r->nodesetval->nodeTab[0]);
        xmlXPathFreeObject(r);
        return out;
    }
    int count(const char *path) const
    {
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path, ctx_);
        const int n = r && r->nodesetval ? r->nodesetval->nodeNr : 0;
        xmlXPathFreeObject(r);
        return n;
    }

private:
    xmlXPathContextPtr ctx_;
};

} // namespace corvane::test
