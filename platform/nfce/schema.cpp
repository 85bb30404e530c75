/*
 * Validates documents against the official NFC-e XSD files and turns libxml2 validation messages
 * into Portuguese. Each schema is parsed once from a folder chosen by schemaFolder and kept for
 * the life of the program; a failed parse is kept too. validate uses that parsed schema and
 * reports only the first error. collectFirst adds the item number when the error lies inside a
 * det, and translateSchemaError rewrites the message text.
 */
#include "platform/nfce/schema.h"

#include "platform/nfce/xmldoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

#ifndef CORVANE_NFE_SCHEMAS_SOURCE
#define CORVANE_NFE_SCHEMAS_SOURCE ""
#endif

namespace corvane::nfce {

namespace {

const char *fileOf(Schema s)
{
    switch (s) {
    case Schema::NFe: return "nfe_v4.00.xsd";
    case Schema::EnviNFe: return "enviNFe_v4.00.xsd";
    case Schema::ProcNFe: return "procNFe_v4.00.xsd";
    case Schema::ConsStatServ: return "consStatServ_v4.00.xsd";
    case Schema::ConsSitNFe: return "consSitNFe_v4.00.xsd";
    case Schema::EnvEventoCanc: return "envEventoCancNFe_v1.00.xsd";
    case Schema::InutNFe: return "inutNFe_v4.00.xsd";
    case Schema::RetEnvEvento: return "retEnvEventoCancNFe_v1.00.xsd";
    case Schema::ProcEventoCanc: return "procEventoCancNFe_v1.00.xsd";
    }
    // Reached only for a value outside the enumerators listed.
    return "";
}

struct Loaded {
    std::once_flag once;
    xmlSchemaPtr schema = nullptr;
    QString error;
};

// One slot per Schema value, indexed by the enum's value; the array is sized so that
// ProcEventoCanc is the highest index.
std::array<Loaded, size_t(Schema::ProcEventoCanc) + 1> g_schemas;

void collectFirst(void *ctx, xmlErrorPtr error)
{
    auto *out = static_cast<QString *>(ctx);
    // Later errors are ignored; only the first reaches the message.
    if (!out->isEmpty() || !error)
        return;
    QString where;
    if (auto *node = static_cast<xmlNode *>(error->node)) {
        // The line a problem is in: "item n" for what lies inside a det.
        for (xmlNode *n = node; n; n = n->parent)
            if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "det")) {
                // Walks up to the nearest enclosing det and reports its nItem.
                xmlChar *item = xmlGetProp(n, BAD_CAST "nItem");
                where = QStringLiteral(" (item %1)").arg(QString::fromUtf8(reinterpret_cast<const char *>(item)));
                xmlFree(item);
                break;
            }
    }
    *out = translateSchemaError(QString::fromUtf8(error->message).trimmed()) + where;
}

xmlSchemaPtr load(Schema s)
{
    Loaded &l = g_schemas[static_cast<size_t>(s)];
    // Parsed at most once per schema even with concurrent callers; the parsed schema is shared and
    // never freed.
    std::call_once(l.once, [&] {
        const QByteArray path = QDir(schemaFolder()).filePath(QString::fromLatin1(fileOf(s))).toLocal8Bit();
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.constData());
        if (parser) {
            l.schema = xmlSchemaParse(parser);
            xmlSchemaFreeParserCtxt(parser);
        }
        if (!l.schema)
            l.error = QStringLiteral("Não foi possível ler o schema %1 em %2.")
                          .arg(QString::fromLatin1(fileOf(s)), QDir::toNativeSeparators(schemaFolder()));
    });
    // A failed parse is not retried: each later call throws the same stored message.
    if (!l.schema)
        throw DocumentError(l.error);
    return l.schema;
}

} // namespace

QString schemaFolder()
{
    // The CORVANE_NFE_SCHEMAS environment variable wins, then a "nfe-schemas" folder beside the
    // executable, then the build-time path.
    const QByteArray env = qgetenv("CORVANE_NFE_SCHEMAS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // The executable's folder is only available once a QCoreApplication exists.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("nfe-schemas"));
        if (QFileInfo(beside).isDir())
            return beside;
    }
    // An empty string when the build did not define the source path.
    return QStringLiteral(CORVANE_NFE_SCHEMAS_SOURCE);
}

