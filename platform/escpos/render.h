#pragma once
// What a decoded job looks like: as text and as a picture of the receipt.
//
// Text: one line per printed line, padded with blanks to its alignment within `columns`
// (a double-width character counts two). Styled runs are wrapped in markers with the letters of
// their styles, in this order: N bold, E double width, A double height, C condensed, e.g.
// "[N]TOTAL[/N]", "[NE]R$ 10,00[/NE]". Whatever is not text is a line of its own:
// "[QR: data]", "[CODE128: text]", "[IMAGEM WxH]" (dots), "[CORTE TOTAL]", "[CORTE PARCIAL]", "[GAVETA 1]",
// "[GAVETA 2]".
//
// Picture: one pixel per printer dot (203 dpi): font A cells of 12x24 dots (48 columns on
// 80 mm paper), condensed cells of 9 dots, double width and height scale the cell; QR codes are
// drawn from their data with the module size and error level the printer was given, bar codes
// with their module and height and a quiet zone of 10 modules; cuts are a
// dashed line with a note, drawer pulses a grey note. Needs a QGuiApplication (fonts).

#include "platform/escpos/decoder.h"
#include "platform/escpos/job.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace corvane::escpos {

QString documentText(const Document &doc, int columns = 48);

struct Rendering {
    QImage image;
    QList<QRect> qrs;       // each QR symbol drawn, without its quiet zone
    bool truncated = false; // the start was left out: the picture would exceed 32000 pixels
};

Rendering renderDocument(const Document &doc, int columns = 48);

// A text in the tag language (posprinter.h) drawn as an Epson printer with these options prints
// it: the job's bytes decoded and rendered, so the screen shows what the paper would.
Rendering renderText(const QString &text, const JobOptions &options = {});

} // namespace corvane::escpos
