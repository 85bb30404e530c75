#pragma once
// Code 128 symbols, for printers without a bar code command of their own and for the
// simulator's picture. An even run of digits goes in code set C (two digits a symbol), any
// other printable ASCII text in code set B.

#include <QByteArray>
#include <QImage>
#include <QList>

namespace corvane::escpos {

// Symbol values: start (104 B, 105 C), the data, the check symbol, stop (106). Empty when the
// text is empty, longer than 255 bytes or has a byte outside 32..126.
QList<int> code128Values(const QByteArray &text);

// Whether code128Values chose code set C.
bool code128SetC(const QByteArray &text);

// Modules from left to right (true = bar), without quiet zone; empty for empty values.
QList<bool> code128Modules(const QList<int> &values);

// Light modules each side of a printed symbol.
constexpr int kCode128QuietModules = 10;

// The module in dots for a symbol of `modules`: `requested` (1..6), narrowed until the symbol
// with its quiet zones fits widthDots (never below 1).
int code128Module(const QList<bool> &modules, int requested, int widthDots);

// One-bit image: `quietModules` light modules each side, `dotsPerModule` dots per module,
// `height` dots tall; dark = black.
QImage code128Image(const QList<bool> &modules, int dotsPerModule, int height, int quietModules);

} // namespace corvane::escpos
