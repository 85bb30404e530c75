/*
 * Replays a byte stream sent to a receipt printer as a Documento: a list of printed lines, QR
 * symbols, raster images and cut or drawer events. decodificar builds a one-shot Leitor that walks
 * the bytes with a single cursor i_. ler separates runs of printable text from control bytes, and
 * comando hands ESC, GS and DLE sequences to per-family handlers chosen by familia_. Those
 * handlers change shared state (style, alignment, code page, pending QR settings) that texto
 * applies to each character, and bloco closes the open line before appending any other element.
 * The family can change mid-stream on ESC @ (in automatic mode) or on a Bematech mode switch, so
 * later bytes of the same stream may go to a different handler.
 */
#include "platform/escpos/decodificador.h"

#include "platform/escpos/paginacodigo.h"

namespace corvane::escpos {

// Returns true at the first element that is not an Evento, so a document with nothing in it, or
// with only cuts and drawer pulses, reports false.
bool Documento::temPapel() const
{
    for (const Elemento &e : elementos) {
        if (!std::holds_alternative<Evento>(e))
            return true;
    }
    return false;
}

namespace {

// LF and CR are handled in ler itself; ESC, GS and DLE start commands, and any other byte below
// 0x20, or 0x7F, goes to comando as a lone control byte.
constexpr uchar LF = 0x0A, CR = 0x0D, ESC = 0x1B, GS = 0x1D, DLE = 0x10;

// Holds a reference to the input bytes, so an instance must not outlive the QByteArray it was
// built from; decodificar creates and uses one within a single expression.
class Leitor {
public:
    // Paper width in dots is columns times 12 (the font A cell), with a floor of 8 columns: 48
    // columns give 576 dots, while 3 give 96. When no family is given, automatico_ enables
    // reconhecer and reading starts as Epson.
    Leitor(const QByteArray &b, std::optional<Familia> f, int colunas)
        : b_(b), automatico_(!f), familia_(f.value_or(Familia::Epson)), larguraPapel_(qMax(8, colunas) * 12)
    {
    }

    Documento ler()
    {
        while (i_ < b_.size()) {
            const uchar c = at(0);
            if (c == LF) {
                fimDeLinha(true);
                ++i_;
            } else if (c == CR) {
                ++i_;
            } else if (c >= 0x20 && c != 0x7F) {
                // The whole printable run is decoded in one call with the code page current at its
                // start.
                const qsizetype inicio = i_;
                while (i_ < b_.size() && at(0) >= 0x20 && at(0) != 0x7F)
                    ++i_;
                texto(decodificar(b_.mid(inicio, i_ - inicio), pagina_));
            } else if (!comando()) {
                break; // truncated command at the end
            }
        }
        fimDeLinha(false);
        return doc_;
    }

private:
    // Offsets are relative to the cursor. at does no bounds check, so callers confirm tem(n)
    // before reading any offset below n. u16 is little-endian: bytes 0x10 0x01 give 272.
    uchar at(qsizetype k) const { return static_cast<uchar>(b_[i_ + k]); }
    bool tem(qsizetype n) const { return i_ + n <= b_.size(); }
    int u16(qsizetype k) const { return at(k) | (at(k + 1) << 8); }

    // Parameters that are either n or ASCII '0' + n.
    static int digito(uchar n) { return n >= 0x30 ? n - 0x30 : n; }

    // Wrapping happens before the character that would overflow: with 576 dots and expanded font A
    // (24 dots each), 24 characters fit and the 25th starts a new line. Consecutive characters of
    // equal style share one run; a style change opens a new run.
    void texto(const QString &s)
    {
        // Dots per character: font A 12, font B 9, doubled when expanded.
        const int largura = (estilo_.condensado ? 9 : 12) * (estilo_.expandido ? 2 : 1);
        for (const QChar c : s) {
            if (larguraLinha_ + largura > larguraPapel_)
                fimDeLinha(false);
            // Alignment is captured from the first character of a line, so an alignment command in
            // mid-line only affects the next line.
            if (linha_.trechos.isEmpty())
                linha_.alinhamento = alinhamento_;
            if (linha_.trechos.isEmpty() || linha_.trechos.last().estilo != estilo_)
                linha_.trechos.append({QString(), estilo_});
            linha_.trechos.last().texto += c;
            larguraLinha_ += largura;
        }
    }

