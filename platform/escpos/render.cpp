/*
 * Turns a decoded Document into plain text or into a picture at one pixel per printer dot.
 * documentText writes one line per element. renderDocument first measures the height of every
 * element and drops elements from the start until the picture fits maxHeight. It then paints the
 * remaining elements top to bottom with Painter, which draws text as one fixed cell per character
 * and QR and bar codes module by module from their data. Painter shows cuts and drawer pulses as
 * notes. renderText first runs text through the Epson job builder and decoder, so the picture
 * shows what those bytes produce.
 */
#include "platform/escpos/render.h"

#include "platform/escpos/code128.h"
#include "platform/escpos/dialect.h"
#include "platform/escpos/qr.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <memory>

namespace corvane::escpos {
namespace {

// Letters follow a fixed order whatever the order the styles were set in, so bold plus condensed
// gives "NC".
QString marks(const Style &e)
{
    QString s;
    if (e.bold)
        s += QLatin1Char('N');
    if (e.doubleWidth)
        s += QLatin1Char('E');
    if (e.doubleHeight)
        s += QLatin1Char('A');
    if (e.condensed)
        s += QLatin1Char('C');
    return s;
}

// Data that is not valid UTF-8 is shown byte for byte as Latin-1 rather than with replacement
// characters.
QString qrText(const QByteArray &data)
{
    const QString utf8 = QString::fromUtf8(data);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(data) : utf8;
}

// Markers are not counted in the width, but double-width characters count twice. With 48 columns,
// a centred run of 10 double-width characters leaves a slack of 28, so 14 blanks are prepended.
// Lines at or over the width get no padding.
QString lineText(const PrintedLine &l, int columns)
{
    QString s;
    int width = 0;
    for (const Run &t : l.runs) {
        const QString m = marks(t.style);
        s += m.isEmpty() ? t.text : QStringLiteral("[%1]%2[/%1]").arg(m, t.text);
        width += int(t.text.size()) * (t.style.doubleWidth ? 2 : 1);
    }
    const int slack = columns - width;
    if (slack > 0 && l.alignment != Alignment::Left)
        s.prepend(QString(l.alignment == Alignment::Center ? slack / 2 : slack, QLatin1Char(' ')));
    return s;
}

// Printer geometry in dots.
constexpr int cell = 12;         // font A
constexpr int condensedCell = 9; // font B
constexpr int cellHeight = 24;
// Space under each text line. A QR or bar code that fails to encode also takes cellHeight +
// lineGap, the height of one text line.
constexpr int lineGap = 6;
constexpr int margin = 24;
constexpr int noteHeight = 24;
// Modules of white around each drawn QR symbol, on every side.
constexpr int quietZone = 2;
// A picture taller than this, margins included, loses elements from its start.
constexpr int maxHeight = 32000;

// Condensed double width gives 18 dots, and normal double width gives 24.
int cellWidth(const Style &e)
{
    return (e.condensed ? condensedCell : cell) * (e.doubleWidth ? 2 : 1);
}

int lineHeight(const PrintedLine &l)
{
    bool tall = false;
    for (const Run &t : l.runs)
        tall = tall || t.style.doubleHeight;
    return (tall ? 2 * cellHeight : cellHeight) + lineGap;
}

int module(const PrintedQr &q)
{
    return qMax(1, q.module);
}

// These heights must match what Painter draws, because renderDocument advances y by them. A
// 25-module QR at module 4 takes (25 + 4) * 4 = 116 dots. An invalid QR or bar code takes one text
// line, which holds its red note. Events take noteHeight.
int elementHeight(const Element &e)
{
    if (const auto *l = std::get_if<PrintedLine>(&e))
        return lineHeight(*l);
    if (const auto *q = std::get_if<PrintedQr>(&e)) {
        const QrMatrix m = encodeQr(q->data, q->errorLevel);
        return m.isEmpty() ? cellHeight + lineGap : (m.side + 2 * quietZone) * module(*q);
    }
    if (const auto *b = std::get_if<PrintedBarcode>(&e))
        return code128Values(b->text).isEmpty() ? cellHeight + lineGap : qMax(1, b->height);
    if (const auto *img = std::get_if<PrintedImage>(&e))
        return img->image.height();
    return noteHeight;
}

// Alignment is within the columns * cell text area, offset by the left margin. Content wider than
// that area starts at the margin whatever its alignment. With 48 columns the area is 576 dots, so
// a centred 116-dot symbol starts at 24 + 230 = 254.
int alignedX(Alignment a, int width, int columns)
{
    const int slack = qMax(0, columns * cell - width);
    return margin + (a == Alignment::Center ? slack / 2 : a == Alignment::Right ? slack : 0);
}

class Painter {
public:
    Painter(QImage &img, int columns) : p_(&img), columns_(columns)
    {
        p_.setRenderHint(QPainter::TextAntialiasing);
        normal_ = font(20);
        condensed_ = font(15);
    }

