/*
 * Turns printer operations (reset with code page, alignment, style changes, cuts, drawer pulses,
 * QR and Code 128 symbols, status polling) into each command family's bytes. makeDialect maps a
 * Model to its Family through familyOfModel and returns one of five Dialect subclasses. The Epson
 * subclass carries a flag, set only for EscZJiang, that sends symbols as raster images instead of
 * native commands. Style changes are diffs between the style in force and the wanted one, so the
 * caller must keep track of the current Style. Status polling pairs statusRequests with
 * parseStatus, which reads the replies in the same order.
 */
#include "platform/escpos/dialect.h"

#include "platform/escpos/code128.h"
#include "platform/escpos/qr.h"

namespace corvane::escpos {

// Out-of-range numbers such as -1 or External + 1 fall back to EscPosEpson; numbers from 0 to
// External are cast straight to Model.
Model modelFromNumber(int n)
{
    if (n < 0 || n > static_cast<int>(Model::External))
        return Model::EscPosEpson;
    return static_cast<Model>(n);
}

// Only four models get their own family; every other model, EscZJiang and External included, falls
// to Epson.
Family familyOfModel(Model m)
{
    switch (m) {
    case Model::Text:
        return Family::Text;
    case Model::EscBematech:
        return Family::Bematech;
    case Model::EscDaruma:
        return Family::Daruma;
    case Model::EscPosStar:
        return Family::Star;
    default:
        return Family::Epson;
    }
}

// Used by dialects that don't override it (text, Daruma, Star): the replies are ignored and a
// default-constructed PrinterStatus is returned.
PrinterStatus Dialect::parseStatus(const QList<QByteArray> &, bool) const
{
    return {};
}

namespace {

// Each int keeps only its low 8 bits through the char cast, so 0xC8 becomes the single byte C8.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    b.reserve(static_cast<qsizetype>(values.size()));
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// low and high give the little-endian nL nH pair of a length: 300 gives 0x2C then 0x01. Bits above
// the 16th are dropped.
char low(qsizetype n)
{
    return static_cast<char>(n & 0xFF);
}
char high(qsizetype n)
{
    return static_cast<char>((n >> 8) & 0xFF);
}

// Every command is empty and the requested code page passes through unchanged, so only the text
// bytes reach the printer.
class TextDialect : public Dialect {
public:
    Family family() const override { return Family::Text; }
    QByteArray initialize(CodePage) const override { return {}; }
    QByteArray align(Alignment) const override { return {}; }
    QByteArray changeStyle(const Style &, const Style &) const override { return {}; }
    QByteArray cut(bool) const override { return {}; }
    QByteArray openDrawer(int) const override { return {}; }
    QByteArray qrCode(const QByteArray &, const QrSettings &, int) const override { return {}; }
};

class EpsonDialect : public Dialect {
public:
    explicit EpsonDialect(bool qrRaster) : qrRaster_(qrRaster) {}
    Family family() const override { return Family::Epson; }
    // Any request but CP860 becomes CP850; initialize selects its table from this result, so the
    // two agree.
    CodePage codePage(CodePage p) const override { return p == CodePage::CP860 ? CodePage::CP860 : CodePage::CP850; }
    QByteArray initialize(CodePage p) const override
    {
        // ESC @ resets first, then ESC t selects table 3 for CP860 or 2 otherwise, so the reset
        // cannot undo the table choice.
        return bytes({0x1B, 0x40, 0x1B, 0x74, codePage(p) == CodePage::CP860 ? 3 : 2});
    }
    QByteArray align(Alignment a) const override { return bytes({0x1B, 0x61, static_cast<int>(a)}); }
    // Only attributes that differ between from and to produce commands; equal styles give empty
    // bytes.
    QByteArray changeStyle(const Style &from, const Style &to) const override
    {
        QByteArray b;
        if (from.bold != to.bold)
            b += bytes({0x1B, 0x45, to.bold ? 1 : 0});
        // Width and height share one GS ! byte, so a change to either resends both: wide only
        // gives 0x10, wide and tall 0x11.
        if (from.doubleWidth != to.doubleWidth || from.doubleHeight != to.doubleHeight)
            b += bytes({0x1D, 0x21, (to.doubleWidth ? 0x10 : 0) | (to.doubleHeight ? 0x01 : 0)});
        if (from.condensed != to.condensed)
            b += bytes({0x1B, 0x4D, to.condensed ? 1 : 0});
        return b;
    }
    QByteArray cut(bool partial) const override { return bytes({0x1D, 0x56, partial ? 1 : 0}); }
    // Drawer 1 on connector pin 2, drawer 2 on pin 5; pulse 120 ms on, 240 ms off.
    QByteArray openDrawer(int drawer) const override { return bytes({0x1B, 0x70, drawer == 2 ? 1 : 0, 0x3C, 0x78}); }
    QByteArray qrCode(const QByteArray &data, const QrSettings &cfg, int widthDots) const override
    {
        if (qrRaster_) {
            const QrMatrix m = encodeQr(data, cfg.errorLevel);
            if (m.isEmpty())
                return {};
            int module = qBound(1, cfg.moduleWidth, 16);
            // The module only shrinks, never below 1. With side 29, widthDots 384 and 16
            // requested: 33 × 16 = 528 is too wide, and the loop stops at 11, since 33 × 11 = 363
            // fits and 33 × 12 = 396 does not.
            while (module > 1 && (m.side + 4) * module > widthDots)
                --module;
            return rasterGsV0(qrImage(m, module, 2));
        }
        QByteArray b;
        // Native path in fixed order: model (type 1, else 2), module size, error level as '0' to
        // '3', store the data, and print it last.
        b += bytes({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, cfg.type == 1 ? 0x31 : 0x32, 0x00});
        b += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, qBound(1, cfg.moduleWidth, 16)});
        b += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x30 + qBound(0, cfg.errorLevel, 3)});
        // The length also counts the three bytes 31 50 30 after pL pH: 20 data bytes give n = 23,
        // sent as 17 00.
        const qsizetype n = data.size() + 3;
        b += bytes({0x1D, 0x28, 0x6B, low(n), high(n), 0x31, 0x50, 0x30});
        b += data;
        b += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
        return b;
    }
    // GS k 73: the data starts with the code set ({C: one byte 0..99 per digit pair; {B: the
    // text, '{' doubled).
    QByteArray code128(const QByteArray &text, const BarcodeSettings &cfg, int widthDots) const override
    {
        const QList<int> values = code128Values(text);
        // Text that code128Values cannot encode yields no command at all.
        if (values.isEmpty())
            return {};
        const QList<bool> modules = code128Modules(values);
        const int module = code128Module(modules, cfg.moduleWidth, widthDots);
        const int height = qBound(1, cfg.height, 255);
        if (qrRaster_)
            return rasterGsV0(code128Image(modules, module, height, kCode128QuietModules));
        QByteArray data;
        // Set C copies values[1] through values[size - 3], leaving out the first value and the
        // last two, one raw byte each.
        if (code128SetC(text)) {
            data = "{C";
            for (qsizetype i = 1; i + 2 < values.size(); ++i)
                data += char(values[i]);
        } else {
            data = "{B";
            for (const char c : text)
                data += c == '{' ? QByteArray("{{") : QByteArray(1, c);
        }
        // GS k 73 carries the length in one byte, so data over 255 bytes gives no bar code.
        if (data.size() > 255)
            return {};
        // GS h height (clamped to 1..255 above), GS w module, GS H 0 for no human-readable text,
        // then GS k 73 with the length.
        QByteArray b = bytes({0x1D, 0x68, height, 0x1D, 0x77, module, 0x1D, 0x48, 0x00});
        b += bytes({0x1D, 0x6B, 0x49, int(data.size())});
        return b + data;
    }
    // DLE EOT 1 (printer: drawer pin 3 in bit 2, offline in bit 3) and DLE EOT 4 (paper roll:
    // near end in bits 2-3, end in bits 5-6). Valid replies have bits 1 and 4 set, 0 and 7 clear.
    QList<QByteArray> statusRequests() const override { return {bytes({0x10, 0x04, 0x01}), bytes({0x10, 0x04, 0x04})}; }
    PrinterStatus parseStatus(const QList<QByteArray> &r, bool inverted) const override
    {
        PrinterStatus s;
        // Mask 0x93 keeps bits 0, 1, 4 and 7, which must read 0x12: a reply of 0x16 passes, and
        // its bit 2 then reports the drawer pin.
        auto valid = [](const QByteArray &b) { return b.size() == 1 && (uchar(b[0]) & 0x93) == 0x12; };
        // A missing or malformed first reply leaves the whole status unknown, and the paper reply
        // is not read.
        if (r.isEmpty() || !valid(r[0]))
            return s;
        const auto b1 = uchar(r[0][0]);
        s.known = true;
        // With inverted set, a clear pin bit reads as an open drawer.
        s.drawerOpen = ((b1 & 0x04) != 0) != inverted;
        s.offline = (b1 & 0x08) != 0;
        // The paper reply is optional: when it is absent or invalid, lowPaper and noPaper keep
        // their defaults while the status stays known.
        if (r.size() > 1 && valid(r[1])) {
            const auto b4 = uchar(r[1][0]);
            s.lowPaper = (b4 & 0x0C) != 0;
            s.noPaper = (b4 & 0x60) != 0;
        }
        return s;
    }

