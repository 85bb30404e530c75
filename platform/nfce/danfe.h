#pragma once
// The DANFE NFC-e: the consumer's printed receipt of a signed NFC-e, in the receipt printer's tag
// language (platform/escpos/posprinter.h), laid out for a paper of `columns` font A characters.
//
// Sections, top to bottom: the issuer; the DANFE title; the homologation and contingency notices;
// the items (code, description, quantity, unit, unit price, line total, line discount and
// surcharge); the totals, the payments and the change; the address to look the key up and the
// key in groups of four; the consumer; the number, series and date of issue (in the offset it
// was written with), the copy in contingency, the authorisation protocol; the QR code; the
// additional information (one line per "|"-separated piece); the homologation notice again; the
// software; a full cut.
//
// Every text taken from the document is one line of plain text: runs of blanks and line breaks
// become one blank, and '<' '>' become '«' '»', so no text can form a printer tag. No line is
// wider than the paper: long texts wrap at blanks (a word wider than the paper is broken).

#include <QByteArray>
#include <QString>

namespace corvane::nfce {

struct DanfeOptions {
    bool consumerCopy = true; // the copy named in contingency: "Via consumidor" or "Via estabelecimento"
    int columns = 48;         // as the printer's (PosPrinter::columns()): 48 on 80 mm, 32 on 58 mm
    QString software;         // printed at the foot when not empty
};

// xml: a signed NFe, or an nfeProc (the NFe with its protNFe). The protocol is printed when the
// protNFe authorises this document's key (cStat 100 or 150). Throws DocumentError when xml is no
// NFC-e.
QString danfeText(const QByteArray &xml, const DanfeOptions &options = {});

} // namespace corvane::nfce
