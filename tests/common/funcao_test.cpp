#include "common/util/funcao.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct RoundCase {
    double value;
    int places;
    const char16_t *mode;
    double expected;
};

TEST(Arredondar, RoundsHalfToEvenOrTruncatesOnTheFixedPointValue)
{
    const RoundCase cases[] = {
        {0.125, 2, u"R", 0.12},    {0.135, 2, u"R", 0.14},
        {2.345, 2, u"R", 2.34},    {2.355, 2, u"R", 2.36},
        {-2.345, 2, u"R", -2.34},  {-2.355, 2, u"R", -2.36},
        {-0.125, 2, u"R", -0.12},  {2.3451, 2, u"R", 2.35},
        {234.5, 0, u"R", 234},     {235.5, 0, u"R", 236},
        {-0.5, 0, u"R", 0},        {0.5, 0, u"T", 0},
        {2.349, 2, u"T", 2.34},    {1.999, 2, u"T", 1.99},
        {-1.999, 2, u"T", -1.99},  {1.999, 2, u"X", 2.00},   // any mode but "T" rounds
        {1.999, 2, u"t", 2.00},
        // The double is brought to 4 decimals first: 2.34999 arrives as 2.3500.
        {2.34999, 2, u"T", 2.35},  {1.23456, 4, u"T", 1.2346},
        {1.5, 4, u"T", 1.5},       {1.5, 6, u"R", 1.5},
        {1250, -2, u"R", 1200},    {1350, -2, u"R", 1400},  {1399, -2, u"T", 1300},
        {123.45, -30, u"R", 0},
    };
    for (const RoundCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " places " << c.places << " mode "
                                        << QString::fromUtf16(c.mode).toStdString());
        EXPECT_EQ(Arredondar(c.value, c.places, QStringView(c.mode)), c.expected);
    }
}

TEST(Arredondar, FixedPointOverloadsAreExact)
{
    const Currency v = Currency::fromUnits(23450);   // 2.345
    EXPECT_EQ(Arredondar(v, 2, "R"), 2.34);
    EXPECT_EQ(ArredondarMoeda(v, 2, "R"), Currency::fromUnits(23400));
    EXPECT_EQ(ArredondarMoeda(Currency::fromUnits(-19990), 2, "T"), Currency::fromUnits(-19900));
    EXPECT_EQ(ArredondarMoeda(Currency::fromUnits(12345), 4, "T"), Currency::fromUnits(12345));
    // Large amounts keep every digit.
    EXPECT_EQ(Arredondar(Currency::fromUnits(99'999'999'999'985), 3, "R"), 9'999'999'999.998);
}

TEST(Pad, PadsToWidthAndNeverCuts)
{
    EXPECT_EQ(LPad("12345", 3, u'0'), "12345");
    EXPECT_EQ(LPad("7", 3, u'0'), "007");
    EXPECT_EQ(LPad("", 2, u' '), "  ");
    EXPECT_EQ(LPad("abc", 3, u'0'), "abc");
    EXPECT_EQ(RPad("AB", 4, u' '), "AB  ");
    EXPECT_EQ(RPad("ABCDE", 4, u' '), "ABCDE");
    EXPECT_EQ(RPad("x", -1, u' '), "x");
}

TEST(ValidarCNPJCPF, ReturnsTheNumberOnlyWhenCheckDigitsMatch)
{
    struct Case {
        const char *nr;
        bool valid;
    };
    const Case cases[] = {
        {"52998224725", true},     {"11144477735", true},    {"12345678909", true},
        {"00000000000", true},     // equal digits pass when the check digits match
        {"52998224724", false},    {"52998224715", false},   {"11111111112", false},
        {"11222333000181", true},  {"04597059000160", true}, {"00000000000191", true},
        {"11222333000180", false}, {"11222333000191", false},
        {"", true},                // empty in, empty out: "valid" to a caller comparing
        {"529982247250", false},   {"5299822472", false},    {"1122233300018", false},
        {"529.982.247-25", false}, {"11.222.333/0001-81", false},
        {"5299822472a", false},    {"a2998224725", false},   {"1122233300018x", false},
        {" 5299822472", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nr);
        const QString nr = QString::fromLatin1(c.nr);
        EXPECT_EQ(ValidarCNPJCPF(nr), c.valid ? nr : QString());
    }
    EXPECT_EQ(ValidarCNPJCPF("52998224725", true), "52998224725");   // formata is ignored
    // Non-ASCII digits are not digits of a document number.
    EXPECT_EQ(ValidarCNPJCPF(QStringLiteral("٥٢٩٩٨٢٢٤٧٢٥")), QString());
}

TEST(RetirarPonto, RemovesEveryDot)
{
    EXPECT_EQ(RetirarPonto("1.234.567,89"), "1234567,89");
    EXPECT_EQ(RetirarPonto("..."), "");
    EXPECT_EQ(RetirarPonto("abc"), "abc");
}

// A line's amount is its quantity times its price, rounded once, to the cent, halves away from
// zero (as round(numeric, 2)); and the price that makes a given amount exactly.
TEST(ValorLinha, OneRoundingToTheCent)
{
    const auto c = [](const char *s) { return *Currency::parse(QString::fromLatin1(s)); };
    struct Case {
        const char *qt, *price, *amount;
    };
    for (const Case &k : {Case{"0.75", "49.9", "37.43"}, Case{"0.5", "2.99", "1.5"}, Case{"1.25", "49.9", "62.38"},
                          Case{"3", "3.16", "9.48"}, Case{"0.0099", "0.5", "0"}, Case{"0.099", "0.05", "0"},
                          Case{"0.1", "0.05", "0.01"}, Case{"99999999", "27.9", "2789999972.1"},
                          Case{"-0.5", "2.99", "-1.5"}}) {
        SCOPED_TRACE(std::string(k.qt) + " x " + k.price);
        EXPECT_EQ(valorLinha(c(k.qt), c(k.price)), c(k.amount));
    }
    // 0.00495 is below half a cent: one rounding from the exact product, never 0.0050 -> 0.01.
    EXPECT_EQ(valorLinha(c("0.0099"), c("0.5")), c("0"));
    EXPECT_EQ(centavos(c("27.905")), c("27.91"));
    EXPECT_EQ(centavos(c("-0.005")), c("-0.01"));
    EXPECT_EQ(centavos(c("0.0049")), c("0"));

    EXPECT_EQ(precoParaValor(c("3"), c("9.5")), c("3.1667"));
    EXPECT_EQ(precoParaValor(c("1.3165"), c("250.01")), c("189.9051"));   // nearest 250,01 / 1,3165
    EXPECT_EQ(precoParaValor(c("0.001"), c("0.01")), c("10"));
    EXPECT_EQ(precoParaValor(c("7"), c("0")), c("0"));
    // Past 100 units one step of price moves the amount by more than a cent.
    EXPECT_EQ(precoParaValor(c("250"), c("2.51")), std::nullopt);
    EXPECT_EQ(precoParaValor(c("0"), c("1")), std::nullopt);
    for (int u = 1; u < 20000; u += 37) {
        const Currency qt = Currency::fromUnits(u), target = Currency::fromUnits(u * 731 % 1000000 * 100);
        const auto p = precoParaValor(qt, target);
        ASSERT_TRUE(p) << u;
        EXPECT_EQ(valorLinha(qt, *p), target) << u;
    }
}

} // namespace
} // namespace corvane
