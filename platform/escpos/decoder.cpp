/*
 * Reads a byte stream meant for a receipt printer and rebuilds what it would put on paper: lines
 * of styled text runs, raster images, QR symbols, bar codes, and events such as cuts and drawer
 * pulses. decode builds a Reader that walks the bytes once. Printable runs go through decodeText
 * in the current code page. Control bytes go to command, which sends ESC to a handler for each
 * family and GS to one shared handler. Style, alignment, code page and symbol settings carry over
 * between commands, and the line being filled is flushed before each block so elements keep the
 * stream's order.
 */
#include "platform/escpos/decoder.h"

#include "platform/escpos/codepage.h"

namespace corvane::escpos {

bool Document::hasPaper() const
{
    for (const Element &e : elements) {
        // Events put nothing on paper. Any line, image or symbol counts, including a blank line
        // made by LF.
        if (!std::holds_alternative<Event>(e))
            return true;
    }
    return false;
}

namespace {

constexpr uchar LF = 0x0A, CR = 0x0D, ESC = 0x1B, GS = 0x1D, DLE = 0x10;

class Reader {
public:
    // With no family given, autodetect_ is on and reading starts as Family::Epson until an ESC @
    // looks ahead. paperWidth_ is in dots, 12 per column with at least 8 columns, so 48 columns
    // give 576 dots.
    Reader(const QByteArray &b, std::optional<Family> f, int columns)
        : b_(b), autodetect_(!f), family_(f.value_or(Family::Epson)), paperWidth_(qMax(8, columns) * 12)
    {
    }

    Document read()
    {
        while (i_ < b_.size()) {
            const uchar c = at(0);
            if (c == LF) {
                endOfLine(true);
                ++i_;
            } else if (c == CR) {
                // A CR alone ends nothing; only LF, a wrap or a block closes a line.
                ++i_;
            } else if (c >= 0x20 && c != 0x7F) {
                const qsizetype start = i_;
                // The whole printable run is decoded in one call, using the code page in force
                // when the run starts.
                while (i_ < b_.size() && at(0) >= 0x20 && at(0) != 0x7F)
                    ++i_;
                text(decodeText(b_.mid(start, i_ - start), codePage_));
            } else if (!command()) {
                // Everything read so far is kept, because the last line is still flushed and doc_
                // returned below.
                break; // truncated command at the end
            }
        }
        // A last line without LF is added only if it has text.
        endOfLine(false);
        return doc_;
    }

private:
    // at and u16 do not check bounds themselves, so every caller checks has first. u16 is
    // little-endian: the bytes 0x2C 0x01 give 300.
    uchar at(qsizetype k) const { return static_cast<uchar>(b_[i_ + k]); }
    bool has(qsizetype n) const { return i_ + n <= b_.size(); }
    int u16(qsizetype k) const { return at(k) | (at(k + 1) << 8); }

    // Parameters that are either n or ASCII '0' + n.
    static int digit(uchar n) { return n >= 0x30 ? n - 0x30 : n; }

    void text(const QString &s)
    {
        // Dots per character: font A 12, font B 9, doubled when expanded.
        const int width = (style_.condensed ? 9 : 12) * (style_.doubleWidth ? 2 : 1);
        for (const QChar c : s) {
            // The line wraps before the character that would overflow. At 576 dots, 48 font A
            // characters fit exactly, and the 49th starts a new line. With double width only 24
            // fit.
            if (lineWidth_ + width > paperWidth_)
                endOfLine(false);
            // A line takes its alignment from its first character, so an alignment change in
            // mid-line applies from the next line.
            if (line_.runs.isEmpty())
                line_.alignment = alignment_;
            // Adjacent characters of equal style share one run, and a style change opens a new
            // run.
            if (line_.runs.isEmpty() || line_.runs.last().style != style_)
                line_.runs.append({QString(), style_});
            line_.runs.last().text += c;
            lineWidth_ += width;
        }
    }

    // LF ends a line even when it is empty (a blank line); other breaks only end a started one.
    void endOfLine(bool lf)
    {
        if (lf || !line_.runs.isEmpty())
            doc_.elements.append(line_);
        line_ = {};
        lineWidth_ = 0;
    }

