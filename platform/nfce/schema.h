#pragma once
// Checks fiscal documents and messages against the official schemas. Each schema is read once
// per run; a failure names the element and the rule broken, in Portuguese.

#include <QString>

typedef struct _xmlDoc xmlDoc;

namespace corvane::nfce {

enum class Schema {
    NFe,            // nfe_v4.00.xsd
    EnviNFe,        // enviNFe_v4.00.xsd
    ProcNFe,        // procNFe_v4.00.xsd
    ConsStatServ,   // consStatServ_v4.00.xsd
    ConsSitNFe,     // consSitNFe_v4.00.xsd
    EnvEventoCanc,  // envEventoCancNFe_v1.00.xsd
    InutNFe,        // inutNFe_v4.00.xsd
    RetEnvEvento,   // retEnvEventoCancNFe_v1.00.xsd
    ProcEventoCanc, // procEventoCancNFe_v1.00.xsd
};

// The folder of the schemas: CORVANE_NFE_SCHEMAS when set, else "nfe-schemas" beside the
// program, else the copy in the source tree.
QString schemaFolder();

// Throws DocumentError with the first problem found ("Elemento xProd (item 2): ...").
void validate(xmlDoc *doc, Schema schema);

// The libxml2 message of a schema error, translated; exposed for its tests.
QString translateSchemaError(const QString &message);

} // namespace corvane::nfce
