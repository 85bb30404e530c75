#pragma once
// Display masks in the style of FormatFloat ("#,##0.00", "0000", ...) and the reading of
// amounts typed on the screens, both in the shop's number format.

#include "common/util/currency.h"

#include <QString>
#include <QAnyStringView>
#include <optional>

class QLocale;

namespace corvane {

// Separators of the shop's number format. Brazilian by default: 1.234,56.
struct NumberLocale {
    QString decimalSeparator = QStringLiteral(",");
    QString groupSeparator = QStringLiteral(".");

    static NumberLocale fromQLocale(const QLocale &locale);
    friend bool operator==(const NumberLocale &, const NumberLocale &) = default;
};

// The format every screen uses. Set once at start-up, before any window shows a number.
const NumberLocale &numberLocale();
void setNumberLocale(const NumberLocale &locale);

// Mask syntax: an optional integer part of '#', '0' and ',' (',' anywhere before the point
// turns on thousands grouping; each '0' is one minimum integer digit), then optionally '.'
// and a fraction of '0' (always shown) and '#' (shown when not zero). Other characters,
// and text in single or double quotes, are copied before or after the number.
// Rounding is half away from zero on the decimal value: a double is taken at 15 significant
// digits first (2.345 -> "2,35"), a Currency as its exact value. A value that rounds to zero
// has no '-'. An empty mask prints up to 15 significant digits, without grouping.
QString FormatFloat(QAnyStringView mask, double value, const NumberLocale &locale = numberLocale());
QString FormatFloat(QAnyStringView mask, Currency value, const NumberLocale &locale = numberLocale());

enum class Grouping {
    Accept,   // "1.234,56" reads as 1234.56; groups must be whole ("1.5" is not a number)
    Reject,   // only "1234,56", as a plain StrToFloat would read it
};

// A typed number: blanks around it, an optional sign, digits with the locale's decimal
// separator, an optional exponent ("1,5E3"). nullopt when the text is not a number.
std::optional<double> StrToFloat(QAnyStringView text, Grouping grouping = Grouping::Accept,
                                 const NumberLocale &locale = numberLocale());
double StrToFloatDef(QAnyStringView text, double defaultValue, Grouping grouping = Grouping::Accept,
                     const NumberLocale &locale = numberLocale());

// Largest magnitude a numeric(14, 4) column holds: ten whole digits.
inline constexpr Currency kNumericLimit = Currency::fromUnits(10'000'000'000LL * Currency::kScale);
inline bool fitsNumeric(Currency v) { return v < kNumericLimit && v > -kNumericLimit; }

// The one reader of amounts, quantities and weights typed by people: blanks around it, an
// optional '-', digits with the decimal separator and at most casasDecimais decimals; the
// group separator only in whole groups ("1.234,50", never "1.50"). No exponent. Read exactly,
// with no double in between. nullopt when the text is anything else or beyond what
// numeric(14, 4) holds.
std::optional<Currency> lerValor(QAnyStringView text, int casasDecimais = 2, const NumberLocale &locale = numberLocale());

} // namespace corvane