    void block(Element e)
    {
        // The started line is flushed first, so the block lands after the text that came before
        // it.
        endOfLine(false);
        doc_.elements.append(std::move(e));
    }

    void reset()
    {
        // The pending line is flushed with the old style before the power-on settings return. The
        // family and the QR settings are not touched.
        endOfLine(false);
        style_ = {};
        alignment_ = Alignment::Left;
        codePage_ = CodePage::CP850;
        barModule_ = 3;
        barHeight_ = 162;
    }

    static Alignment alignment(uchar n)
    {
        const int v = digit(n);
        // The parameter can be raw or ASCII: 1 or '1' means center, 2 or '2' means right, and any
        // other value means left.
        return v == 1 ? Alignment::Center : v == 2 ? Alignment::Right : Alignment::Left;
    }

    // On ESC @ without a given family: the next command tells Star and Daruma apart from the
    // Epson family (Bematech announces itself with its mode switch before ESC @).
    void detectFamily()
    {
        if (!autodetect_)
            return;
        // i_ is already past ESC @, so these are the bytes that follow it. A family chosen earlier
        // by the mode switch is kept unless one of the two prefixes appears.
        const QByteArray after = b_.mid(i_, 4);
        if (after.startsWith(QByteArray("\x1B\x1D\x74", 3)))
            family_ = Family::Star;
        else if (after.startsWith(QByteArray("\x1B\x74\x01", 3)))
            family_ = Family::Daruma;
        else if (family_ != Family::Bematech)
            family_ = Family::Epson;
    }

    // Returns false when the command is cut short by the end of the stream.
    bool command()
    {
        const uchar c = at(0);
        if (c == ESC) {
            if (!has(2))
                return false;
            return esc(at(1));
        }
        if (c == GS) {
            if (!has(2))
                return false;
            return gs(at(1));
        }
        if (c == DLE && family_ != Family::Star) {
            // DLE commands are read only when family_ is not Family::Star. DLE DC4 takes five
            // bytes, and the other DLE forms take three.
            if (!has(3))
                return false;
            if (at(1) == 0x14) { // DLE DC4 1 m t: real-time drawer pulse
                if (!has(5))
                    return false;
                // Only function 1 pulses a drawer, and the low bit of m selects which one.
                if (at(2) == 1)
                    block(at(3) & 1 ? Event::Drawer2 : Event::Drawer1);
                i_ += 5;
                return true;
            }
            i_ += 3; // DLE EOT n, DLE ENQ n
            return true;
        }
        if (family_ == Family::Star && (c == 0x07 || c == 0x1A)) {
            // In this family, BEL and SUB each pulse a drawer.
            block(c == 0x07 ? Event::Drawer1 : Event::Drawer2);
        } else if (family_ == Family::Bematech || family_ == Family::Daruma) {
            // SI turns condensed on and DC2 turns it off.
            if (c == 0x0F || c == 0x12)
                style_.condensed = c == 0x0F;
        }
        ++i_; // other control characters print nothing
        return true;
    }

    bool esc(uchar x)
    {
        // ESC @ is handled the same for every family, before dispatch, because it resets the state
        // and may change the family itself.
        if (x == '@') {
            i_ += 2;
            reset();
            detectFamily();
            return true;
        }
        switch (family_) {
        case Family::Bematech:
            return escBematech(x);
        case Family::Daruma:
            return escDaruma(x);
        case Family::Star:
            return escStar(x);
        case Family::Text:
        case Family::Epson:
            break;
        }
        return escEpson(x);
    }

    bool skip(qsizetype n)
    {
        if (!has(n))
            return false;
        i_ += n;
        return true;
    }

