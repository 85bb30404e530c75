#pragma once
// Writes an NFC-e's infNFe, unsigned, as layout 4.00 demands it.
//
// What the layout demands over the values as given:
// - the ICMS group follows the regime (CSOSN for CRT 1, CST otherwise) and the code; a code the
//   layout has no group for, or one the authority refuses in an NFC-e (CST 50, 51), is refused;
// - PIS and COFINS groups follow their CST;
// - optional elements that are empty or zero are left out (IEST is never written; EXTIPI, xCpl,
//   fone; vFrete, vSeg, vDesc, vOutro of a line; vTroco);
// - a product without bar code gets "SEM GTIN" in cEAN and cEANTrib;
// - the recipient is never an ICMS taxpayer (indIEDest 9), without IE or ISUF;
// - free texts keep to the layout's characters: line breaks of infCpl become "|", other control
//   characters a blank, typographic marks their plain forms, other characters beyond Latin-1
//   are dropped, edge blanks trimmed, and the text cut to the tag's length;
// - in homologation the first item and the recipient's name carry the texts the authority
//   requires there.

#include "platform/nfce/document.h"
#include "platform/nfce/xmldoc.h"

namespace corvane::nfce {

struct WrittenNFe {
    XmlDoc doc;     // <NFe><infNFe Id="NFe..."> ... </infNFe></NFe>
    QString key;    // the 44 characters
};

// Throws DocumentError naming the field when a value cannot go into the layout.
WrittenNFe writeNFe(const Document &document);

// The text as the layout's character set and length allow (see above); empty stays empty.
QString layoutText(const QString &text, int maxLength);

} // namespace corvane::nfce