private:
    bool qrRaster_;
};

class BematechDialect : public Dialect {
public:
    Family family() const override { return Family::Bematech; }
    CodePage codePage(CodePage p) const override { return p == CodePage::CP860 ? CodePage::CP860 : CodePage::CP850; }
    // The temporary mode switch starts the printer afresh in ESC/Bema whatever its saved mode.
    QByteArray initialize(CodePage p) const override
    {
        // GS F9 20 00 comes before ESC @, so the reset runs in ESC/Bema; table 4 for CP860, 2
        // otherwise.
        return bytes({0x1D, 0xF9, 0x20, 0x00, 0x1B, 0x40, 0x1B, 0x74, codePage(p) == CodePage::CP860 ? 4 : 2});
    }
    QByteArray align(Alignment a) const override { return bytes({0x1B, 0x61, static_cast<int>(a)}); }
    QByteArray changeStyle(const Style &from, const Style &to) const override
    {
        QByteArray b;
        // Bold has separate set and clear commands (ESC E, ESC F), and width, height and condensed
        // (SI / DC2) each have their own.
        if (from.bold != to.bold)
            b += bytes({0x1B, to.bold ? 0x45 : 0x46});
        if (from.doubleWidth != to.doubleWidth)
            b += bytes({0x1B, 0x57, to.doubleWidth ? 1 : 0});
        if (from.doubleHeight != to.doubleHeight)
            b += bytes({0x1B, 0x64, to.doubleHeight ? 1 : 0});
        if (from.condensed != to.condensed)
            b += bytes({to.condensed ? 0x0F : 0x12});
        return b;
    }
    // ESC m is the partial cut, ESC i the full one.
    QByteArray cut(bool partial) const override { return bytes({0x1B, partial ? 0x6D : 0x69}); }
    // Pulse of 200 ms, the longest the printer honours.
    QByteArray openDrawer(int drawer) const override { return bytes({0x1B, drawer == 2 ? 0x80 : 0x76, 0xC8}); }
    // GS k Q: n1 error level, n2 = module << 1 (QR, not micro QR), n3 version 0 (automatic),
    // n4 1, then the data length.
    QByteArray qrCode(const QByteArray &data, const QrSettings &cfg, int) const override
    {
        // The length counts only the data. The module is clamped to 1..16 and shifted left, so 4
        // sends 8; widthDots is ignored.
        QByteArray b = bytes({0x1D, 0x6B, 0x51, qBound(0, cfg.errorLevel, 3), qBound(1, cfg.moduleWidth, 16) << 1, 0x00,
                              0x01, low(data.size()), high(data.size())});
        return b + data;
    }
    // ENQ after ESC b 1 (bit 2 then reports the drawer): bit 0 online, bit 1 paper out,
    // bit 2 drawer pin high, bit 4 paper near end.
    QList<QByteArray> statusRequests() const override { return {bytes({0x1B, 0x62, 0x01, 0x05})}; }
    PrinterStatus parseStatus(const QList<QByteArray> &r, bool inverted) const override
    {
        PrinterStatus s;
        // Only a single byte with bits 6 and 7 clear is read; anything else, no reply included,
        // leaves the status unknown.
        if (r.isEmpty() || r[0].size() != 1 || (uchar(r[0][0]) & 0xC0) != 0)
            return s;
        const auto b = uchar(r[0][0]);
        s.known = true;
        // A set bit 0 means online, so a clear bit reads as offline.
        s.offline = (b & 0x01) == 0;
        s.noPaper = (b & 0x02) != 0;
        s.drawerOpen = ((b & 0x04) != 0) != inverted;
        s.lowPaper = (b & 0x10) != 0;
        return s;
    }
};