    // Each character is drawn in its own cell, so font glyph widths never shift the columns. x
    // advances by the scaled cell width.
    void line(const PrintedLine &l, int y, int height)
    {
        int width = 0;
        for (const Run &t : l.runs)
            width += int(t.text.size()) * cellWidth(t.style);
        int x = alignedX(l.alignment, width, columns_);
        const int base = y + height - lineGap; // cells sit on the line's bottom
        for (const Run &t : l.runs) {
            QFont f = t.style.condensed ? condensed_ : normal_;
            f.setBold(t.style.bold);
            const int w = t.style.condensed ? condensedCell : cell;
            const qreal sx = t.style.doubleWidth ? 2 : 1;
            const qreal sy = t.style.doubleHeight ? 2 : 1;
            const QFontMetrics fm(f);
            for (const QChar c : t.text) {
                p_.save();
                // The origin goes up by the scaled cell height, so double-height characters grow
                // upward from the shared baseline.
                p_.translate(x, base - cellHeight * sy);
                p_.scale(sx, sy);
                p_.setFont(f);
                p_.setPen(Qt::black);
                // Centres the glyph vertically within the unscaled 24-dot cell before the scale is
                // applied.
                const int top = (cellHeight - fm.height()) / 2;
                p_.drawText(QRect(0, top, w, fm.height()), Qt::AlignHCenter | Qt::AlignTop, QString(c));
                p_.restore();
                x += cellWidth(t.style);
            }
        }
    }

    QRect qr(const PrintedQr &q, int y)
    {
        const QrMatrix m = encodeQr(q.data, q.errorLevel);
        if (m.isEmpty()) {
            note(QStringLiteral("QR inválido"), y, Qt::red);
            return {};
        }
        const int mod = module(q);
        const int side = (m.side + 2 * quietZone) * mod;
        // x and top skip the quiet zone, which stays white. The returned rectangle covers only the
        // module area.
        const int x = alignedX(q.alignment, side, columns_) + quietZone * mod;
        const int top = y + quietZone * mod;
        for (int my = 0; my < m.side; ++my) {
            for (int mx = 0; mx < m.side; ++mx) {
                if (m.dark(mx, my))
                    p_.fillRect(x + mx * mod, top + my * mod, mod, mod, Qt::black);
            }
        }
        return QRect(x, top, m.side * mod, m.side * mod);
    }

    void barcode(const PrintedBarcode &b, int y)
    {
        const QList<bool> modules = code128Modules(code128Values(b.text));
        if (modules.isEmpty()) {
            note(QStringLiteral("código de barras inválido"), y, Qt::red);
            return;
        }
        // The bar code is drawn as an image with kCode128QuietModules on each side. Its module and
        // height are at least 1.
        image(PrintedImage{code128Image(modules, qMax(1, b.module), qMax(1, b.height), kCode128QuietModules), b.alignment},
              y);
    }

    void image(const PrintedImage &i, int y)
    {
        p_.drawImage(alignedX(i.alignment, i.image.width(), columns_), y, i.image);
    }

    void event(Event e, int y)
    {
        switch (e) {
        case Event::FullCut:
        case Event::PartialCut: {
            QPen pen(QColor(120, 120, 120));
            pen.setStyle(e == Event::FullCut ? Qt::DashLine : Qt::DotLine);
            p_.setPen(pen);
            // The cut line spans the whole image width. note() then paints a white box under its
            // label so the text stays readable.
            p_.drawLine(4, y + noteHeight / 2, p_.device()->width() - 5, y + noteHeight / 2);
            note(e == Event::FullCut ? QStringLiteral("corte total") : QStringLiteral("corte parcial"), y,
                 QColor(120, 120, 120), Qt::AlignRight);
            break;
        }
        case Event::Drawer1:
        case Event::Drawer2:
            note(e == Event::Drawer1 ? QStringLiteral("gaveta 1 aberta") : QStringLiteral("gaveta 2 aberta"), y,
                 QColor(120, 120, 120));
            break;
        }
    }

private:
    static QFont font(int pixels)
    {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        f.setPixelSize(pixels);
        return f;
    }

