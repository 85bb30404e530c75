#include "common/util/format.h"

#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {

namespace {

NumberLocale &currentLocale()
{
    // One locale is shared by the whole process and built on first use; setNumberLocale overwrites
    // it and numberLocale returns it.
    static NumberLocale locale;
    return locale;
}

// A decimal number as 0.d1d2d3... × 10^intDigits; digits has no leading or trailing zeros
// and is empty for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    // For example, 123.45 is digits "12345" with intDigits 3, and 0.0012 is digits "12" with
    // intDigits -2.
    int intDigits = 0;

    void stripTrailingZeros()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
    }

    // Half away from zero at the given number of decimals.
    void roundTo(int decimals)
    {
        // keep counts the digits that survive. For "12345" with intDigits 3 at 1 decimal, keep is
        // 4, and the '5' at index 4 rounds "1234" up to "1235", which is 123.5. A negative keep
        // means the value is below half of the last place, so 0.0012 at 1 decimal becomes zero.
        const int keep = intDigits + decimals;
        if (keep < 0) {
            digits.clear();
            return;
        }
        if (keep >= static_cast<int>(digits.size()))
            return;
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            int i = keep - 1;
            // The carry turns 9s into 0s. If every digit was 9, a '1' is prepended: 9.99 at 1
            // decimal becomes "100" with intDigits 2, which is 10.
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
                digits[static_cast<std::size_t>(i)] = '0';
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++intDigits;
            } else {
                ++digits[static_cast<std::size_t>(i)];
            }
        }
        // This keeps the rule that digits have no trailing zeros.
        stripTrailingZeros();
    }

    // Digit at a position counted from the decimal point: 0 is the first integer digit
    // (when intDigits > 0), intDigits the first decimal.
    char digitAt(int index) const
    {
        // Positions outside digits read as '0'. For 0.0012, where intDigits is -2, positions -2
        // and -1 are the leading zeros of the fraction.
        if (index < 0 || index >= static_cast<int>(digits.size()))
            return '0';
        return digits[static_cast<std::size_t>(index)];
    }
};

Decimal decimalOf(double value)
{
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    // 15 significant digits, as FormatFloat sees a floating-point value.
    char buffer[32];
    // The output is one digit, '.', 14 digits, then 'e' and the signed exponent at offset 17.
    // 123.45 gives "1.23450000000000e+02", which becomes digits "12345" with intDigits 3. The sign
    // comes from signbit, so -0.0 is marked negative but has no digits.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    // "d.dddddddddddddde+XX"
    d.digits.push_back(buffer[0]);
    d.digits.append(buffer + 2, 14);
    d.intDigits = std::atoi(buffer + 17) + 1;
    d.stripTrailingZeros();
    return d;
}

Decimal decimalOf(Currency value)
{
    Decimal d;
    const std::int64_t units = value.units();
    d.negative = units < 0;
    // Negating in unsigned arithmetic also handles the smallest int64, whose signed negation would
    // overflow.
    const std::uint64_t magnitude = d.negative ? 0 - static_cast<std::uint64_t>(units)
                                               : static_cast<std::uint64_t>(units);
    if (magnitude == 0)
        return d;
    d.digits = std::to_string(magnitude);
    // The last four digits of units are decimals: 12345 units is 1.2345, with intDigits 1, and 5
    // units gives intDigits -3.
    d.intDigits = static_cast<int>(d.digits.size()) - 4;
    d.stripTrailingZeros();
    return d;
}

struct Mask {
    QString prefix;
    QString suffix;
    int minIntDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool grouping = false;
};