class DarumaDialect : public Dialect {
public:
    Family family() const override { return Family::Daruma; }
    // Always CP850, and initialize always selects table 1 whatever is requested.
    CodePage codePage(CodePage) const override { return CodePage::CP850; }
    QByteArray initialize(CodePage) const override { return bytes({0x1B, 0x40, 0x1B, 0x74, 0x01}); }
    QByteArray align(Alignment a) const override { return bytes({0x1B, 0x6A, static_cast<int>(a)}); }
    QByteArray changeStyle(const Style &from, const Style &to) const override
    {
        QByteArray b;
        if (from.bold != to.bold)
            b += bytes({0x1B, to.bold ? 0x45 : 0x46});
        if (from.doubleWidth != to.doubleWidth)
            b += bytes({0x1B, 0x57, to.doubleWidth ? 1 : 0});
        if (from.doubleHeight != to.doubleHeight)
            b += bytes({0x1B, 0x77, to.doubleHeight ? 1 : 0});
        if (from.condensed != to.condensed)
            b += bytes({to.condensed ? 0x0F : 0x12});
        return b;
    }
    // One cut for both kinds, and one drawer command whatever the drawer number.
    QByteArray cut(bool) const override { return bytes({0x1B, 0x6D}); }
    QByteArray openDrawer(int) const override { return bytes({0x1B, 0x70}); }
    // ESC 0x81 nL nH w ecc data: length counts w and ecc; module 3-7 dots; levels M, Q, H
    // (the printer has no L: it gets M).
    QByteArray qrCode(const QByteArray &data, const QrSettings &cfg, int) const override
    {
        const int level = qBound(0, cfg.errorLevel, 3);
        // Levels 0 and 1 both become 'M', 2 becomes 'Q', 3 'H'.
        const char ecc = level <= 1 ? 'M' : level == 2 ? 'Q' : 'H';
        // The length counts the width and ecc bytes too: 10 data bytes give n = 12. The module is
        // clamped to 3..7.
        const qsizetype n = data.size() + 2;
        return bytes({0x1B, 0x81, low(n), high(n), qBound(3, cfg.moduleWidth, 7), ecc}) + data;
    }
};