    bool escEpson(uchar x)
    {
        switch (x) {
        case 't':
            if (!has(3))
                return false;
            // ESC t n: 3 selects CP860, 19 selects CP858, and any other n selects CP850.
            codePage_ = at(2) == 3 ? CodePage::CP860 : at(2) == 19 ? CodePage::CP858 : CodePage::CP850;
            return skip(3);
        case 'a':
            if (!has(3))
                return false;
            alignment_ = alignment(at(2));
            return skip(3);
        case 'E':
        case 'G':
            if (!has(3))
                return false;
            // Only the low bit of n counts, so 1 and '1' both turn bold on.
            style_.bold = at(2) & 1;
            return skip(3);
        case '!':
            if (!has(3))
                return false;
            // The print-mode bits, each one setting or clearing its own style flag.
            style_.condensed = at(2) & 0x01;
            style_.bold = at(2) & 0x08;
            style_.doubleHeight = at(2) & 0x10;
            style_.doubleWidth = at(2) & 0x20;
            return skip(3);
        case 'M':
            if (!has(3))
                return false;
            style_.condensed = digit(at(2)) == 1;
            return skip(3);
        case 'd':
            if (!has(3))
                return false;
            // ESC d n adds n lines. Each counts even when empty, just as LF does.
            for (int k = 0; k < at(2); ++k)
                endOfLine(true);
            return skip(3);
        case 'i':
        case 'm':
            block(x == 'i' ? Event::FullCut : Event::PartialCut);
            return skip(2);
        case 'p':
            if (!has(5))
                return false;
            // ESC p m t1 t2 is five bytes long. m of 1 or '1' selects the second drawer, and any
            // other m the first.
            block(digit(at(2)) == 1 ? Event::Drawer2 : Event::Drawer1);
            return skip(5);
        case '$':
        case '\\':
            return skip(4);
        case '2':
        case '<':
            return skip(2);
        case 'D': // tab stops, up to NUL
            return skipPastNul(2);
        // Unlisted ESC commands are taken to carry one parameter byte.
        default:
            return skip(3); // ESC x n
        }
    }

    bool escBematech(uchar x)
    {
        switch (x) {
        case 't': {
            if (!has(3))
                return false;
            const int n = digit(at(2));
            // digit accepts raw and ASCII forms: 4 selects CP860, 5 selects CP858, and anything
            // else CP850.
            codePage_ = n == 4 ? CodePage::CP860 : n == 5 ? CodePage::CP858 : CodePage::CP850;
            return skip(3);
        }
        case 'a':
            if (!has(3))
                return false;
            alignment_ = alignment(at(2));
            return skip(3);
        case 'E':
        case 'F':
            // Here ESC E and ESC F take no parameter: E turns bold on and F turns it off.
            style_.bold = x == 'E';
            return skip(2);
        case 'W':
        case 'd':
            if (!has(3))
                return false;
            (x == 'W' ? style_.doubleWidth : style_.doubleHeight) = digit(at(2)) == 1;
            return skip(3);
        case '!':
            if (!has(3))
                return false;
            style_.bold = at(2) & 0x08;
            style_.doubleHeight = at(2) & 0x10;
            style_.doubleWidth = at(2) & 0x20;
            return skip(3);
        case 0x0F:
            style_.condensed = true;
            return skip(2);
        case 'H':
        case 'P':
            style_.condensed = false;
            return skip(2);
        case 'i':
        case 'w':
        case 'm':
            // ESC m is a partial cut, while ESC i and ESC w are full cuts.
            block(x == 'm' ? Event::PartialCut : Event::FullCut);
            return skip(2);
        case 'v':
        case 0x80:
            if (!has(3))
                return false;
            block(x == 'v' ? Event::Drawer1 : Event::Drawer2);
            return skip(3);
        case '4':
        case '5':
        case 'T':
        case '2':
        case 'x':
        case 0x0E:
        case 'V':
            return skip(2);
        case 'f':
        case 'c':
        case '$':
            return skip(4);
        case 'D':
            return skipPastNul(2);
        case '(': // ESC ( A pL pH ...
            if (!has(5))
                return false;
            // The 16-bit length in bytes 3-4 counts what follows the 5-byte header. With pL = 2
            // and pH = 0, seven bytes are skipped.
            return skip(5 + u16(3));
        default:
            return skip(3);
        }
    }

