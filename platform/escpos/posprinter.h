#pragma once
// Receipt printer with its cash drawer(s).
//
// Tag language of Imprimir (tags in any letter case; anything else between < and > prints as
// text; lines end at "\n"):
//   </linha_simples>   a rule of '-' across the line (in the current width: half the columns
//                      when expanded), on a line of its own
//   </linha_dupla>     the same with '='
//   </corte_total>     LinhasEntreCupons line feeds, then a full cut (only feeds when
//   </corte_parcial>   CortaPapel is off); partial cut
//   </ae> </ce> </ad>  left, centre, right alignment, from the next line that starts
//   </zera>            plain text, left aligned
//   </lf>              a line feed (so "text</lf>\n" leaves a blank line after text)
//   <n>..</n>          bold
//   <e>..</e>          expanded (double width)
//   <a>..</a>          double height
//   <c>..</c>          condensed
//   <qrcode_largura>n</qrcode_largura>   module width in dots of the QR codes that follow in
//                                        this job
//   <qrcode_error>n</qrcode_error>       their error level (0 L, 1 M, 2 Q, 3 H)
//   <qrcode>TEXT</qrcode>                a QR code of TEXT (UTF-8), on lines of its own
// A rule, QR code or cut ends the printed line; the "\n" right after it adds no blank line.
// Lines longer than the width are sent as they are (the printer goes on to the next line).
// After the last line: LinhasEntreCupons line
// feeds and, with CortaPapel, a full cut — unless the job already ended with a cut tag.
// Each copy starts with the printer's initialisation (formatting reset, code page).
// CortaPapel and TraduzirTags are on by default; LinhasEntreCupons is 0; QR type 2, module 4,
// level 0.
//
// Models: Texto sends plain text (rules and blank lines, alignment by padding, QR codes as their
// text, no cut or drawer); Bematech, Daruma and Star have their own dialects; every other model
// speaks Epson ESC/POS (ZJiang receives QR codes as raster images). Bytes in dialeto.h.
// Ports in porta.h, simulator in simulador.h.

#include "platform/escpos/paginacodigo.h"
#include "platform/escpos/tipos.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace corvane::escpos {

class Dialeto;
class Porta;

// One printer; not thread-safe, used on the UI thread.
class PosPrinter {
public:
    PosPrinter();
    ~PosPrinter();
    PosPrinter(const PosPrinter &) = delete;
    PosPrinter &operator=(const PosPrinter &) = delete;

    // Returns exactly what was set. Changing the port of an active printer deactivates it.
    void setPorta(const QString &porta);
    QString porta() const { return porta_; }

    void setModelo(Modelo m);
    Modelo modelo() const { return modelo_; }
    void setColunas(int colunas); // default 48 (80 mm); at least 8
    int colunas() const { return colunas_; }
    void setCortaPapel(bool corta) { cortaPapel_ = corta; }
    bool cortaPapel() const { return cortaPapel_; }
    void setTraduzirTags(bool traduzir) { traduzirTags_ = traduzir; }
    bool traduzirTags() const { return traduzirTags_; }
    void setLinhasEntreCupons(int linhas) { linhasEntreCupons_ = qMax(0, linhas); }
    int linhasEntreCupons() const { return linhasEntreCupons_; }
    // tipo 1|2 (QR model), larguraModulo in dots, errorLevel 0 L, 1 M, 2 Q, 3 H.
    void setQRCode(int tipo, int larguraModulo, int errorLevel);
    ConfigQr qrCode() const { return qr_; }
    // Table asked for; a model without it keeps CP850 (dialeto.h). Default CP850.
    void setPaginaCodigo(PaginaCodigo pc) { pagina_ = pc; }
    PaginaCodigo paginaCodigo() const { return pagina_; }
    // Drawers whose switch closes when open read the other way round.
    void setGavetaSinalInvertido(bool invertido) { gavetaInvertida_ = invertido; }

    // Where output goes when the port cannot be opened: the caller sets it as the port and
    // activates again. Default: QDir::tempPath() + "/ecf.txt".
    void setArquivoContingencia(const QString &path) { contingencia_ = path; }
    QString arquivoContingencia() const { return contingencia_; }

    // Opens the port; throws ErroImpressora (a std::runtime_error with a Portuguese message)
    // when it cannot. Activating an active printer does nothing.
    void Ativar();
    void Desativar();
    bool ativo() const { return porta_obj_ != nullptr; }

    // Each copy is one job (throws ErroImpressora when the printer is not active or the port
    // fails). copias < 1 prints nothing.
    void Imprimir(const QString &texto, int copias = 1);
    void AbrirGaveta(int gaveta = 1);
    // DLE EOT (Epson family) or ENQ (Bematech) where the port can read replies (character
    // devices opened read-write, TCP), waiting up to 1 s per request, and the simulator's answer;
    // conhecido = false otherwise or when the printer is silent.
    StatusImpressora LerStatusImpressora();
    void CortarPapel(bool parcial = false);

    // The bytes of one copy of texto with the current settings, as Imprimir sends them.
    QByteArray bytesDoTrabalho(const QString &texto) const;

private:
    void enviar(const QByteArray &bytes);

    QString porta_;
    Modelo modelo_ = Modelo::EscPosEpson;
    std::unique_ptr<Dialeto> dialeto_;
    int colunas_ = 48;
    bool cortaPapel_ = true;
    bool traduzirTags_ = true;
    int linhasEntreCupons_ = 0;
    ConfigQr qr_;
    PaginaCodigo pagina_ = PaginaCodigo::CP850;
    bool gavetaInvertida_ = false;
    QString contingencia_;
    std::unique_ptr<Porta> porta_obj_;
};

} // namespace corvane::escpos
