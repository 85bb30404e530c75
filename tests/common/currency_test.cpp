#include "common/util/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {
namespace {

TEST(Currency, FromDoubleRoundsTheExactValueTiesToEven)
{
    struct Case {
        double value;
        std::int64_t units;
    };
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
    EXPECT_THROW(Currency::fromDouble(1e300), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(-std::numeric_limits<double>::infinity()), std::overflow_error);
}

TEST(Currency, ParseIsExactAndRejectsWhatIsNotADecimal)
{
    EXPECT_EQ(Currency::parse("-12.3456")->units(), -123456);
    EXPECT_EQ(Currency::parse("2.34995")->units(), 23500);    // tie, up to even
    EXPECT_EQ(Currency::parse("2.34985")->units(), 23498);    // tie, down to even
    EXPECT_EQ(Currency::parse("2.349851")->units(), 23499);
    EXPECT_EQ(Currency::parse("922337203685")->units(), 9223372036850000);
    for (const char *bad : {"", "-", ".", "1,5", "1e3", "12a", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Currency::parse(QString::fromLatin1(bad)));
    }
    EXPECT_FALSE(Currency::parse(QStringLiteral("١٢")));   // non-ASCII digits
}

} // namespace
} // namespace corvane