class StarDialect : public Dialect {
public:
    Family family() const override { return Family::Star; }
    // CP858 is the fallback for anything but CP860; initialize maps them to tables 4 and 6.
    CodePage codePage(CodePage p) const override { return p == CodePage::CP860 ? CodePage::CP860 : CodePage::CP858; }
    QByteArray initialize(CodePage p) const override
    {
        return bytes({0x1B, 0x40, 0x1B, 0x1D, 0x74, codePage(p) == CodePage::CP860 ? 6 : 4});
    }
    QByteArray align(Alignment a) const override { return bytes({0x1B, 0x1D, 0x61, static_cast<int>(a)}); }
    QByteArray changeStyle(const Style &from, const Style &to) const override
    {
        QByteArray b;
        if (from.bold != to.bold)
            b += bytes({0x1B, to.bold ? 0x45 : 0x46});
        if (from.doubleWidth != to.doubleWidth)
            b += bytes({0x1B, 0x57, to.doubleWidth ? 1 : 0});
        if (from.doubleHeight != to.doubleHeight)
            b += bytes({0x1B, 0x68, to.doubleHeight ? 1 : 0});
        if (from.condensed != to.condensed)
            b += bytes({0x1B, 0x1E, 0x46, to.condensed ? 1 : 0});
        return b;
    }
    // ESC d n cuts in this family: 1 partial, 0 full.
    QByteArray cut(bool partial) const override { return bytes({0x1B, 0x64, partial ? 1 : 0}); }
    // A single control byte: SUB for drawer 2, BEL for any other number.
    QByteArray openDrawer(int drawer) const override { return bytes({drawer == 2 ? 0x1A : 0x07}); }
    QByteArray qrCode(const QByteArray &data, const QrSettings &cfg, int) const override
    {
        QByteArray b;
        // Model, error level and module (clamped to 1..8) first, then the data with a length
        // counting only the data, then ESC GS y P to print.
        b += bytes({0x1B, 0x1D, 0x79, 0x53, 0x30, cfg.type == 1 ? 1 : 2});
        b += bytes({0x1B, 0x1D, 0x79, 0x53, 0x31, qBound(0, cfg.errorLevel, 3)});
        b += bytes({0x1B, 0x1D, 0x79, 0x53, 0x32, qBound(1, cfg.moduleWidth, 8)});
        b += bytes({0x1B, 0x1D, 0x79, 0x44, 0x31, 0x00, low(data.size()), high(data.size())});
        b += data;
        b += bytes({0x1B, 0x1D, 0x79, 0x50});
        return b;
    }
};

} // namespace

std::unique_ptr<Dialect> makeDialect(Model m)
{
    // Epson breaks out of the switch so that the one return below serves every model familyOfModel
    // sends to Epson.
    switch (familyOfModel(m)) {
    case Family::Text:
        return std::make_unique<TextDialect>();
    case Family::Bematech:
        return std::make_unique<BematechDialect>();
    case Family::Daruma:
        return std::make_unique<DarumaDialect>();
    case Family::Star:
        return std::make_unique<StarDialect>();
    case Family::Epson:
        break;
    }
    // Only EscZJiang gets raster symbols; the other Epson-family models use native commands.
    return std::make_unique<EpsonDialect>(m == Model::EscZJiang);
}

} // namespace corvane::escpos
