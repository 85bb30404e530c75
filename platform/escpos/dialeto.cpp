/*
 * Builds the command bytes of each printer family for resets, code pages, alignment, style
 * changes, cuts, drawer pulses, QR codes and status polling. criarDialeto resolves a Modelo to its
 * Familia through familiaDoModelo and returns one of five Dialeto subclasses. The Epson subclass,
 * with qrRaster set only for EscZJiang, draws the QR as a raster image instead of sending native
 * QR commands. mudarEstilo emits only the differences between two Estilo values, so callers must
 * pass the style actually in force. consultasStatus and interpretarStatus work as a pair, the
 * replies read in request order.
 */
#include "platform/escpos/dialeto.h"

#include "platform/escpos/qr.h"

namespace corvane::escpos {

// Numbers outside 0..Externo, such as -1, become EscPosEpson; the rest are cast directly.
Modelo modeloDoNumero(int n)
{
    if (n < 0 || n > static_cast<int>(Modelo::Externo))
        return Modelo::EscPosEpson;
    return static_cast<Modelo>(n);
}

// Models without a case of their own, EscZJiang and Externo among them, belong to the Epson
// family.
Familia familiaDoModelo(Modelo m)
{
    switch (m) {
    case Modelo::Texto:
        return Familia::Texto;
    case Modelo::EscBematech:
        return Familia::Bematech;
    case Modelo::EscDaruma:
        return Familia::Daruma;
    case Modelo::EscPosStar:
        return Familia::Star;
    default:
        return Familia::Epson;
    }
}

// Default reading for dialects that send no status requests: replies are ignored and a default
// StatusImpressora is returned.
StatusImpressora Dialeto::interpretarStatus(const QList<QByteArray> &, bool) const
{
    return {};
}

namespace {

// The char cast keeps each value's low 8 bits.
QByteArray bytes(std::initializer_list<int> valores)
{
    QByteArray b;
    b.reserve(static_cast<qsizetype>(valores.size()));
    for (int v : valores)
        b.append(static_cast<char>(v));
    return b;
}

// baixo and alto give the little-endian nL nH pair: 300 gives 0x2C then 0x01; bits above 16 are
// lost.
char baixo(qsizetype n)
{
    return static_cast<char>(n & 0xFF);
}
char alto(qsizetype n)
{
    return static_cast<char>((n >> 8) & 0xFF);
}

// All commands empty and no code page override, so only the text itself is sent.
class DialetoTexto : public Dialeto {
public:
    Familia familia() const override { return Familia::Texto; }
    QByteArray inicializar(PaginaCodigo) const override { return {}; }
    QByteArray alinhar(Alinhamento) const override { return {}; }
    QByteArray mudarEstilo(const Estilo &, const Estilo &) const override { return {}; }
    QByteArray cortar(bool) const override { return {}; }
    QByteArray abrirGaveta(int) const override { return {}; }
    QByteArray qrCode(const QByteArray &, const ConfigQr &, int) const override { return {}; }
};

class DialetoEpson : public Dialeto {
public:
    explicit DialetoEpson(bool qrRaster) : qrRaster_(qrRaster) {}
    Familia familia() const override { return Familia::Epson; }
    // Everything but CP860 becomes CP850, and inicializar derives its table from this result.
    PaginaCodigo pagina(PaginaCodigo p) const override
    {
        return p == PaginaCodigo::CP860 ? PaginaCodigo::CP860 : PaginaCodigo::CP850;
    }
    QByteArray inicializar(PaginaCodigo p) const override
    {
        // ESC @ resets before ESC t chooses table 3 (CP860) or 2, so the reset cannot undo the
        // choice.
        return bytes({0x1B, 0x40, 0x1B, 0x74, pagina(p) == PaginaCodigo::CP860 ? 3 : 2});
    }
    QByteArray alinhar(Alinhamento a) const override { return bytes({0x1B, 0x61, static_cast<int>(a)}); }
    QByteArray mudarEstilo(const Estilo &de, const Estilo &para) const override
    {
        QByteArray b;
        if (de.negrito != para.negrito)
            b += bytes({0x1B, 0x45, para.negrito ? 1 : 0});
        // Width and height share the GS ! byte, so changing either resends both: expandido alone
        // is 0x10, with alturaDupla 0x11.
        if (de.expandido != para.expandido || de.alturaDupla != para.alturaDupla)
            b += bytes({0x1D, 0x21, (para.expandido ? 0x10 : 0) | (para.alturaDupla ? 0x01 : 0)});
        if (de.condensado != para.condensado)
            b += bytes({0x1B, 0x4D, para.condensado ? 1 : 0});
        return b;
    }
    // n 1 cuts partially, n 0 fully.
    QByteArray cortar(bool parcial) const override { return bytes({0x1D, 0x56, parcial ? 1 : 0}); }
    // Drawer 1 on connector pin 2, drawer 2 on pin 5; pulse 120 ms on, 240 ms off.
    QByteArray abrirGaveta(int gaveta) const override { return bytes({0x1B, 0x70, gaveta == 2 ? 1 : 0, 0x3C, 0x78}); }
    QByteArray qrCode(const QByteArray &dados, const ConfigQr &cfg, int larguraPontos) const override
    {
        if (qrRaster_) {
            const MatrizQr m = gerarQr(dados, cfg.nivelErro);
            if (m.vazia())
                return {};
            int modulo = qBound(1, cfg.larguraModulo, 16);
            // Shrinks the module until side + 4 modules fit, stopping at 1. Side 25, 384 dots, 16
            // requested: 29 × 16 = 464 is too wide, and the loop ends at 13, as 29 × 13 = 377
            // fits.
            while (modulo > 1 && (m.lado + 4) * modulo > larguraPontos)
                --modulo;
            return rasterGsV0(imagemQr(m, modulo, 2));
        }
        QByteArray b;
        // Fixed order: model (tipo 1, else 2), module 1..16, error level '0' to '3', store the
        // data, then print it.
        b += bytes({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, cfg.tipo == 1 ? 0x31 : 0x32, 0x00});
        b += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, qBound(1, cfg.larguraModulo, 16)});
        b += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x30 + qBound(0, cfg.nivelErro, 3)});
        // The length counts the 31 50 30 bytes as well: 20 data bytes give 23, sent as 17 00.
        const qsizetype n = dados.size() + 3;
        b += bytes({0x1D, 0x28, 0x6B, baixo(n), alto(n), 0x31, 0x50, 0x30});
        b += dados;
        b += bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
        return b;
    }
    // DLE EOT 1 (printer: drawer pin 3 in bit 2, offline in bit 3) and DLE EOT 4 (paper roll:
    // near end in bits 2-3, end in bits 5-6). Valid replies have bits 1 and 4 set, 0 and 7 clear.
    QList<QByteArray> consultasStatus() const override
    {
        return {bytes({0x10, 0x04, 0x01}), bytes({0x10, 0x04, 0x04})};
    }
    StatusImpressora interpretarStatus(const QList<QByteArray> &r, bool invertida) const override
    {
        StatusImpressora s;
        // Mask 0x93 checks bits 0, 1, 4 and 7, which must read 0x12; 0x1A passes and reports
        // offline through bit 3.
        auto valido = [](const QByteArray &b) { return b.size() == 1 && (uchar(b[0]) & 0x93) == 0x12; };
        // Without a valid first reply the status stays unknown and the second reply is ignored.
        if (r.isEmpty() || !valido(r[0]))
            return s;
        const auto b1 = uchar(r[0][0]);
        s.conhecido = true;
        // invertida flips the pin reading, so a clear bit 2 then means an open drawer.
        s.gavetaAberta = ((b1 & 0x04) != 0) != invertida;
        s.offline = (b1 & 0x08) != 0;
        // If the paper reply is missing or invalid, poucoPapel and semPapel keep their defaults
        // while conhecido is already true.
        if (r.size() > 1 && valido(r[1])) {
            const auto b4 = uchar(r[1][0]);
            s.poucoPapel = (b4 & 0x0C) != 0;
            s.semPapel = (b4 & 0x60) != 0;
        }
        return s;
    }