    // LF ends a line even when it is empty (a blank line); other breaks only end a started one.
    void fimDeLinha(bool lf)
    {
        if (lf || !linha_.trechos.isEmpty())
            doc_.elementos.append(linha_);
        // Only the line and its width are reset; style, alignment and code page carry over to the
        // next line.
        linha_ = {};
        larguraLinha_ = 0;
    }

    // Closing the open line first keeps the element after the text that preceded it in the stream.
    void bloco(Elemento e)
    {
        fimDeLinha(false);
        doc_.elementos.append(std::move(e));
    }

    // Used by ESC @ and the Bematech mode switch. The family and the pending QR data, module and
    // level are not reset here.
    void reiniciar()
    {
        fimDeLinha(false);
        estilo_ = {};
        alinhamento_ = Alinhamento::Esquerda;
        pagina_ = PaginaCodigo::CP850;
    }

    static Alinhamento alinhamento(uchar n)
    {
        const int v = digito(n);
        return v == 1 ? Alinhamento::Centro : v == 2 ? Alinhamento::Direita : Alinhamento::Esquerda;
    }

    // On ESC @ without a given family: the next command tells Star and Daruma apart from the
    // Epson family (Bematech announces itself with its mode switch before ESC @).
    void reconhecer()
    {
        // Runs after the cursor has moved past ESC @, so depois holds the bytes that follow it. A
        // Bematech family set by an earlier mode switch survives an ESC @ that is followed by
        // neither the Star nor the Daruma sequence.
        if (!automatico_)
            return;
        const QByteArray depois = b_.mid(i_, 4);
        if (depois.startsWith(QByteArray("\x1B\x1D\x74", 3)))
            familia_ = Familia::Star;
        else if (depois.startsWith(QByteArray("\x1B\x74\x01", 3)))
            familia_ = Familia::Daruma;
        else if (familia_ != Familia::Bematech)
            familia_ = Familia::Epson;
    }

    // Returns false when the command is cut short by the end of the stream.
    bool comando()
    {
        // ESC and GS need two bytes to pick a handler. DLE takes three bytes (five for DLE DC4),
        // except for Star, where it is skipped as a lone control byte. For Star, BEL and SUB pulse
        // drawers 1 and 2. For Bematech and Daruma, SI selects condensed and DC2 cancels it.
        const uchar c = at(0);
        if (c == ESC) {
            if (!tem(2))
                return false;
            return esc(at(1));
        }
        if (c == GS) {
            if (!tem(2))
                return false;
            return gs(at(1));
        }
        if (c == DLE && familia_ != Familia::Star) {
            if (!tem(3))
                return false;
            if (at(1) == 0x14) { // DLE DC4 1 m t: real-time drawer pulse
                if (!tem(5))
                    return false;
                // Only function 1 emits an event; m = 0 gives drawer 1 and m = 1 gives drawer 2.
                // Other function codes are consumed as five bytes.
                if (at(2) == 1)
                    bloco(at(3) & 1 ? Evento::Gaveta2 : Evento::Gaveta1);
                i_ += 5;
                return true;
            }
            i_ += 3; // DLE EOT n, DLE ENQ n
            return true;
        }
        if (familia_ == Familia::Star && (c == 0x07 || c == 0x1A)) {
            bloco(c == 0x07 ? Evento::Gaveta1 : Evento::Gaveta2);
        } else if (familia_ == Familia::Bematech || familia_ == Familia::Daruma) {
            if (c == 0x0F || c == 0x12)
                estilo_.condensado = c == 0x0F;
        }
        ++i_; // other control characters print nothing
        return true;
    }

