#pragma once
// Text in the printer's character table. Receipt printers sold in Brazil default to CP850;
// CP860 is the Portuguese DOS page, CP858 is CP850 with the euro sign (Star's table for it),
// Latin-1 is Daruma's table 0.

#include <QByteArray>
#include <QString>

namespace corvane::escpos {

enum class CodePage { CP850, CP858, CP860, Latin1 };

// Characters the table lacks become '?'; tabs become blanks and other control characters '?',
// so text can never smuggle a command to the printer. Input is composed (NFC) first.
QByteArray encodeText(const QString &text, CodePage pc);
QString decodeText(const QByteArray &bytes, CodePage pc);

} // namespace corvane::escpos