    bool escDaruma(uchar x)
    {
        switch (x) {
        case 't': {
            if (!has(3))
                return false;
            const int n = digit(at(2));
            // n of 0 or '0' selects Latin1, and any other n selects CP850.
            codePage_ = n == 0 ? CodePage::Latin1 : CodePage::CP850;
            return skip(3);
        }
        case 'j':
            if (!has(3))
                return false;
            alignment_ = alignment(at(2));
            return skip(3);
        case 'E':
        case 'F':
            style_.bold = x == 'E';
            return skip(2);
        case 'W':
        case 'w':
            if (!has(3))
                return false;
            (x == 'W' ? style_.doubleWidth : style_.doubleHeight) = digit(at(2)) == 1;
            return skip(3);
        case 'm':
            block(Event::FullCut);
            return skip(2);
        case 'p':
            block(Event::Drawer1);
            return skip(2);
        case 0x81: {
            if (!has(4))
                return false;
            // n covers the module byte at offset 4, the level byte at offset 5 and the data. That
            // is why the data is n - 2 bytes from offset 6 and the command spans 4 + n bytes.
            const int n = u16(2);
            // When n is below 2 this returns false, and read stops as it does for a stream cut
            // short.
            if (n < 2 || !has(4 + n))
                return false;
            const uchar ecc = at(5);
            // Level byte H gives 3, Q gives 2, and any other byte gives 1.
            PrintedQr q{b_.mid(i_ + 6, n - 2), at(4), ecc == 'H' ? 3 : ecc == 'Q' ? 2 : 1, alignment_};
            block(q);
            return skip(4 + n);
        }
        default:
            return skip(3);
        }
    }

    bool escStar(uchar x)
    {
        switch (x) {
        case 0x1D:
            return escGsStar();
        case 0x1E: // ESC RS F n: font
            if (!has(4))
                return false;
            if (at(2) == 'F')
                style_.condensed = digit(at(3)) == 1;
            return skip(4);
        case 'E':
        case 'F':
            style_.bold = x == 'E';
            return skip(2);
        case 'W':
        case 'h':
            if (!has(3))
                return false;
            (x == 'W' ? style_.doubleWidth : style_.doubleHeight) = digit(at(2)) >= 1;
            return skip(3);
        case 'i':
            if (!has(4))
                return false;
            style_.doubleHeight = digit(at(2)) >= 1;
            style_.doubleWidth = digit(at(3)) >= 1;
            return skip(4);
        case 'd':
            if (!has(3))
                return false;
            // An odd n cuts partially, and an even n cuts fully.
            block(digit(at(2)) % 2 ? Event::PartialCut : Event::FullCut);
            return skip(3);
        case 'M':
        case 'P':
        case ':':
        case 'g':
        case '4':
        case '5':
            return skip(2);
        default:
            return skip(3);
        }
    }

    // ESC GS ...: code page, alignment, QR.
    bool escGsStar()
    {
        if (!has(3))
            return false;
        const uchar y = at(2);
        if (y == 't' || y == 'a') {
            if (!has(4))
                return false;
            if (y == 'a') {
                alignment_ = alignment(at(3));
            } else {
                const int n = at(3);
                // 6 selects CP860, 32 selects Latin1, and any other n selects CP858. The value is
                // raw, not passed through digit.
                codePage_ = n == 6 ? CodePage::CP860 : n == 32 ? CodePage::Latin1 : CodePage::CP858;
            }
            return skip(4);
        }
        if (y != 'y')
            return skip(4);
        if (!has(4))
            return false;
        switch (at(3)) {
        case 'S':
            if (!has(6))
                return false;
            // S 1 n stores the level and S 2 n stores the module; both are raw bytes used by later
            // prints.
            if (at(4) == '1')
                qrLevel_ = at(5);
            else if (at(4) == '2')
                qrModule_ = at(5);
            return skip(6);
        case 'D': {
            if (!has(8))
                return false;
            const int n = u16(6);
            if (!has(8 + n))
                return false;
            // The data is only stored here. A later P prints it, and the same data can be printed
            // again.
            qrData_ = b_.mid(i_ + 8, n);
            return skip(8 + n);
        }
        case 'P':
            // Prints the stored data using the module, level and alignment in force now.
            block(PrintedQr{qrData_, qrModule_, qrLevel_, alignment_});
            return skip(4);
        default:
            return skip(4);
        }
    }