    bool esc(uchar x)
    {
        // ESC @ is handled the same way for every family before dispatch; the Texto family falls
        // through to the Epson handler.
        if (x == '@') {
            i_ += 2;
            reiniciar();
            reconhecer();
            return true;
        }
        switch (familia_) {
        case Familia::Bematech:
            return escBematech(x);
        case Familia::Daruma:
            return escDaruma(x);
        case Familia::Star:
            return escStar(x);
        case Familia::Texto:
        case Familia::Epson:
            break;
        }
        return escEpson(x);
    }

    // On a short stream the cursor is left in place and false is returned, which makes ler stop.
    bool pular(qsizetype n)
    {
        if (!tem(n))
            return false;
        i_ += n;
        return true;
    }

    bool escEpson(uchar x)
    {
        switch (x) {
        case 't':
            if (!tem(3))
                return false;
            // ESC t: 3 selects CP860, 19 selects CP858, and any other value selects CP850.
            pagina_ = at(2) == 3 ? PaginaCodigo::CP860 : at(2) == 19 ? PaginaCodigo::CP858 : PaginaCodigo::CP850;
            return pular(3);
        case 'a':
            if (!tem(3))
                return false;
            alinhamento_ = alinhamento(at(2));
            return pular(3);
        case 'E':
        case 'G':
            if (!tem(3))
                return false;
            estilo_.negrito = at(2) & 1;
            return pular(3);
        case '!':
            if (!tem(3))
                return false;
            // Bit 0x01 is font B, 0x08 bold, 0x10 double height and 0x20 double width; 0x38 gives
            // bold, tall and wide text in font A.
            estilo_.condensado = at(2) & 0x01;
            estilo_.negrito = at(2) & 0x08;
            estilo_.alturaDupla = at(2) & 0x10;
            estilo_.expandido = at(2) & 0x20;
            return pular(3);
        case 'M':
            if (!tem(3))
                return false;
            estilo_.condensado = digito(at(2)) == 1;
            return pular(3);
        case 'd':
            if (!tem(3))
                return false;
            // The first fimDeLinha(true) emits the open line if there is one, so ESC d 2 after
            // "abc" yields the line "abc" and one blank line.
            for (int k = 0; k < at(2); ++k)
                fimDeLinha(true);
            return pular(3);
        case 'i':
        case 'm':
            bloco(x == 'i' ? Evento::CorteTotal : Evento::CorteParcial);
            return pular(2);
        case 'p':
            if (!tem(5))
                return false;
            // ESC p m t1 t2: m of 1 or '1' selects drawer 2 and any other value drawer 1; the
            // pulse times are skipped.
            bloco(digito(at(2)) == 1 ? Evento::Gaveta2 : Evento::Gaveta1);
            return pular(5);
        case '$':
        case '\\':
            return pular(4);
        case '2':
        case '<':
            return pular(2);
        case 'D': // tab stops, up to NUL
            return pularAteNul(2);
        default:
            // Commands not listed are assumed to carry exactly one parameter byte.
            return pular(3); // ESC x n
        }
    }

    bool escBematech(uchar x)
    {
        switch (x) {
        case 't': {
            if (!tem(3))
                return false;
            const int n = digito(at(2));
            // Bematech numbers its code pages by digit: 4 selects CP860, 5 selects CP858, and any
            // other value selects CP850.
            pagina_ = n == 4 ? PaginaCodigo::CP860 : n == 5 ? PaginaCodigo::CP858 : PaginaCodigo::CP850;
            return pular(3);
        }
        case 'a':
            if (!tem(3))
                return false;
            alinhamento_ = alinhamento(at(2));
            return pular(3);
        case 'E':
        case 'F':
            estilo_.negrito = x == 'E';
            return pular(2);
        case 'W':
        case 'd':
            if (!tem(3))
                return false;
            (x == 'W' ? estilo_.expandido : estilo_.alturaDupla) = digito(at(2)) == 1;
            return pular(3);
        case '!':
            if (!tem(3))
                return false;
            // Unlike Epson's ESC !, this leaves the font alone; condensed is set by ESC SI and
            // cleared by ESC H or ESC P.
            estilo_.negrito = at(2) & 0x08;
            estilo_.alturaDupla = at(2) & 0x10;
            estilo_.expandido = at(2) & 0x20;
            return pular(3);
        case 0x0F:
            estilo_.condensado = true;
            return pular(2);
        case 'H':
        case 'P':
            estilo_.condensado = false;
            return pular(2);
        case 'i':
        case 'w':
        case 'm':
            bloco(x == 'm' ? Evento::CorteParcial : Evento::CorteTotal);
            return pular(2);
        case 'v':
        case 0x80:
            if (!tem(3))
                return false;
            bloco(x == 'v' ? Evento::Gaveta1 : Evento::Gaveta2);
            return pular(3);
        case '4':
        case '5':
        case 'T':
        case '2':
        case 'x':
        case 0x0E:
        case 'V':
            return pular(2);
        case 'f':
        case 'c':
        case '$':
            return pular(4);
        case 'D':
            return pularAteNul(2);
        case '(': // ESC ( A pL pH ...
            if (!tem(5))
                return false;
            // pL pH at offsets 3 and 4 count the bytes after the five-byte header.
            return pular(5 + u16(3));
        default:
            return pular(3);
        }
    }

