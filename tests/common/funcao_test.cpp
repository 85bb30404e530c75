#include "common/util/funcao.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct RoundCase {
    double valor;
    int casas;
    const char16_t *tipo;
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
        {-1.999, 2, u"T", -1.99},  {1.999, 2, u"X", 2.00},   // any tipo but "T" rounds
        {1.999, 2, u"t", 2.00},
        // The double is brought to 4 decimals first: 2.34999 arrives as 2.3500.
        {2.34999, 2, u"T", 2.35},  {1.23456, 4, u"T", 1.2346},
        {1.5, 4, u"T", 1.5},       {1.5, 6, u"R", 1.5},
        {1250, -2, u"R", 1200},    {1350, -2, u"R", 1400},  {1399, -2, u"T", 1300},
        {123.45, -30, u"R", 0},
    };
    for (const RoundCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.valor << " casas " << c.casas << " tipo "
                                        << QString::fromUtf16(c.tipo).toStdString());
        EXPECT_EQ(Arredondar(c.valor, c.casas, QStringView(c.tipo)), c.expected);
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

} // namespace
} // namespace corvane
