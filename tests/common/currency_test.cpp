/*
 * Tests Currency, a fixed-point amount kept as an int64 count of ten-thousandths: reading from
 * doubles and from decimal text, arithmetic with one rounding in one of three modes, and the
 * shop's comma-decimal text in both directions. Every expected result is given in units or as
 * decimal text read through the helper c, so no case depends on double arithmetic. Overflow, NaN,
 * infinity, division by zero and too many places must throw; malformed text must give an empty
 * optional.
 */
#include "common/util/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {
namespace {

TEST(Currency, FromDoubleRoundsTheExactValueTiesToEven)
{
    // units is the raw count: 2.34999 becomes 23500, i.e. 2.3500.
    struct Case {
        double value;
        std::int64_t units;
    };
    // 0.03125 gives 312.5 units, a true tie, so it goes to even 312; 0.09375 gives 937.5, so 938.
    // The last row is the largest magnitude listed, fifteen digits of units.
    const Case cases[] = {
        {2.34999, 23500}, {-2.34999, -23500}, {1.5, 15000}, {0.0, 0},
        // Exact ties (dyadic doubles): to the even ten-thousandth.
        {0.03125, 312}, {0.09375, 938}, {-0.03125, -312},
        // The product lands on .5 only after its own rounding; the double's true value
        // lies above (0.00025) or below (0.00035) the half.
        {0.00025, 3}, {0.00035, 3}, {-0.00025, -3},
        {99999999999.9999, 999999999999999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Currency::fromDouble(c.value).units(), c.units);
    }
    // 1e300 does not fit in int64 units; NaN and infinities are refused with the same exception
    // type.
    EXPECT_THROW(Currency::fromDouble(1e300), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(-std::numeric_limits<double>::infinity()), std::overflow_error);
}

// parse reads plain ASCII decimals with "." as the point, rounding extra digits to even on the
// exact text.
TEST(Currency, ParseIsExactAndRejectsWhatIsNotADecimal)
{
    EXPECT_EQ(Currency::parse("-12.3456")->units(), -123456);
    // Digits past the fourth that are exactly half round to the even neighbour: 2.3499|5 up to
    // 2.3500, 2.3498|5 stays 2.3498; any digit after the 5 breaks the tie (2.349851 becomes
    // 23499).
    EXPECT_EQ(Currency::parse("2.34995")->units(), 23500);    // tie, up to even
    EXPECT_EQ(Currency::parse("2.34985")->units(), 23498);    // tie, down to even
    EXPECT_EQ(Currency::parse("2.349851")->units(), 23499);
    // Twelve integer digits still fit: 9223372036850000 is just below the int64 maximum; the
    // twenty-digit entry below does not.
    EXPECT_EQ(Currency::parse("922337203685")->units(), 9223372036850000);
    for (const char *bad : {"", "-", ".", "1,5", "1e3", "12a", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Currency::parse(QString::fromLatin1(bad)));
    }
    EXPECT_FALSE(Currency::parse(QStringLiteral("١٢")));   // non-ASCII digits
}

// Reads a known-good literal; the dereference assumes parse succeeds.
Currency c(const char *s) { return *Currency::parse(QString::fromLatin1(s)); }

// Each operation works on the exact result and rounds once; the three modes differ only on
// what is cut off, and a half goes to the even neighbour or away from zero.
TEST(Currency, ArithmeticRoundsTheExactResultOnce)
{
    // Worked example for the first rows: 0.75 x 49.9 = 37.425; HalfUp gives 37.43, System (to
    // even) and Truncate both give 37.42.
    const auto T = Rounding::Truncate, S = Rounding::System, H = Rounding::HalfUp;
    const struct {
        const char *what;
        Currency got;
        const char *want;
    } cases[] = {
        {"0,750 kg x 49,90 to the cent", c("0.75").times(c("49.9"), 2, H), "37.43"},    // 37,425
        {"same, system rounding", c("0.75").times(c("49.9"), 2, S), "37.42"},
        {"same, truncated", c("0.75").times(c("49.9"), 2, T), "37.42"},
        {"negative half away from zero", c("-0.75").times(c("49.9"), 2, H), "-37.43"},
        {"8 decimals to 4", c("1.2345").times(c("1.0001"), 4, S), "1.2346"},         // 1.23462345
        {"a product past 64 bits in the middle", c("900000000").times(c("0.0001"), 4, S), "90000"},
        {"9,50 / 3 units", c("9.5").dividedBy(c("3"), 4, S), "3.1667"},
        {"division truncated", c("9.5").dividedBy(c("3"), 2, T), "3.16"},
        {"negative divisor", c("1").dividedBy(c("-8"), 2, H), "-0.13"},             // -0,125
        {"negative divisor, to even", c("1").dividedBy(c("-8"), 2, S), "-0.12"},
        {"12% of 27,90", c("27.9").percent(c("12"), 4, S), "3.348"},
        {"33,33% of 10 to the cent, truncated", c("10").percent(c("33.33"), 2, T), "3.33"},
        {"a half cent to even (down)", c("0.125").rounded(2, S), "0.12"},
        {"a half cent to even (up)", c("0.135").rounded(2, S), "0.14"},
        {"a half cent away from zero", c("0.125").rounded(2, H), "0.13"},
        {"whole units", c("2.5").rounded(0, S), "2"},
    };
    // On failure, prints the case's label and the result as SQL text.
    for (const auto &row : cases)
        EXPECT_EQ(row.got, c(row.want)) << row.what << ": " << row.got.toSqlText().toStdString();

    // A default-constructed Currency is the zero divisor.
    EXPECT_THROW(c("1").dividedBy(Currency(), 2, S), std::domain_error);
    const Currency largest = Currency::fromUnits(std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(largest.times(c("2")), std::overflow_error);
    // Five places is beyond the four the type holds.
    EXPECT_THROW(c("1").rounded(5, S), std::invalid_argument);
}

// fromText reads the shop form: "." only groups thousands, "," is the decimal point, and two
// places unless a count is given.
TEST(Currency, ShopTextBothWays)
{
    EXPECT_EQ(Currency::fromText(QStringLiteral("1.234,56")), c("1234.56"));
    EXPECT_EQ(Currency::fromText(QStringLiteral("0,750"), 4), c("0.75"));
    EXPECT_FALSE(Currency::fromText(QStringLiteral("1.50")));   // "." only groups thousands
    EXPECT_FALSE(Currency::fromText(QStringLiteral("1,505")));  // more decimals than a price holds
    EXPECT_EQ(c("1234.5").toText(), "1.234,50");
    // toText rounds halves away from zero: -0.125 shows as "-0,13", and 1.2345 to three places as
    // "1,235".
    EXPECT_EQ(c("-0.125").toText(), "-0,13");
    EXPECT_EQ(c("1.2345").toText(3), "1,235");
}

} // namespace
} // namespace corvane