    bool escDaruma(uchar x)
    {
        switch (x) {
        case 't': {
            if (!tem(3))
                return false;
            const int n = digito(at(2));
            // Daruma's ESC t: 0 selects Latin1 and any other value CP850; alignment comes from ESC
            // j rather than ESC a.
            pagina_ = n == 0 ? PaginaCodigo::Latin1 : PaginaCodigo::CP850;
            return pular(3);
        }
        case 'j':
            if (!tem(3))
                return false;
            alinhamento_ = alinhamento(at(2));
            return pular(3);
        case 'E':
        case 'F':
            estilo_.negrito = x == 'E';
            return pular(2);
        case 'W':
        case 'w':
            if (!tem(3))
                return false;
            (x == 'W' ? estilo_.expandido : estilo_.alturaDupla) = digito(at(2)) == 1;
            return pular(3);
        case 'm':
            bloco(Evento::CorteTotal);
            return pular(2);
        case 'p':
            bloco(Evento::Gaveta1);
            return pular(2);
        case 0x81: {
            if (!tem(4))
                return false;
            // The 16-bit length counts the module and level bytes plus the data: n = 7 gives 5
            // data bytes at offset 6 and an 11-byte command. Level 'H' maps to 3, 'Q' to 2 and
            // anything else to 1. A length below 2 is handled like a truncated command and ends
            // reading.
            const int n = u16(2);
            if (n < 2 || !tem(4 + n))
                return false;
            const uchar ecc = at(5);
            QrImpresso q{b_.mid(i_ + 6, n - 2), at(4), ecc == 'H' ? 3 : ecc == 'Q' ? 2 : 1, alinhamento_};
            bloco(q);
            return pular(4 + n);
        }
        default:
            return pular(3);
        }
    }

    bool escStar(uchar x)
    {
        switch (x) {
        case 0x1D:
            return escGsStar();
        case 0x1E: // ESC RS F n: font
            if (!tem(4))
                return false;
            if (at(2) == 'F')
                estilo_.condensado = digito(at(3)) == 1;
            return pular(4);
        case 'E':
        case 'F':
            estilo_.negrito = x == 'E';
            return pular(2);
        case 'W':
        case 'h':
            if (!tem(3))
                return false;
            (x == 'W' ? estilo_.expandido : estilo_.alturaDupla) = digito(at(2)) >= 1;
            return pular(3);
        case 'i':
            if (!tem(4))
                return false;
            estilo_.alturaDupla = digito(at(2)) >= 1;
            estilo_.expandido = digito(at(3)) >= 1;
            return pular(4);
        case 'd':
            if (!tem(3))
                return false;
            // An odd parameter gives a partial cut and an even one a full cut.
            bloco(digito(at(2)) % 2 ? Evento::CorteParcial : Evento::CorteTotal);
            return pular(3);
        case 'M':
        case 'P':
        case ':':
        case 'g':
        case '4':
        case '5':
            return pular(2);
        default:
            return pular(3);
        }
    }

