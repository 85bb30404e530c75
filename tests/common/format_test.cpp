/*
 * Tests the number formatting and reading used by the screens. FormatFloat takes a mask and a
 * double or a Currency and writes with the shop locale's separators, Brazilian by default.
 * StrToFloat and StrToFloatDef read typed doubles, optionally refusing "." groups, and lerValor
 * reads typed amounts into Currency with a fixed number of places. NumberLocaleTest puts back the
 * default locale after each of its tests, so a changed locale never reaches the cases that expect
 * the Brazilian form.
 */
#include "common/util/format.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

TEST(FormatFloat, MasksOfTheScreensInBrazilianFormat)
{
    struct Case {
        const char *mask;
        double value;
        const char *expected;
    };
    // Each mask uses "," for grouping and "." for the decimal point; the output always uses the
    // locale's separators, so "#,##0.00" writes "1.234,56".
    const Case cases[] = {
        {"#,##0.00", 1234.56, "1.234,56"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0.00", 0.5, "0,50"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 123.4, "123,40"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", 1e15, "1.000.000.000.000.000,00"},
        // Half away from zero on the 15-digit decimal form of the double.
        {"#,##0.00", 2.345, "2,35"},
        {"#,##0.00", 0.125, "0,13"},
        {"#,##0.00", 1.005, "1,01"},
        {"#,##0.00", -2.345, "-2,35"},
        {"#,##0.00", 999.995, "1.000,00"},
        {"#,##0.00", 0.1 + 0.2, "0,30"},
        // Rounds to zero: no sign.
        {"#,##0.00", -0.004, "0,00"},
        {"#,##0.00", -0.0, "0,00"},
        {"#,##0.00", -0.005, "-0,01"},
        {"#,##0.000", 1.5, "1,500"},
        {"#,##0.000", 0.0005, "0,001"},
        {"#,##0.0000", 1, "1,0000"},
        {"#,##0.0000", 12.34565, "12,3457"},
        {"#,##0", 1234567, "1.234.567"},
        {"#,##0", 999, "999"},
        {"#,##0", 0.5, "1"},
        {"#,##0", 0.49, "0"},
        {"#,##0", -1000, "-1.000"},
        {"0000", 7, "0007"},
        {"0000", 12345, "12345"},
        {"000", 3, "003"},
        {"000", -3, "-003"},
        {"0000000000000", 7891234567895, "7891234567895"},
        {"0000000000000", 123, "0000000000123"},
        {"0", 12.5, "13"},
        {"0", 0, "0"},
        {"##0.00", 1234.5, "1234,50"},
        {"###0.00", 1234567.125, "1234567,13"},
        {",0.00", 1234.5, "1.234,50"},
        // General pattern: optional decimals, literals, no integer digit.
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"},
        {"0.0#", 2.456, "2,46"},
        {".00", 0.5, ",50"},
        {"R$ #,##0.00", 1.5, "R$ 1,50"},
        {"0.000' kg'", 1.5, "1,500 kg"},
        {"\"#\"000", 7, "#007"},
        {"", 1.5, "1,5"},
        {"", 1234.0, "1234"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " " << c.value);
        EXPECT_EQ(FormatFloat(c.mask, c.value), QString::fromUtf8(c.expected));
    }
    // Non-finite doubles are written as fixed words, keeping the sign of infinity.
    EXPECT_EQ(FormatFloat(u"#,##0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatFloat(u"#,##0.00", -std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FormatFloat, CurrencyIsFormattedFromItsExactDecimals)
{
    struct Case {
        const char *mask;
        std::int64_t units;
        const char *expected;
    };
    // units are ten-thousandths, so 23450 is exactly 2.345 and the half goes away from zero to
    // "2,35"; -49 is -0.0049, under half a cent, so it shows unsigned "0,00".
    const Case cases[] = {
        {"#,##0.00", 23450, "2,35"},
        {"#,##0.00", -23450, "-2,35"},
        {"#,##0.00", 23449, "2,34"},
        {"#,##0.00", -49, "0,00"},
        {"#,##0.00", -50, "-0,01"},
        {"#,##0.0000", 1, "0,0001"},
        {"#,##0.000", 12345678, "1.234,568"},
        {"#,##0", 99999, "10"},
        {"0000", 70000, "0007"},
        {"#,##0.00", std::numeric_limits<std::int64_t>::min(), "-922.337.203.685.477,58"},
        {"#,##0.00", std::numeric_limits<std::int64_t>::max(), "922.337.203.685.477,58"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " " << c.units);
        EXPECT_EQ(FormatFloat(c.mask, Currency::fromUnits(c.units)),
                  QString::fromUtf8(c.expected));
    }
}

class NumberLocaleTest : public testing::Test {
protected:
    // setNumberLocale changes what the calls without a locale argument use in later tests, so each
    // test here restores the default.
    void TearDown() override { setNumberLocale(NumberLocale{}); }
};

TEST_F(NumberLocaleTest, SeparatorsComeFromTheShopLocale)
{
    // The default NumberLocale equals the one read from Brazilian Portuguese.
    EXPECT_EQ(NumberLocale::fromQLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)), NumberLocale{});
    const NumberLocale english = NumberLocale::fromQLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.decimalSeparator, ".");
    EXPECT_EQ(english.groupSeparator, ",");

    setNumberLocale(english);
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.56), "1,234.56");
    EXPECT_EQ(StrToFloat(u"1,234.56"), 1234.56);
    // With English separators the Brazilian form is refused, not read with swapped meanings.
    EXPECT_EQ(StrToFloat(u"1.234,56"), std::nullopt);
    // An explicit locale wins over the shop's.
    EXPECT_EQ(FormatFloat(u"#,##0.00", Currency::fromUnits(12345600), NumberLocale{}), "1.234,56");
}

