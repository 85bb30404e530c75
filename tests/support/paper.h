#pragma once
// A printed receipt read back: the tag text printed as the till's printer would (Epson, a
// number of columns) and the bytes decoded, every line, QR and bar code checked against the paper.

#include "platform/escpos/code128.h"
#include "platform/escpos/decoder.h"
#include "platform/escpos/posprinter.h"
#include "platform/escpos/qr.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace corvane::test {

// What the printer put on paper.
struct Paper {
    escpos::Document doc;
    QStringList lines; // each printed line without style marks, blanks collapsed
    QString flat;      // the lines joined by blanks: texts that wrapped read whole
    QString unbroken;  // without blanks: words broken across lines read whole

    // Whether `s` is printed, blanks aside (so across lines, a word broken or not).
    bool reads(QString s) const { return unbroken.contains(s.remove(QLatin1Char(' '))); }
    QList<QByteArray> qrs;
    QList<QByteArray> barcodes;
    int fullCuts = 0, partialCuts = 0;
};

// Prints the text as the till's printer would (Epson, `columns` wide) and reads the bytes back.
// Every line and QR code is checked against the paper's width in dots: decoded on a line far
// wider than the paper, a line too long shows as such instead of going on to the next.
inline Paper print(const QString &text, int columns)
{
    escpos::PosPrinter printer;
    printer.setColumns(columns);
    const QByteArray bytes = printer.jobBytes(text);
    const escpos::Document wide = escpos::decode(bytes, escpos::Family::Epson, 1000);
    for (const escpos::Element &e : wide.elements) {
        if (const auto *qr = std::get_if<escpos::PrintedQr>(&e)) {
            // With the quiet zone of two modules the picture draws.
            const escpos::QrMatrix m = escpos::encodeQr(qr->data, qr->errorLevel);
            EXPECT_LE((m.side + 4) * qr->module, columns * 12) << m.side << " modules of " << qr->module << " dots";
        }
        if (const auto *bar = std::get_if<escpos::PrintedBarcode>(&e)) {
            const qsizetype modules = escpos::code128Modules(escpos::code128Values(bar->text)).size();
            EXPECT_LE((modules + 2 * escpos::kCode128QuietModules) * bar->module, columns * 12) << bar->text.toStdString();
        }
        const auto *line = std::get_if<escpos::PrintedLine>(&e);
        if (!line)
            continue;
        int dots = 0;
        QString s;
        for (const escpos::Run &r : line->runs) {
            dots += int(r.text.size()) * (r.style.condensed ? 9 : 12) * (r.style.doubleWidth ? 2 : 1);
            s += r.text;
        }
        EXPECT_LE(dots, columns * 12) << "wider than " << columns << " columns: " << s.toStdString();
    }

    Paper p;
    p.doc = escpos::decode(bytes, escpos::Family::Epson, columns);
    for (const escpos::Element &e : p.doc.elements) {
        if (const auto *line = std::get_if<escpos::PrintedLine>(&e)) {
            QString s;
            for (const escpos::Run &r : line->runs)
                s += r.text;
            p.lines.append(s.simplified());
        } else if (const auto *qr = std::get_if<escpos::PrintedQr>(&e)) {
            p.qrs.append(qr->data);
        } else if (const auto *bar = std::get_if<escpos::PrintedBarcode>(&e)) {
            p.barcodes.append(bar->text);
        } else if (const auto *ev = std::get_if<escpos::Event>(&e)) {
            p.fullCuts += *ev == escpos::Event::FullCut;
            p.partialCuts += *ev == escpos::Event::PartialCut;
        }
    }
    p.flat = p.lines.join(QLatin1Char(' ')).simplified();
    p.unbroken = p.lines.join(QString()).remove(QLatin1Char(' '));
    return p;
}

} // namespace corvane::test
