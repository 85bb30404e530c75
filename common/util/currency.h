#pragma once
// Fixed-point amount with 4 decimal places, held as a 64-bit count of ten-thousandths:
// the in-memory form of every numeric(14, 4) column (money and quantities).

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

namespace corvane {

class Currency {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromUnits(std::int64_t units) { Currency c; c.units_ = units; return c; }
    // Nearest ten-thousandth of the double's exact value, ties to even (2.34999 -> 2.3500).
    // Throws std::overflow_error for NaN, infinities and values beyond the 64-bit range.
    static Currency fromDouble(double value);
    // Exact parse of a decimal text such as "-12.3456" or "7"; digits beyond the fourth
    // decimal are rounded half to even. Accepts ASCII digits and '.' only; nullopt on
    // anything else and on values beyond the 64-bit range.
    static std::optional<Currency> parse(const QString &text);

    constexpr std::int64_t units() const { return units_; }
    double toDouble() const { return static_cast<double>(units_) / kScale; }
    // Plain decimal text with 4 decimals and '.', as PostgreSQL reads numeric input.
    QString toSqlText() const;

    constexpr Currency operator+(Currency o) const { return fromUnits(units_ + o.units_); }
    constexpr Currency operator-(Currency o) const { return fromUnits(units_ - o.units_); }
    constexpr Currency operator-() const { return fromUnits(-units_); }
    Currency &operator+=(Currency o) { units_ += o.units_; return *this; }
    Currency &operator-=(Currency o) { units_ -= o.units_; return *this; }
    constexpr auto operator<=>(const Currency &) const = default;

private:
    std::int64_t units_ = 0;
};

} // namespace corvane