private:
    bool qrRaster_;
};

class DialetoBematech : public Dialeto {
public:
    Familia familia() const override { return Familia::Bematech; }
    PaginaCodigo pagina(PaginaCodigo p) const override
    {
        return p == PaginaCodigo::CP860 ? PaginaCodigo::CP860 : PaginaCodigo::CP850;
    }
    // The temporary mode switch starts the printer afresh in ESC/Bema whatever its saved mode.
    QByteArray inicializar(PaginaCodigo p) const override
    {
        // GS F9 20 00 switches to ESC/Bema before ESC @; table 4 for CP860, otherwise 2.
        return bytes({0x1D, 0xF9, 0x20, 0x00, 0x1B, 0x40, 0x1B, 0x74, pagina(p) == PaginaCodigo::CP860 ? 4 : 2});
    }
    QByteArray alinhar(Alinhamento a) const override { return bytes({0x1B, 0x61, static_cast<int>(a)}); }
    QByteArray mudarEstilo(const Estilo &de, const Estilo &para) const override
    {
        QByteArray b;
        if (de.negrito != para.negrito)
            b += bytes({0x1B, para.negrito ? 0x45 : 0x46});
        if (de.expandido != para.expandido)
            b += bytes({0x1B, 0x57, para.expandido ? 1 : 0});
        if (de.alturaDupla != para.alturaDupla)
            b += bytes({0x1B, 0x64, para.alturaDupla ? 1 : 0});
        if (de.condensado != para.condensado)
            b += bytes({para.condensado ? 0x0F : 0x12});
        return b;
    }
    // ESC m partial, ESC i full.
    QByteArray cortar(bool parcial) const override { return bytes({0x1B, parcial ? 0x6D : 0x69}); }
    // Pulse of 200 ms, the longest the printer honours.
    QByteArray abrirGaveta(int gaveta) const override { return bytes({0x1B, gaveta == 2 ? 0x80 : 0x76, 0xC8}); }
    // GS k Q: n1 error level, n2 = module << 1 (QR, not micro QR), n3 version 0 (automatic),
    // n4 1, then the data length.
    QByteArray qrCode(const QByteArray &dados, const ConfigQr &cfg, int) const override
    {
        // Module clamped to 1..16 and doubled by the shift, so 3 sends 6; the length counts only
        // the data and the width argument is ignored.
        QByteArray b = bytes({0x1D, 0x6B, 0x51, qBound(0, cfg.nivelErro, 3), qBound(1, cfg.larguraModulo, 16) << 1,
                              0x00, 0x01, baixo(dados.size()), alto(dados.size())});
        return b + dados;
    }
    // ENQ after ESC b 1 (bit 2 then reports the drawer): bit 0 online, bit 1 paper out,
    // bit 2 drawer pin high, bit 4 paper near end.
    QList<QByteArray> consultasStatus() const override { return {bytes({0x1B, 0x62, 0x01, 0x05})}; }
    StatusImpressora interpretarStatus(const QList<QByteArray> &r, bool invertida) const override
    {
        StatusImpressora s;
        // One byte with bits 6 and 7 clear is required; otherwise nothing is known.
        if (r.isEmpty() || r[0].size() != 1 || (uchar(r[0][0]) & 0xC0) != 0)
            return s;
        const auto b = uchar(r[0][0]);
        s.conhecido = true;
        // Bit 0 set means online, so a clear bit reads as offline.
        s.offline = (b & 0x01) == 0;
        s.semPapel = (b & 0x02) != 0;
        s.gavetaAberta = ((b & 0x04) != 0) != invertida;
        s.poucoPapel = (b & 0x10) != 0;
        return s;
    }
};

