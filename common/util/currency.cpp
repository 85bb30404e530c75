#include "common/util/currency.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {

namespace {
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

Currency Currency::fromDouble(double value)
{
    // Rounds the exact value of the double. The product is rounded once by the FPU; when that
    // lands exactly on a half, its rounding error (exact through fma) says on which side the
    // true product lies. nearbyint itself rounds to nearest, ties to even.
    const double scaled = value * kScale;
    double rounded = std::nearbyint(scaled);
    if (std::fabs(scaled - rounded) == 0.5) {
        const double error = std::fma(value, static_cast<double>(kScale), -scaled);
        if (error > 0)
            rounded = std::ceil(scaled);
        else if (error < 0)
            rounded = std::floor(scaled);
    }
    // 2^63 is exact as a double; anything at or beyond it (and NaN) has no int64 form.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(rounded > -kLimit && rounded < kLimit))
        throw std::overflow_error("Valor fora da faixa de Currency");
    return fromUnits(static_cast<std::int64_t>(rounded));
}

std::optional<Currency> Currency::parse(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    std::int64_t whole = 0;
    int digits = 0;
    // Largest whole part whose ten-thousandths (plus a rounding carry) still fit in 64 bits.
    constexpr std::int64_t kMaxWhole = (std::numeric_limits<std::int64_t>::max() - kScale) / kScale;
    for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++digits) {
        whole = whole * 10 + (text[i].unicode() - u'0');
        if (whole > kMaxWhole)
            return std::nullopt;
    }
    std::int64_t frac = 0;
    int fracDigits = 0;
    int roundDigit = -1;   // fifth decimal
    bool beyond = false;   // any non-zero digit after the fifth
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && isAsciiDigit(text[i]); ++i, ++digits) {
            const int d = text[i].unicode() - u'0';
            if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = d;
            } else if (d != 0) {
                beyond = true;
            }
        }
    }
    if (i != text.size() || digits == 0)
        return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    std::int64_t units = whole * kScale + frac;
    if (roundDigit > 5 || (roundDigit == 5 && (beyond || (units % 2) != 0)))
        ++units;
    return fromUnits(negative ? -units : units);
}

QString Currency::toSqlText() const
{
    const std::int64_t a = units_ < 0 ? -units_ : units_;
    return QStringLiteral("%1%2.%3")
        .arg(units_ < 0 ? QStringLiteral("-") : QString())
        .arg(a / kScale)
        .arg(a % kScale, 4, 10, QLatin1Char('0'));
}

namespace {

__extension__ typedef __int128 Int128;

constexpr std::int64_t kSteps[] = {10000, 1000, 100, 10, 1};

// num / den brought to a whole number by the rounding (den > 0).
Int128 divideRounded(Int128 num, Int128 den, Rounding rounding)
{
    const Int128 q = num / den, r = num % den;   // truncated toward zero; r has num's sign
    if (r == 0 || rounding == Rounding::Truncate)
        return q;
    const Int128 twice = 2 * (r < 0 ? -r : r);
    const int sign = num < 0 ? -1 : 1;
    if (twice > den || (twice == den && (rounding == Rounding::HalfUp || q % 2 != 0)))
        return q + sign;
    return q;
}

// A count of ten-thousandths num / den, brought to places decimals.
Currency scaledResult(Int128 num, Int128 den, int places, Rounding rounding)
{
    if (places < 0 || places > 4)
        throw std::invalid_argument("casas decimais fora de 0..4");
    if (den == 0)
        throw std::domain_error("divisão por zero");
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const std::int64_t step = kSteps[places];
    const Int128 v = divideRounded(num, den * step, rounding) * step;
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("valor fora do limite");
    return Currency::fromUnits(static_cast<std::int64_t>(v));
}

} // namespace

Currency Currency::rounded(int places, Rounding rounding) const { return scaledResult(units_, 1, places, rounding); }

Currency Currency::times(Currency factor, int places, Rounding rounding) const
{
    return scaledResult(static_cast<Int128>(units_) * factor.units_, kScale, places, rounding);
}

Currency Currency::dividedBy(Currency divisor, int places, Rounding rounding) const
{
    return scaledResult(static_cast<Int128>(units_) * kScale, divisor.units_, places, rounding);
}

Currency Currency::percent(Currency perc, int places, Rounding rounding) const
{
    return scaledResult(static_cast<Int128>(units_) * perc.units_, static_cast<Int128>(kScale) * 100, places, rounding);
}

} // namespace corvane