    bool gs(uchar x)
    {
        switch (x) {
        case 0xF9: // Bematech: 1D F9 20|35 n selects ESC/Bema (0) or ESC/POS (1)
            if (!has(4))
                return false;
            if (at(2) == 0x20 || at(2) == 0x35) {
                family_ = digit(at(3)) == 1 ? Family::Epson : Family::Bematech;
                // reset flushes the line and restores defaults under the newly chosen family.
                reset();
            }
            return skip(4);
        case 0xF8:
            return skip(3);
        case '!':
            if (!has(3))
                return false;
            // The high nibble is the width factor and the low nibble the height factor. Any factor
            // above 1 counts as doubled.
            style_.doubleWidth = (at(2) & 0xF0) != 0;
            style_.doubleHeight = (at(2) & 0x0F) != 0;
            return skip(3);
        case 'V':
            if (!has(3))
                return false;
            {
                // m 0|48 full, 1|49 partial; 65 and 66 feed n first.
                const uchar m = at(2);
                const bool partial = m >= 65 ? m == 66 : digit(m) == 1;
                block(partial ? Event::PartialCut : Event::FullCut);
                // Forms 65 and 66 carry an extra feed byte, so they span four bytes.
                return skip(m >= 65 ? 4 : 3);
            }
        case '(': {
            if (!has(5))
                return false;
            const int n = u16(3);
            if (!has(5 + n))
                return false;
            // The parameters after the 5-byte header go to epsonSymbol only for GS ( k; other
            // functions are skipped.
            if (at(2) == 'k')
                epsonSymbol(b_.mid(i_ + 5, n));
            return skip(5 + n);
        }
        case 'v': {
            if (!has(8))
                return false;
            const int rowBytes = u16(4);
            const int height = u16(6);
            // Bytes 4-5 give the row width in bytes and bytes 6-7 the row count. The product is
            // taken as qsizetype because 65535 * 65535 does not fit in an int.
            const qsizetype length = qsizetype(rowBytes) * height;
            if (!has(8 + length))
                return false;
            raster(b_.mid(i_ + 8, length), rowBytes, height);
            return skip(8 + length);
        }
        case 'k':
            return barcode();
        case 'h':
        case 'w':
            if (!has(3))
                return false;
            (x == 'h' ? barHeight_ : barModule_) = at(2);
            return skip(3);
        case 'L':
        case 'W':
            return skip(4);
        default:
            return skip(3); // GS x n
        }
    }

    // GS ( k with cn 0x31: the QR symbol's settings, data and print.
    void epsonSymbol(const QByteArray &p)
    {
        // Only cn 0x31 is interpreted; other symbols are ignored.
        if (p.size() < 2 || p[0] != 0x31)
            return;
        switch (p[1]) {
        // fn 0x43 sets the module, 0x45 sets the level, 0x50 stores the data and 0x51 prints.
        case 0x43:
            if (p.size() > 2)
                qrModule_ = uchar(p[2]);
            break;
        case 0x45:
            if (p.size() > 2)
                qrLevel_ = digit(uchar(p[2]));
            break;
        case 0x50:
            // p[2] is a parameter byte, so the data starts at byte 3.
            qrData_ = p.mid(3);
            break;
        case 0x51:
            block(PrintedQr{qrData_, qrModule_, qrLevel_, alignment_});
            break;
        default:
            break;
        }
    }

