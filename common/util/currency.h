#pragma once
// Fixed-point amount with 4 decimal places, held as a 64-bit count of ten-thousandths:
// the in-memory form of every numeric(14, 4) column (money and quantities).

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

namespace corvane {

// How an amount is brought to fewer decimals.
enum class Rounding {
    Truncate,   // toward zero ("T" in the system's routines)
    System,     // the system's rounding: halves to the even neighbour
    HalfUp,     // halves away from zero: the cent an amount is shown and charged at
};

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

    // Arithmetic on the exact result, brought once to places decimals (0..4) by the rounding.
    // Throws std::overflow_error when the result leaves the 64-bit range, std::domain_error
    // on a division by zero.
    Currency rounded(int places, Rounding rounding) const;
    // This amount times a quantity (or a price times a quantity): the line amount is
    // qt.times(preco, 2, Rounding::HalfUp).
    Currency times(Currency factor, int places = 4, Rounding rounding = Rounding::System) const;
    Currency dividedBy(Currency divisor, int places = 4, Rounding rounding = Rounding::System) const;
    // perc per cent of this amount.
    Currency percent(Currency perc, int places = 4, Rounding rounding = Rounding::System) const;

    // The shop's number format: "," decimal mark, "." thousands groups ("1.234,56"); at most
    // places decimals are read. nullopt for anything that is no such number.
    static std::optional<Currency> fromText(const QString &text, int places = 2);
    // "1.234,56" with places decimals (halves away from zero), as the screens show amounts.
    QString toText(int places = 2) const;

private:
    std::int64_t units_ = 0;
};

} // namespace corvane
