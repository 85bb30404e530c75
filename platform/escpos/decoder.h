#pragma once
// Reads back a byte stream sent to a receipt printer: the commands this layer emits, per family,
// and the common ones around them (unknown commands are skipped). Used by the simulator and by
// tools/print-preview.

#include "platform/escpos/types.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace corvane::escpos {

struct Run {
    QString text;
    Style style;
};

// One printed line; alignment is the one in force when its first character arrived.
struct PrintedLine {
    QList<Run> runs;
    Alignment alignment = Alignment::Left;
};

struct PrintedQr {
    QByteArray data;
    int module = 3;
    int errorLevel = 0;
    Alignment alignment = Alignment::Left;
};

// A Code 128 symbol: its text (digits for code set C), narrowest bar and height in dots.
struct PrintedBarcode {
    QByteArray text;
    int module = 3;
    int height = 162;
    Alignment alignment = Alignment::Left;
};

struct PrintedImage {
    QImage image; // one bit per dot
    Alignment alignment = Alignment::Left;
};

enum class Event { FullCut, PartialCut, Drawer1, Drawer2 };

using Element = std::variant<PrintedLine, PrintedQr, PrintedBarcode, PrintedImage, Event>;

struct Document {
    QList<Element> elements;
    // Whether anything reaches the paper (lines, QR and bar codes, images), as opposed to a drawer pulse.
    bool hasPaper() const;
};

// family: the printer's command family; without it the family is recognised from the
// initialisation sequences this layer sends (Epson when nothing tells otherwise). A Bematech
// mode switch (1D F9 20|35 n) is followed in both cases. Text wider than `columns` font A
// cells goes on to the next line, as the printer does when its line fills.
Document decode(const QByteArray &bytes, std::optional<Family> family = std::nullopt, int columns = 48);

} // namespace corvane::escpos