QString translateSchemaError(const QString &message)
{
    // Takes the element name without its "{namespace}" part and an optional attribute. For
    // example, "Element '{ns}xNome': ..." yields "xNome" and the remainder after ": ".
    static const QRegularExpression element(QStringLiteral(R"(^Element '(?:\{[^}]*\})?([^']+)'(?:, attribute '([^']+)')?: )"));
    const QRegularExpressionMatch m = element.match(message);
    QString name = m.hasMatch() ? m.captured(1) : QString();
    if (m.hasMatch() && !m.captured(2).isEmpty())
        name += QStringLiteral(" (atributo %1)").arg(m.captured(2));
    const QString rest = m.hasMatch() ? message.mid(m.capturedLength()) : message;
    const QString prefix = name.isEmpty() ? QStringLiteral("Documento: ") : QStringLiteral("Elemento %1: ").arg(name);
    const auto expected = [](const QString &text) {
        // Extracts the names from "Expected is ( ... )" or "Expected is one of ( ... )", then
        // drops their namespace prefixes.
        static const QRegularExpression list(QStringLiteral(R"(Expected is(?: one of)? \( ([^)]*) \))"));
        const QRegularExpressionMatch e = list.match(text);
        QString names = e.captured(1);
        names.remove(QRegularExpression(QStringLiteral(R"(\{[^}]*\})")));
        return names.trimmed();
    };
    struct Rule {
        const char *pattern;
        std::function<QString(const QRegularExpressionMatch &)> text;
    };
    // Tried in order, and the first match decides the text. For example, a maxLength error with
    // length 61 and maximum 60 becomes "Elemento xNome: o valor ... tem 61 caracteres; o máximo é
    // 60."
    static const std::vector<Rule> rules = {
        {R"(\[facet 'pattern'\] The value '(.*)' is not accepted by the pattern '(.*)'\.?)",
         [](const QRegularExpressionMatch &r) {
             return QStringLiteral("o valor \"%1\" não segue o formato exigido pelo leiaute (%2).").arg(r.captured(1), r.captured(2));
         }},
        {R"(\[facet 'minLength'\] The value '(.*)' has a length of '(\d+)'; this underruns the allowed minimum length of '(\d+)')",
         [](const QRegularExpressionMatch &r) {
             return QStringLiteral("o valor \"%1\" tem %2 caracteres; o mínimo é %3.").arg(r.captured(1), r.captured(2), r.captured(3));
         }},
        {R"(\[facet 'maxLength'\] The value '(.*)' has a length of '(\d+)'; this exceeds the allowed maximum length of '(\d+)')",
         [](const QRegularExpressionMatch &r) {
             return QStringLiteral("o valor \"%1\" tem %2 caracteres; o máximo é %3.").arg(r.captured(1), r.captured(2), r.captured(3));
         }},
        {R"(\[facet 'enumeration'\] The value '(.*)' is not an element of the set \{(.*)\})",
         [](const QRegularExpressionMatch &r) {
             return QStringLiteral("o valor \"%1\" não é um dos aceitos pelo leiaute (%2).").arg(r.captured(1), r.captured(2));
         }},
        {R"('(.*)' is not a valid value of the (?:local |list )?(?:atomic |union )?type '?([^']*)'?)",
         [](const QRegularExpressionMatch &r) {
             return QStringLiteral("o valor \"%1\" não é válido para o tipo %2.").arg(r.captured(1), r.captured(2));
         }},
        {R"(This element is not expected\.(.*))",
         [expected](const QRegularExpressionMatch &r) {
             const QString e = expected(r.captured(1));
             return e.isEmpty() ? QStringLiteral("elemento fora do lugar ou não permitido neste ponto.")
                                : QStringLiteral("elemento fora do lugar; o leiaute espera aqui: %1.").arg(e);
         }},
        {R"(Missing child element\(s\)\.(.*))",
         [expected](const QRegularExpressionMatch &r) {
             return QStringLiteral("falta o elemento obrigatório %1.").arg(expected(r.captured(1)));
         }},
        {R"(The attribute '(.*)' is required but missing\.?)",
         [](const QRegularExpressionMatch &r) { return QStringLiteral("falta o atributo obrigatório %1.").arg(r.captured(1)); }},
        {R"(No matching global declaration available for the validation root\.?)",
         [](const QRegularExpressionMatch &) { return QStringLiteral("o documento não é do tipo esperado."); }},
    };
    for (const Rule &rule : rules) {
        const QRegularExpression re(QString::fromLatin1(rule.pattern));
        const QRegularExpressionMatch r = re.match(rest);
        if (r.hasMatch())
            return prefix + rule.text(r);
    }
    // A message no rule recognises keeps its English remainder after the prefix.
    return prefix + rest;
}

void validate(xmlDoc *doc, Schema schema)
{
    xmlSchemaPtr s = load(schema);
    xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(s);
    if (!ctx)
        throw DocumentError(QStringLiteral("Não foi possível validar o documento."));
    QString first;
    xmlSchemaSetValidStructuredErrors(ctx, collectFirst, &first);
    // Any non-zero result counts as failure, including libxml2's internal errors, which may
    // produce no collected message.
    const int rc = xmlSchemaValidateDoc(ctx, doc);
    // The context is freed before the throw.
    xmlSchemaFreeValidCtxt(ctx);
    if (rc != 0)
        throw DocumentError(QStringLiteral("Documento fora do leiaute da NFC-e. ") +
                            (first.isEmpty() ? QStringLiteral("Erro interno da validação.") : first));
}

} // namespace corvane::nfce
