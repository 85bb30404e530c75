#pragma once
// Printer models (numbered as the till's pdvimpressoramodelo), status and the small value types
// shared by the printer layer.

#include <stdexcept>
#include <string>

#include <QString>

namespace corvane::escpos {

enum class Model {
    Text = 0,
    EscPosEpson = 1,
    EscBematech = 2,
    EscDaruma = 3,
    EscVox = 4,
    EscDiebold = 5,
    EscEpsonP2 = 6,
    CustomPos = 7,
    EscPosStar = 8,
    EscZJiang = 9,
    EscGPrinter = 10,
    EscDatecs = 11,
    External = 12
};

// 0..12 as above; any other number is an Epson ESC/POS printer.
Model modelFromNumber(int n);

// known = false when the model or the port cannot answer (the other fields are then false).
struct PrinterStatus {
    bool known = false;
    bool drawerOpen = false;
    bool noPaper = false;
    bool lowPaper = false;
    bool offline = false;
};

// Command families: every model speaks one of them.
enum class Family { Text, Epson, Bematech, Daruma, Star };
Family familyOfModel(Model m);

enum class Alignment { Left = 0, Center = 1, Right = 2 };

struct Style {
    bool bold = false;
    bool doubleWidth = false; // expanded
    bool doubleHeight = false;
    bool condensed = false; // small font
    bool operator==(const Style &) const = default;
};

// QR settings: type 1 or 2 (model), moduleWidth in dots, errorLevel 0 L, 1 M, 2 Q, 3 H.
struct QrSettings {
    int type = 2;
    int moduleWidth = 4;
    int errorLevel = 0;
};

// Bar code settings: moduleWidth in dots (narrowest bar), height in dots.
struct BarcodeSettings {
    int moduleWidth = 2;
    int height = 64;
};

// Every failure of the printer layer; what() is the Portuguese message shown to the cashier.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

} // namespace corvane::escpos