    void raster(const QByteArray &data, int rowBytes, int height)
    {
        // Each byte holds 8 pixels, most significant bit leftmost, and a set bit is black.
        QImage img(rowBytes * 8, height, QImage::Format_Mono);
        img.setColor(0, qRgb(255, 255, 255));
        img.setColor(1, qRgb(0, 0, 0));
        img.fill(0);
        for (int y = 0; y < height; ++y) {
            for (int bx = 0; bx < rowBytes; ++bx) {
                const uchar b = uchar(data[qsizetype(y) * rowBytes + bx]);
                for (int bit = 0; bit < 8; ++bit) {
                    if (b & (0x80 >> bit))
                        img.setPixel(bx * 8 + bit, y, 1);
                }
            }
        }
        block(PrintedImage{img, alignment_});
    }

    // GS k: Bematech's QR (m = 'Q') and the bar codes, which are skipped.
    bool barcode()
    {
        if (!has(3))
            return false;
        const uchar m = at(2);
        // The header is 9 bytes with the data length in bytes 7-8. The level comes from byte 3 and
        // the module from byte 4 shifted right once.
        if (m == 'Q' && family_ == Family::Bematech) {
            if (!has(9))
                return false;
            const int n = u16(7);
            if (!has(9 + n))
                return false;
            block(PrintedQr{b_.mid(i_ + 9, n), at(4) >> 1, at(3), alignment_});
            return skip(9 + n);
        }
        // These forms end their data with a NUL, so everything up to and including it is skipped.
        if (m <= 6 || m == 0x15 || m == 0x16 || m == 0x17)
            return skipPastNul(3);
        if (m == 73 && family_ == Family::Epson) {
            // The length byte at offset 3 must be present before it can be read, and so must the
            // data it counts.
            if (!has(4) || !has(4 + at(3)))
                return false;
            block(PrintedBarcode{code128Text(b_.mid(i_ + 4, at(3))), barModule_, barHeight_, alignment_});
            return skip(4 + at(3));
        }
        if (m == 0x80) { // Bematech PDF-417: n1..n4, then a 16-bit length
            if (!has(9))
                return false;
            return skip(9 + u16(7));
        }
        // The remaining forms carry a data length in byte 3.
        if (!has(4))
            return false;
        return skip(4 + at(3));
    }

    // GS k 73 data: code set C bytes are digit pairs, "{{" in A and B is one '{'; the code set
    // marks themselves are not text.
    static QByteArray code128Text(const QByteArray &data)
    {
        QByteArray text;
        bool setC = false;
        for (qsizetype k = 0; k < data.size(); ++k) {
            const char c = data[k];
            // '{' followed by another byte is a pair: "{{" gives one brace, "{A", "{B" and "{C"
            // switch the set, and any other pair is dropped. A '{' as the last byte is kept as
            // text.
            if (c == '{' && k + 1 < data.size()) {
                const char n = data[++k];
                if (n == '{')
                    text += '{';
                else if (n == 'A' || n == 'B' || n == 'C')
                    setC = n == 'C';
                continue;
            }
            if (setC)
                text += QByteArray::number(uchar(c)).rightJustified(2, '0');
            else
                text += c;
        }
        return text;
    }

    bool skipPastNul(qsizetype from)
    {
        // The search starts `from` bytes into the command. When no NUL follows, the command counts
        // as cut short.
        const qsizetype end = b_.indexOf('\0', i_ + from);
        if (end < 0)
            return false;
        i_ = end + 1;
        return true;
    }

    // b_ is a reference, so the Reader must not outlive the bytes it reads; decode builds and uses
    // it within one expression.
    const QByteArray &b_;
    qsizetype i_ = 0;
    bool autodetect_;
    Family family_;
    CodePage codePage_ = CodePage::CP850;
    Style style_;
    Alignment alignment_ = Alignment::Left;
    PrintedLine line_;
    int paperWidth_;
    int lineWidth_ = 0;
    QByteArray qrData_;
    // The QR settings start here and survive ESC @, unlike the bar code settings below, which
    // reset restores.
    int qrModule_ = 3;
    int qrLevel_ = 0;
    int barModule_ = 3;
    int barHeight_ = 162;
    Document doc_;
};

} // namespace

Document decode(const QByteArray &bytes, std::optional<Family> family, int columns)
{
    // The Reader is a temporary that reads once, so each call starts with fresh state.
    return Reader(bytes, family, columns).read();
}

} // namespace corvane::escpos
