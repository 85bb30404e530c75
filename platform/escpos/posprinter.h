#pragma once
// Receipt printer with its cash drawer(s).
//
// Tag language of print() (tags in any letter case; anything else between < and > prints as
// text; lines end at "\n"):
//   </linha_simples>   a rule of '-' across the line (in the current width: half the columns
//                      when expanded), on a line of its own
//   </linha_dupla>     the same with '='
//   </corte_total>     linesBetweenReceipts line feeds, then a full cut (only feeds when
//   </corte_parcial>   cutsPaper is off); partial cut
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
//   <barras_largura>n</barras_largura>   narrowest bar in dots (1..6, default 2) of the bar
//                                        codes that follow; it narrows when a symbol would
//                                        not fit the paper
//   <barras_altura>n</barras_altura>     their height in dots (default 64)
//   <code128>TEXT</code128>              a Code 128 bar code of TEXT (printable ASCII; an
//                                        even run of digits in code set C), no text under it;
//                                        printed as TEXT where the printer has no bar codes
// A rule, QR code, bar code or cut ends the printed line; the "\n" right after it adds no blank line.
// Lines longer than the width are sent as they are (the printer goes on to the next line).
// After the last line: linesBetweenReceipts line
// feeds and, with cutsPaper, a full cut — unless the job already ended with a cut tag.
// Each copy starts with the printer's initialisation (formatting reset, code page).
// cutsPaper and translateTags are on by default; linesBetweenReceipts is 0; QR type 2, module 4,
// level 0.
//
// Models: Text sends plain text (rules and blank lines, alignment by padding, QR codes as their
// text, no cut or drawer); Bematech, Daruma and Star have their own dialects (bar codes as their
// text); every other model speaks Epson ESC/POS (ZJiang receives QR and bar codes as raster
// images). Bytes in dialect.h.
// Ports in port.h, simulator in simulator.h.

#include "platform/escpos/codepage.h"
#include "platform/escpos/job.h"
#include "platform/escpos/types.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace corvane::escpos {

class Dialect;
class Port;

// One printer; not thread-safe, used on the UI thread.
class PosPrinter {
public:
    PosPrinter();
    ~PosPrinter();
    PosPrinter(const PosPrinter &) = delete;
    PosPrinter &operator=(const PosPrinter &) = delete;

    // Returns exactly what was set. Changing the port of an active printer deactivates it.
    void setPort(const QString &port);
    QString port() const { return port_; }

    void setModel(Model m);
    Model model() const { return model_; }
    void setColumns(int columns); // default 48 (80 mm); at least 8
    int columns() const { return columns_; }
    void setCutPaper(bool cut) { cutsPaper_ = cut; }
    bool cutsPaper() const { return cutsPaper_; }
    void setTranslateTags(bool translate) { translateTags_ = translate; }
    bool translateTags() const { return translateTags_; }
    void setLinesBetweenReceipts(int lines) { linesBetweenReceipts_ = qMax(0, lines); }
    int linesBetweenReceipts() const { return linesBetweenReceipts_; }
    // type 1|2 (QR model), moduleWidth in dots, errorLevel 0 L, 1 M, 2 Q, 3 H.
    void setQRCode(int type, int moduleWidth, int errorLevel);
    QrSettings qrCode() const { return qr_; }
    // Table asked for; a model without it keeps CP850 (dialect.h). Default CP850.
    void setCodePage(CodePage pc) { codePage_ = pc; }
    CodePage codePage() const { return codePage_; }
    // Drawers whose switch closes when open read the other way round.
    void setDrawerSignalInverted(bool inverted) { drawerInverted_ = inverted; }

    // Where output goes when the port cannot be opened: the caller sets it as the port and
    // activates again. Default: QDir::tempPath() + "/ecf.txt".
    void setFallbackFile(const QString &path) { fallback_ = path; }
    QString fallbackFile() const { return fallback_; }

    // Opens the port; throws PrinterError (a std::runtime_error with a Portuguese message)
    // when it cannot. Activating an active printer does nothing.
    void activate();
    void deactivate();
    bool isActive() const { return openPort_ != nullptr; }

    // Each copy is one job (throws PrinterError when the printer is not active or the port
    // fails). copies < 1 prints nothing.
    void print(const QString &text, int copies = 1);
    void openDrawer(int drawer = 1);
    // DLE EOT (Epson family) or ENQ (Bematech) where the port can read replies (character
    // devices opened read-write, TCP), waiting up to 1 s per request, and the simulator's answer;
    // known = false otherwise or when the printer is silent.
    PrinterStatus readStatus();
    void cutPaper(bool partial = false);

    // The current settings as a job takes them, and the bytes of one copy of `text` with them,
    // as print() sends them.
    JobOptions jobOptions() const;
    QByteArray jobBytes(const QString &text) const;

private:
    void send(const QByteArray &bytes);

    QString port_;
    Model model_ = Model::EscPosEpson;
    std::unique_ptr<Dialect> dialect_;
    int columns_ = 48;
    bool cutsPaper_ = true;
    bool translateTags_ = true;
    int linesBetweenReceipts_ = 0;
    QrSettings qr_;
    CodePage codePage_ = CodePage::CP850;
    bool drawerInverted_ = false;
    QString fallback_;
    std::unique_ptr<Port> openPort_;
};

} // namespace corvane::escpos