    // The white box is the text's advance plus 8 dots, either centred in the columns area or
    // ending at its right edge. Only the part of a cut line under the label is hidden.
    void note(const QString &s, int y, const QColor &color, Qt::Alignment align = Qt::AlignHCenter)
    {
        QFont f = condensed_;
        f.setItalic(true);
        p_.setFont(f);
        const QFontMetrics fm(f);
        const QRect r(margin, y, columns_ * cell, noteHeight);
        p_.fillRect(
            align == Qt::AlignRight
                ? QRect(r.right() - fm.horizontalAdvance(s) - 8, y, fm.horizontalAdvance(s) + 8, noteHeight)
                : QRect(r.center().x() - fm.horizontalAdvance(s) / 2 - 4, y, fm.horizontalAdvance(s) + 8, noteHeight),
            Qt::white);
        p_.setPen(color);
        p_.drawText(r, int(align | Qt::AlignVCenter), s);
    }

    QPainter p_;
    int columns_;
    QFont normal_;
    QFont condensed_;
};

} // namespace

// Every element, events included, gives exactly one line ending in '\n'.
QString documentText(const Document &doc, int columns)
{
    QString s;
    for (const Element &e : doc.elements) {
        if (const auto *l = std::get_if<PrintedLine>(&e)) {
            s += lineText(*l, columns);
        } else if (const auto *q = std::get_if<PrintedQr>(&e)) {
            s += QStringLiteral("[QR: %1]").arg(qrText(q->data));
        } else if (const auto *b = std::get_if<PrintedBarcode>(&e)) {
            s += QStringLiteral("[CODE128: %1]").arg(QString::fromLatin1(b->text));
        } else if (const auto *i = std::get_if<PrintedImage>(&e)) {
            s += QStringLiteral("[IMAGEM %1x%2]").arg(i->image.width()).arg(i->image.height());
        } else {
            switch (std::get<Event>(e)) {
            case Event::FullCut:
                s += QStringLiteral("[CORTE TOTAL]");
                break;
            case Event::PartialCut:
                s += QStringLiteral("[CORTE PARCIAL]");
                break;
            case Event::Drawer1:
                s += QStringLiteral("[GAVETA 1]");
                break;
            case Event::Drawer2:
                s += QStringLiteral("[GAVETA 2]");
                break;
            }
        }
        s += QLatin1Char('\n');
    }
    return s;
}

Rendering renderDocument(const Document &doc, int columns)
{
    // The same lower bound of 8 columns that PosPrinter::setColumns applies.
    columns = qMax(8, columns);
    Rendering r;
    QList<int> heights;
    heights.reserve(doc.elements.size());
    int total = 0;
    for (const Element &e : doc.elements) {
        heights.append(elementHeight(e));
        total += heights.last();
    }
    qsizetype first = 0;
    // Drops leading elements until the remainder plus both margins fits maxHeight. If every
    // element is dropped, the image is only the margins.
    while (total + 2 * margin > maxHeight && first < heights.size()) {
        total -= heights[first++];
        r.truncated = true;
    }

    // 48 columns give 576 + 48 = 624 dots.
    const int width = columns * cell + 2 * margin;
    r.image = QImage(width, total + 2 * margin, QImage::Format_RGB32);
    r.image.fill(Qt::white);
    {
        // Painter lives in its own scope, so its QPainter ends before the border QPainter opens on
        // the same image. Only one painter may be active on a device at a time.
        Painter p(r.image, columns);
        int y = margin;
        for (qsizetype k = first; k < doc.elements.size(); ++k) {
            const Element &e = doc.elements[k];
            if (const auto *l = std::get_if<PrintedLine>(&e)) {
                p.line(*l, y, heights[k]);
            } else if (const auto *q = std::get_if<PrintedQr>(&e)) {
                const QRect rq = p.qr(*q, y);
                if (!rq.isNull())
                    r.qrs.append(rq);
            } else if (const auto *b = std::get_if<PrintedBarcode>(&e)) {
                p.barcode(*b, y);
            } else if (const auto *i = std::get_if<PrintedImage>(&e)) {
                p.image(*i, y);
            } else {
                p.event(std::get<Event>(e), y);
            }
            // y advances by the measured height, not by what was drawn, which keeps elements
            // aligned with the total computed above.
            y += heights[k];
        }
    }
    // A light grey frame one pixel inside the image edges marks the paper's outline.
    QPainter border(&r.image);
    border.setPen(QColor(200, 200, 200));
    border.drawRect(0, 0, r.image.width() - 1, r.image.height() - 1);
    return r;
}

Rendering renderText(const QString &text, const JobOptions &options)
{
    // Always the Epson dialect, whatever the printer's model, and the same column count for the
    // decoder and the picture.
    const std::unique_ptr<Dialect> epson = makeDialect(Model::EscPosEpson);
    return renderDocument(decode(buildJob(text, *epson, options), Family::Epson, options.columns), options.columns);
}

} // namespace corvane::escpos
