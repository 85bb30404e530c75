#pragma once
// Command bytes of each printer family. Byte sequences:
//
//            Epson ESC/POS        Bematech (ESC/Bema)     Daruma            Star (line mode)
// init       1B 40, 1B 74 n       1D F9 20 00 (temporary  1B 40, 1B 74 01   1B 40, 1B 1D 74 n
//                                 ESC/Bema), 1B 40, 1B 74 n
// align      1B 61 n              1B 61 n                 1B 6A n           1B 1D 61 n
// bold       1B 45 01/00          1B 45 / 1B 46           1B 45 / 1B 46     1B 45 / 1B 46
// wide/tall  1D 21 (w<<4|h)       1B 57 n / 1B 64 n       1B 57 n / 1B 77 n 1B 57 n / 1B 68 n
// condensed  1B 4D 01/00 (font B) 0F / 12                 0F / 12           1B 1E 46 01/00
// cut        1D 56 00 / 1D 56 01  1B 69 / 1B 6D           1B 6D (one kind)  1B 64 00 / 1B 64 01
// drawer 1/2 1B 70 00|01 3C 78    1B 76 C8 / 1B 80 C8     1B 70 (one)       07 / 1A
// QR         1D 28 6B (fn 65,67,  1D 6B 51 ecc mod<<1 00  1B 81 nL nH w     1B 1D 79 53 30|31|32,
//            69, 80, 81)          01 nL nH data           ecc data          1B 1D 79 44 31 00 nL nH
//                                                                           data, 1B 1D 79 50
// Code 128   1D 68 h, 1D 77 w,    -                       -                 -
//            1D 48 00, 1D 6B 49 n
//            {C|{B data
// status     10 04 01, 10 04 04   1B 62 01 05 (ENQ)       -                 -
//
// Table n of the code page: Epson 2 CP850 / 3 CP860; Bematech 2 CP850 / 4 CP860; Daruma 1 CP850
// (no CP860); Star 4 CP858 / 6 CP860. ZJiang printers get the QR and the bar code as GS v 0 raster
// images. Bar codes are only sent to the Epson family; the others print the text beside them.
// Feeds are always LF: ESC d is a feed only on Epson (Bematech: double height, Star: cut).

#include "platform/escpos/codepage.h"
#include "platform/escpos/types.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace corvane::escpos {

class Dialect {
public:
    virtual ~Dialect() = default;
    virtual Family family() const = 0;

    // The table the printer will use when `requested` is asked for.
    virtual CodePage codePage(CodePage requested) const { return requested; }
    virtual QByteArray initialize(CodePage requested) const = 0;
    virtual QByteArray align(Alignment a) const = 0;
    virtual QByteArray changeStyle(const Style &from, const Style &to) const = 0;
    virtual QByteArray cut(bool partial) const = 0;
    virtual QByteArray openDrawer(int drawer) const = 0;
    // widthDots: printable width, so that a raster symbol never exceeds the paper.
    virtual QByteArray qrCode(const QByteArray &data, const QrSettings &cfg, int widthDots) const = 0;
    // Code 128 of `text` (code128.h), without human-readable line; empty when the family has no
    // bar codes or the text cannot be encoded. The module narrows to fit widthDots.
    virtual QByteArray code128(const QByteArray &, const BarcodeSettings &, int) const { return {}; }

    // Status requests, each answered by one byte, and their reading. No requests: the model
    // cannot report.
    virtual QList<QByteArray> statusRequests() const { return {}; }
    virtual PrinterStatus parseStatus(const QList<QByteArray> &replies, bool drawerInverted) const;
};

std::unique_ptr<Dialect> makeDialect(Model m);

} // namespace corvane::escpos