// '0' is a digit that is always shown and '#' one shown only when needed, while ',' in the integer
// part turns on grouping and '.' starts the fraction. Quoted text and any other character are
// literal: before the first placeholder they go to the prefix, otherwise to the suffix. "#,##0.00"
// gives minIntDigits 1, two decimals both kept, and grouping.
Mask parseMask(QStringView text)
{
    Mask mask;
    bool inNumber = false;     // a placeholder or the point has been seen
    bool inFraction = false;
    const auto literal = [&](QStringView s) { (inNumber ? mask.suffix : mask.prefix) += s; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'0') {
            inNumber = true;
            if (inFraction) {
                ++mask.minDecimals;
                ++mask.maxDecimals;
            } else {
                ++mask.minIntDigits;
            }
        } else if (c == u'#') {
            inNumber = true;
            if (inFraction)
                ++mask.maxDecimals;
        } else if (c == u',') {
            if (!inFraction)
                mask.grouping = true;
        } else if (c == u'.') {
            inNumber = true;
            inFraction = true;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype end = text.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? text.size() : end;
            literal(text.mid(i + 1, stop - i - 1));
            // An unclosed quote runs to the end of the mask. The loop's ++i then steps past the
            // closing quote.
            i = stop;
        } else {
            literal(text.mid(i, 1));
        }
    }
    return mask;
}

QString format(QStringView maskText, Decimal d, const NumberLocale &locale)
{
    Mask mask;
    if (maskText.isEmpty()) {
        mask.minIntDigits = 1;
        // With no mask, every stored decimal is shown: 0.0012 has 2 - (-2) = 4 decimals.
        mask.maxDecimals = std::max(0, static_cast<int>(d.digits.size()) - d.intDigits);
    } else {
        mask = parseMask(maskText);
    }
    // Rounding comes before the digits are read, so a carry can still add an integer digit.
    d.roundTo(mask.maxDecimals);

    QString integer;
    for (int i = 0; i < d.intDigits; ++i)
        integer += QLatin1Char(d.digitAt(i));
    // When intDigits is 0 or less the integer part is empty, and only the '0' placeholders fill
    // it.
    if (integer.size() < mask.minIntDigits)
        integer.prepend(QString(mask.minIntDigits - integer.size(), u'0'));
    if (mask.grouping) {
        // A separator goes in every three digits from the right: "1234567" becomes "1.234.567"
        // with "." as the group separator.
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, locale.groupSeparator);
    }

    QString fraction;
    for (int j = 0; j < mask.maxDecimals; ++j)
        fraction += QLatin1Char(d.digitAt(d.intDigits + j));
    // Only the decimals beyond minDecimals are dropped as trailing zeros: 1.5 with "0.0#" gives
    // "50", then "5".
    while (fraction.size() > mask.minDecimals && fraction.endsWith(u'0'))
        fraction.chop(1);

    QString out;
    // A value that rounds to zero, or -0.0, gets no minus sign. The sign comes before the prefix.
    if (d.negative && !d.digits.empty())
        out += u'-';
    out += mask.prefix;
    out += integer;
    if (!fraction.isEmpty()) {
        out += locale.decimalSeparator;
        out += fraction;
    }
    out += mask.suffix;
    return out;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The integer part of a typed number from position i: its digits, with the group separator
// accepted only in whole groups (1 to 3 digits before the first, exactly 3 after each one).
// Moves i past it; nullopt when a group is broken.
std::optional<QString> integerPart(QStringView text, qsizetype &i, bool groupingOn, QStringView group)
{
    QString digits;
    int groupLength = 0;
    bool grouped = false;
    while (i < text.size()) {
        if (isAsciiDigit(text[i])) {
            digits += text[i++];
            ++groupLength;
        } else if (groupingOn && text.mid(i).startsWith(group)) {
            if (groupLength == 0 || groupLength > 3 || (grouped && groupLength != 3))
                return std::nullopt;
            grouped = true;
            groupLength = 0;
            i += group.size();
        } else {
            break;
        }
    }
    if (grouped && groupLength != 3)
        return std::nullopt;
    return digits;
}

} // namespace

NumberLocale NumberLocale::fromQLocale(const QLocale &locale)
{
    return {locale.decimalPoint(), locale.groupSeparator()};
}

const NumberLocale &numberLocale() { return currentLocale(); }

void setNumberLocale(const NumberLocale &locale) { currentLocale() = locale; }

QString FormatFloat(QAnyStringView mask, double value, const NumberLocale &locale)
{
    // NaN and infinities have no Decimal form, so they become fixed text.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return format(mask.toString(), decimalOf(value), locale);
}

QString FormatFloat(QAnyStringView mask, Currency value, const NumberLocale &locale)
{
    return format(mask.toString(), decimalOf(value), locale);
}