    // ESC GS ...: code page, alignment, QR.
    bool escGsStar()
    {
        // ESC GS t: 6 selects CP860, 32 Latin1, and anything else CP858. Forms other than t, a and
        // y are skipped as four bytes.
        if (!tem(3))
            return false;
        const uchar y = at(2);
        if (y == 't' || y == 'a') {
            if (!tem(4))
                return false;
            if (y == 'a') {
                alinhamento_ = alinhamento(at(3));
            } else {
                const int n = at(3);
                pagina_ = n == 6 ? PaginaCodigo::CP860 : n == 32 ? PaginaCodigo::Latin1 : PaginaCodigo::CP858;
            }
            return pular(4);
        }
        if (y != 'y')
            return pular(4);
        if (!tem(4))
            return false;
        switch (at(3)) {
        case 'S':
            if (!tem(6))
                return false;
            // ESC GS y S 1 n sets the QR level, S 2 n the module size; both are kept until changed
            // and apply to later symbols.
            if (at(4) == '1')
                qrNivel_ = at(5);
            else if (at(4) == '2')
                qrModulo_ = at(5);
            return pular(6);
        case 'D': {
            if (!tem(8))
                return false;
            const int n = u16(6);
            if (!tem(8 + n))
                return false;
            qrDados_ = b_.mid(i_ + 8, n);
            return pular(8 + n);
        }
        case 'P':
            // Printing does not clear the stored data, so a second P repeats the same symbol with
            // whatever settings are current.
            bloco(QrImpresso{qrDados_, qrModulo_, qrNivel_, alinhamento_});
            return pular(4);
        default:
            return pular(4);
        }
    }

    bool gs(uchar x)
    {
        switch (x) {
        case 0xF9: // Bematech: 1D F9 20|35 n selects ESC/Bema (0) or ESC/POS (1)
            if (!tem(4))
                return false;
            if (at(2) == 0x20 || at(2) == 0x35) {
                // Handled even when a family was given: digit 1 means Epson and anything else
                // Bematech, and the style, alignment and code page are reset.
                familia_ = digito(at(3)) == 1 ? Familia::Epson : Familia::Bematech;
                reiniciar();
            }
            return pular(4);
        case 0xF8:
            return pular(3);
        case '!':
            if (!tem(3))
                return false;
            // Any nonzero nibble counts: the high nibble sets width and the low nibble sets
            // height, so 0x11 gives both and 0x10 only the width.
            estilo_.expandido = (at(2) & 0xF0) != 0;
            estilo_.alturaDupla = (at(2) & 0x0F) != 0;
            return pular(3);
        case 'V':
            if (!tem(3))
                return false;
            {
                // m 0|48 full, 1|49 partial; 65 and 66 feed n first.
                const uchar m = at(2);
                // m = 66 gives a partial cut and 4 bytes consumed; m = 2 is neither 1 nor '1', so
                // it gives a full cut over 3 bytes.
                const bool parcial = m >= 65 ? m == 66 : digito(m) == 1;
                bloco(parcial ? Evento::CorteParcial : Evento::CorteTotal);
                return pular(m >= 65 ? 4 : 3);
            }
        case '(': {
            if (!tem(5))
                return false;
            // The length counts the bytes after the five-byte header; only the 'k' (symbol)
            // function is read, and others are skipped whole.
            const int n = u16(3);
            if (!tem(5 + n))
                return false;
            if (at(2) == 'k')
                simboloEpson(b_.mid(i_ + 5, n));
            return pular(5 + n);
        }
        case 'v': {
            if (!tem(8))
                return false;
            // Width in bytes at offsets 4 and 5, height in dots at 6 and 7: 72 bytes by 100 rows
            // means 7200 data bytes and a 576 by 100 image.
            const int bytesLinha = u16(4);
            const int altura = u16(6);
            const qsizetype tamanho = qsizetype(bytesLinha) * altura;
            if (!tem(8 + tamanho))
                return false;
            raster(b_.mid(i_ + 8, tamanho), bytesLinha, altura);
            return pular(8 + tamanho);
        }
        case 'k':
            return barras();
        case 'L':
        case 'W':
            return pular(4);
        default:
            return pular(3); // GS x n
        }
    }