class DialetoDaruma : public Dialeto {
public:
    Familia familia() const override { return Familia::Daruma; }
    // Always CP850; inicializar selects table 1 regardless of the request.
    PaginaCodigo pagina(PaginaCodigo) const override { return PaginaCodigo::CP850; }
    QByteArray inicializar(PaginaCodigo) const override { return bytes({0x1B, 0x40, 0x1B, 0x74, 0x01}); }
    // Alignment goes through ESC j here.
    QByteArray alinhar(Alinhamento a) const override { return bytes({0x1B, 0x6A, static_cast<int>(a)}); }
    QByteArray mudarEstilo(const Estilo &de, const Estilo &para) const override
    {
        QByteArray b;
        if (de.negrito != para.negrito)
            b += bytes({0x1B, para.negrito ? 0x45 : 0x46});
        if (de.expandido != para.expandido)
            b += bytes({0x1B, 0x57, para.expandido ? 1 : 0});
        if (de.alturaDupla != para.alturaDupla)
            b += bytes({0x1B, 0x77, para.alturaDupla ? 1 : 0});
        if (de.condensado != para.condensado)
            b += bytes({para.condensado ? 0x0F : 0x12});
        return b;
    }
    // Neither the cut kind nor the drawer number changes the bytes sent.
    QByteArray cortar(bool) const override { return bytes({0x1B, 0x6D}); }
    QByteArray abrirGaveta(int) const override { return bytes({0x1B, 0x70}); }
    // ESC 0x81 nL nH w ecc data: length counts w and ecc; module 3-7 dots; levels M, Q, H
    // (the printer has no L: it gets M).
    QByteArray qrCode(const QByteArray &dados, const ConfigQr &cfg, int) const override
    {
        const int nivel = qBound(0, cfg.nivelErro, 3);
        // Levels 0 and 1 map to 'M', 2 to 'Q', 3 to 'H'.
        const char ecc = nivel <= 1 ? 'M' : nivel == 2 ? 'Q' : 'H';
        // Length includes the width and ecc bytes: 10 data bytes give 12. Module clamped to 3..7.
        const qsizetype n = dados.size() + 2;
        return bytes({0x1B, 0x81, baixo(n), alto(n), qBound(3, cfg.larguraModulo, 7), ecc}) + dados;
    }
};