std::optional<double> StrToFloat(QAnyStringView input, Grouping grouping, const NumberLocale &locale)
{
    const QString owned = input.toString();
    const QStringView text = QStringView(owned).trimmed();
    const QStringView decimal = locale.decimalSeparator;
    const QStringView group = locale.groupSeparator;
    // Groups are read only when they are asked for and the group separator is non-empty and
    // differs from the decimal mark.
    const bool groupingOn = grouping == Grouping::Accept && !group.isEmpty() && group != decimal;

    QString plain;   // C form: "-1234.56e3"
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        plain += text[i++];

    const auto intPart = integerPart(text, i, groupingOn, group);
    if (!intPart)
        return std::nullopt;
    plain += *intPart;
    int mantissaDigits = static_cast<int>(intPart->size());

    if (!decimal.isEmpty() && text.mid(i).startsWith(decimal)) {
        plain += u'.';
        i += decimal.size();
        for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++mantissaDigits)
            plain += text[i];
    }
    // Either part may be empty, so ".5" and "5." are read, but "-" or the decimal mark alone is
    // refused.
    if (mantissaDigits == 0)
        return std::nullopt;

    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        plain += u'e';
        ++i;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            plain += text[i++];
        int exponentDigits = 0;
        for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++exponentDigits)
            plain += text[i];
        // An 'e' must be followed by at least one exponent digit.
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Any leftover character refuses the whole text. With ',' as the decimal mark and '.' for
    // groups, "1.234,5" becomes "1234.5".
    if (i != text.size())
        return std::nullopt;

    bool ok = false;
    const double value = plain.toDouble(&ok);   // C number format, whatever the locale
    if (!ok)
        return std::nullopt;
    return value;
}

double StrToFloatDef(QAnyStringView text, double defaultValue, Grouping grouping,
                     const NumberLocale &locale)
{
    return StrToFloat(text, grouping, locale).value_or(defaultValue);
}

std::optional<Currency> lerValor(QAnyStringView input, int casasDecimais, const NumberLocale &locale)
{
    const QString owned = input.toString();
    const QStringView text = QStringView(owned).trimmed();
    const QStringView decimal = locale.decimalSeparator;
    const QStringView group = locale.groupSeparator;
    // Unlike StrToFloat, groups are always accepted when the separators allow it, and only '-' is
    // taken as a sign.
    const bool groupingOn = !group.isEmpty() && group != decimal;

    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    const auto intPart = integerPart(text, i, groupingOn, group);
    if (!intPart)
        return std::nullopt;
    std::int64_t whole = 0;
    for (const QChar d : *intPart) {
        whole = whole * 10 + (d.unicode() - u'0');
        // This is checked after every digit, so the whole part is refused as soon as it reaches
        // the whole part of kNumericLimit.
        if (whole >= kNumericLimit.units() / Currency::kScale)
            return std::nullopt;
    }
    int digits = static_cast<int>(intPart->size());

    std::int64_t fraction = 0;
    int places = 0;
    if (!decimal.isEmpty() && text.mid(i).startsWith(decimal)) {
        i += decimal.size();
        for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++digits) {
            // Extra decimals are refused, not rounded. With ',' as the decimal mark, "1,234" at 2
            // places returns nullopt.
            if (++places > casasDecimais || places > 4)
                return std::nullopt;
            fraction = fraction * 10 + (text[i].unicode() - u'0');
        }
    }
    if (digits == 0 || i != text.size())
        return std::nullopt;
    // The fraction is padded to ten-thousandths: "12,5" gives fraction 5000 and units 125000.
    for (int c = places; c < 4; ++c)
        fraction *= 10;
    const std::int64_t units = whole * Currency::kScale + fraction;
    return Currency::fromUnits(negative ? -units : units);
}

} // namespace corvane

namespace corvane {

std::optional<Currency> Currency::fromText(const QString &text, int places) { return lerValor(text, places); }

QString Currency::toText(int places) const
{
    // places 2 gives the mask "#,##0.00"; places of 0 or less gives "#,##0", which has no
    // decimals.
    return FormatFloat(places > 0 ? QStringLiteral("#,##0.") + QString(places, u'0') : QStringLiteral("#,##0"), *this);
}

} // namespace corvane