TEST(StrToFloat, ReadsTypedAmounts)
{
    struct Case {
        const char *text;
        std::optional<double> expected;
    };
    // StrToFloat accepts a leading sign, a missing integer or fraction part, "." groups of exactly
    // three digits and an exponent; surrounding spaces are trimmed.
    const Case cases[] = {
        {"1.234,56", 1234.56},  {"1234,56", 1234.56},   {" 12,5 ", 12.5},
        {"-3", -3.0},           {"+3", 3.0},            {",5", 0.5},
        {"5,", 5.0},            {"0", 0.0},             {"1.234.567", 1234567.0},
        {"-1.000,5", -1000.5},  {"1,5E3", 1500.0},      {"25e-1", 2.5},
        {"", std::nullopt},     {"   ", std::nullopt},  {"abc", std::nullopt},
        {"-", std::nullopt},    {",", std::nullopt},    {"12abc", std::nullopt},
        // Groups must be whole: "1.5" is not 15.
        {"1.5", std::nullopt},  {"1234.567", std::nullopt}, {"1.23.456", std::nullopt},
        {".123", std::nullopt}, {"1..234", std::nullopt},   {"1.234.", std::nullopt},
        {"1,234,5", std::nullopt}, {"1 234", std::nullopt}, {"1e", std::nullopt},
        {"1e400", std::nullopt},   {"١٢", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToFloat(QString::fromUtf8(c.text)), c.expected);
    }
}

// Grouping::Reject refuses any "." at all; StrToFloatDef gives its second argument where
// StrToFloat would give nullopt.
TEST(StrToFloat, RejectModeReadsOnlyUngroupedNumbers)
{
    EXPECT_EQ(StrToFloat(u"1234,56", Grouping::Reject), 1234.56);
    EXPECT_EQ(StrToFloat(u"1.234,56", Grouping::Reject), std::nullopt);
    EXPECT_EQ(StrToFloat(u"1.234", Grouping::Reject), std::nullopt);
    EXPECT_EQ(StrToFloatDef(u"abc", 0), 0.0);
    EXPECT_EQ(StrToFloatDef(u"1.234", -1, Grouping::Reject), -1.0);
    EXPECT_EQ(StrToFloatDef(u"7,25", 0), 7.25);
}

TEST(StrToFloat, ReadsBackWhatTheMasksWrite)
{
    // Masked output read back must equal the original double, both grouped and, through "###0.00",
    // ungrouped in Reject mode.
    for (double v : {0.0, 0.01, 1234.56, -987654.32, 1e12 + 0.25}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(StrToFloat(FormatFloat(u"#,##0.00", v)), v);
        EXPECT_EQ(StrToFloat(FormatFloat(u"###0.00", v), Grouping::Reject), v);
    }
}

// The one reader of typed amounts: every field of both programs accepts and refuses the same
// forms, with as many decimals as the field holds.
TEST(LerValor, AcceptsTheShopsFormsOnly)
{
    struct Case {
        const char *text;
        int places;
        const char *expected;   // nullptr: refused
    };
    // places is the most decimals accepted: "1,2345" needs 4, and "1,234" with 2 is refused rather
    // than rounded; "0,750" fits 3.
    const Case cases[] = {
        {"1.234,50", 2, "1234.5"},   {"1234,50", 2, "1234.5"},    {" 12,5 ", 2, "12.5"},
        {"10", 2, "10"},             {"0,5", 2, "0.5"},           {",5", 2, "0.5"},
        {"0", 2, "0"},               {"-5", 2, "-5"},             {"1.234.567,89", 2, "1234567.89"},
        {"9.999.999.999,99", 2, "9999999999.99"},                 {"1,2345", 4, "1.2345"},
        {"0,750", 3, "0.75"},        {"1.234", 2, "1234"},
        // "." only as a thousands separator in whole groups.
        {"1.50", 2, nullptr},        {"1.5", 2, nullptr},         {"1.5", 4, nullptr},
        {"12,3,4", 2, nullptr},      {"1,234", 2, nullptr},       {"1,23456", 4, nullptr},
        {"1.23.456", 2, nullptr},    {".123", 2, nullptr},        {"1..234", 2, nullptr},
        {"1.234.", 2, nullptr},      {"1e3", 2, nullptr},         {"1,5E3", 2, nullptr},
        {"", 2, nullptr},            {"   ", 2, nullptr},          {"-", 2, nullptr},
        {",", 2, nullptr},           {"+5", 2, nullptr},          {"R$ 10", 2, nullptr},
        {"10 00", 2, nullptr},       {"abc", 2, nullptr},         {"'; drop table mv; --", 2, nullptr},
        // Beyond what numeric(14, 4) holds.
        {"10000000000", 2, nullptr}, {"99999999999999999999999", 2, nullptr},
        {"-10.000.000.000", 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " /" + std::to_string(c.places));
        const auto v = lerValor(QString::fromUtf8(c.text), c.places);
        if (c.expected)
            EXPECT_EQ(v, Currency::parse(QString::fromLatin1(c.expected)));
        else
            EXPECT_EQ(v, std::nullopt);
    }
    // Three hundred digits are refused; the call with no count uses the default number of places.
    EXPECT_EQ(lerValor(QString(300, u'9')), std::nullopt);
    // Reads back what the money mask writes.
    for (const char *v : {"0.01", "1234.56", "9999999999.99"})
        EXPECT_EQ(lerValor(FormatFloat(u"#,##0.00", *Currency::parse(v))), Currency::parse(v));
}

} // namespace
} // namespace corvane