    // GS ( k with cn 0x31: the QR symbol's settings, data and print.
    void simboloEpson(const QByteArray &p)
    {
        // p starts at cn, so p[1] is fn and parameters begin at p[2]. The level goes through
        // digito, so 0x30 and 0 both mean 0; QR data starts after the m byte at p[2].
        if (p.size() < 2 || p[0] != 0x31)
            return;
        switch (p[1]) {
        case 0x43:
            if (p.size() > 2)
                qrModulo_ = uchar(p[2]);
            break;
        case 0x45:
            if (p.size() > 2)
                qrNivel_ = digito(uchar(p[2]));
            break;
        case 0x50:
            qrDados_ = p.mid(3);
            break;
        case 0x51:
            bloco(QrImpresso{qrDados_, qrModulo_, qrNivel_, alinhamento_});
            break;
        default:
            break;
        }
    }

    void raster(const QByteArray &dados, int bytesLinha, int altura)
    {
        // Index 0 is white and 1 black; the most significant bit of each byte is the leftmost dot.
        QImage img(bytesLinha * 8, altura, QImage::Format_Mono);
        img.setColor(0, qRgb(255, 255, 255));
        img.setColor(1, qRgb(0, 0, 0));
        img.fill(0);
        for (int y = 0; y < altura; ++y) {
            for (int bx = 0; bx < bytesLinha; ++bx) {
                const uchar b = uchar(dados[qsizetype(y) * bytesLinha + bx]);
                for (int bit = 0; bit < 8; ++bit) {
                    if (b & (0x80 >> bit))
                        img.setPixel(bx * 8 + bit, y, 1);
                }
            }
        }
        bloco(ImagemImpressa{img, alinhamento_});
    }

    // GS k: Bematech's QR (m = 'Q') and the bar codes, which are skipped.
    bool barras()
    {
        if (!tem(3))
            return false;
        const uchar m = at(2);
        // Module at offset 4 is halved (8 becomes 4) and the level is taken raw from offset 3; the
        // data length is at offsets 7 and 8.
        if (m == 'Q' && familia_ == Familia::Bematech) {
            if (!tem(9))
                return false;
            const int n = u16(7);
            if (!tem(9 + n))
                return false;
            bloco(QrImpresso{b_.mid(i_ + 9, n), at(4) >> 1, at(3), alinhamento_});
            return pular(9 + n);
        }
        // These bar code types end at a NUL; type 0x80 is read below, and any other type takes a
        // count byte at offset 3.
        if (m <= 6 || m == 0x15 || m == 0x16 || m == 0x17)
            return pularAteNul(3);
        if (m == 0x80) { // Bematech PDF-417: n1..n4, then a 16-bit length
            if (!tem(9))
                return false;
            return pular(9 + u16(7));
        }
        if (!tem(4))
            return false;
        return pular(4 + at(3));
    }

    bool pularAteNul(qsizetype desde)
    {
        // The search starts desde bytes past the cursor; with no NUL left the command counts as
        // truncated, otherwise the cursor lands just past the NUL.
        const qsizetype fim = b_.indexOf('\0', i_ + desde);
        if (fim < 0)
            return false;
        i_ = fim + 1;
        return true;
    }

    const QByteArray &b_;
    qsizetype i_ = 0;
    bool automatico_;
    Familia familia_;
    // Stream state shared by all handlers; the QR fields persist across symbols and across
    // reiniciar.
    PaginaCodigo pagina_ = PaginaCodigo::CP850;
    Estilo estilo_;
    Alinhamento alinhamento_ = Alinhamento::Esquerda;
    LinhaImpressa linha_;
    int larguraPapel_;
    int larguraLinha_ = 0;
    QByteArray qrDados_;
    int qrModulo_ = 3;
    int qrNivel_ = 0;
    Documento doc_;
};

} // namespace

Documento decodificar(const QByteArray &bytes, std::optional<Familia> familia, int colunas)
{
    // A fresh Leitor per call, so no state carries over from one stream to the next.
    return Leitor(bytes, familia, colunas).ler();
}

} // namespace corvane::escpos