class DialetoStar : public Dialeto {
public:
    Familia familia() const override { return Familia::Star; }
    // CP858 unless CP860 is asked for; inicializar turns them into tables 4 and 6.
    PaginaCodigo pagina(PaginaCodigo p) const override
    {
        return p == PaginaCodigo::CP860 ? PaginaCodigo::CP860 : PaginaCodigo::CP858;
    }
    QByteArray inicializar(PaginaCodigo p) const override
    {
        return bytes({0x1B, 0x40, 0x1B, 0x1D, 0x74, pagina(p) == PaginaCodigo::CP860 ? 6 : 4});
    }
    QByteArray alinhar(Alinhamento a) const override { return bytes({0x1B, 0x1D, 0x61, static_cast<int>(a)}); }
    QByteArray mudarEstilo(const Estilo &de, const Estilo &para) const override
    {
        QByteArray b;
        if (de.negrito != para.negrito)
            b += bytes({0x1B, para.negrito ? 0x45 : 0x46});
        if (de.expandido != para.expandido)
            b += bytes({0x1B, 0x57, para.expandido ? 1 : 0});
        if (de.alturaDupla != para.alturaDupla)
            b += bytes({0x1B, 0x68, para.alturaDupla ? 1 : 0});
        if (de.condensado != para.condensado)
            b += bytes({0x1B, 0x1E, 0x46, para.condensado ? 1 : 0});
        return b;
    }
    // ESC d n is this family's cut: 1 partial, 0 full.
    QByteArray cortar(bool parcial) const override { return bytes({0x1B, 0x64, parcial ? 1 : 0}); }
    // SUB for drawer 2, BEL for any other number.
    QByteArray abrirGaveta(int gaveta) const override { return bytes({gaveta == 2 ? 0x1A : 0x07}); }
    QByteArray qrCode(const QByteArray &dados, const ConfigQr &cfg, int) const override
    {
        QByteArray b;
        // Model, level and module (1..8) are set before the data, whose length counts only the
        // data; ESC GS y P prints last.
        b += bytes({0x1B, 0x1D, 0x79, 0x53, 0x30, cfg.tipo == 1 ? 1 : 2});
        b += bytes({0x1B, 0x1D, 0x79, 0x53, 0x31, qBound(0, cfg.nivelErro, 3)});
        b += bytes({0x1B, 0x1D, 0x79, 0x53, 0x32, qBound(1, cfg.larguraModulo, 8)});
        b += bytes({0x1B, 0x1D, 0x79, 0x44, 0x31, 0x00, baixo(dados.size()), alto(dados.size())});
        b += dados;
        b += bytes({0x1B, 0x1D, 0x79, 0x50});
        return b;
    }
};

} // namespace

std::unique_ptr<Dialeto> criarDialeto(Modelo m)
{
    // The Epson case leaves the switch so the final return handles every model mapped to Epson.
    switch (familiaDoModelo(m)) {
    case Familia::Texto:
        return std::make_unique<DialetoTexto>();
    case Familia::Bematech:
        return std::make_unique<DialetoBematech>();
    case Familia::Daruma:
        return std::make_unique<DialetoDaruma>();
    case Familia::Star:
        return std::make_unique<DialetoStar>();
    case Familia::Epson:
        break;
    }
    // Raster QR only for EscZJiang.
    return std::make_unique<DialetoEpson>(m == Modelo::EscZJiang);
}

} // namespace corvane::escpos
