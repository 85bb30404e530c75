// Access keys against published keys and vectors computed apart from this code.

#include "platform/nfce/accesskey.h"

#include <gtest/gtest.h>

using namespace corvane::nfce;

namespace {

// Fields whose key is the third published key above, ending in check digit 5. The tests below copy
// them and change one field at a time.
KeyFields example()
{
    // CNPJ 11222333000181, SP, May 2024, series 1, number 1234, normal emission, cNF 87654321.
    KeyFields f;
    f.cUF = 35;
    f.year = 2024;
    f.month = 5;
    f.cnpj = QStringLiteral("11222333000181");
    f.series = 1;
    f.number = 1234;
    f.emissionType = 1;
    f.code = 87654321;
    return f;
}

TEST(AccessKey, CheckDigitOfPublishedKeys)
{
    // Each key has 44 characters. The first 43 go to checkDigit, and the last one is the digit it
    // must return.
    for (const char *key : {"33150308370779000149550010001100931002410775", "53180526893330000147550010000220571972178839",
                            "35240511222333000181650010000012341876543215"}) {
        SCOPED_TRACE(key);
        const QString k = QString::fromLatin1(key);
        EXPECT_EQ(checkDigit(QStringView(k).left(43)), k.right(1).toInt());
    }
    EXPECT_EQ(checkDigit(u"352405112223330001816500100000123418765432"), std::nullopt);    // 42 characters
    EXPECT_EQ(checkDigit(u"3524051122233300018165001000001234187654a21"), std::nullopt);   // lower case
}

TEST(AccessKey, BuiltFromTheDocumentsFields)
{
    EXPECT_EQ(accessKey(example()), QStringLiteral("35240511222333000181650010000012341876543215"));

    // Remainders 0 and 1 both give 0; offline contingency changes the key; an alphanumeric CNPJ
    // weighs its letters by their code less 48.
    KeyFields f = example();
    f.number = 4;
    // The number is zero-padded to nine digits, so 4 becomes 000000004 and only that slot of the
    // key differs from the example's.
    EXPECT_EQ(accessKey(f), QStringLiteral("35240511222333000181650010000000041876543210"));
    f.number = 8;
    EXPECT_EQ(accessKey(f), QStringLiteral("35240511222333000181650010000000081876543210"));
    KeyFields alnum = example();
    alnum.year = 2025;
    alnum.month = 1;
    alnum.cnpj = QStringLiteral("12ABC34501DE35");
    alnum.number = 1;
    alnum.emissionType = 9;
    alnum.code = 42;
    // Fields are padded to their widths: code 42 becomes 00000042 and number 1 becomes 000000001.
    // Emission type 9 sits just before the code.
    EXPECT_EQ(accessKey(alnum), QStringLiteral("35250112ABC34501DE35650010000000019000000426"));
}

TEST(AccessKey, FieldsThatDoNotFitGiveNoKey)
{
    // Each row breaks exactly one field of example(), so a key still being built would point at
    // the check for that field.
    const struct {
        const char *what;
        void (*change)(KeyFields &);
    } cases[] = {
        {"state", [](KeyFields &f) { f.cUF = 5; }},
        {"month", [](KeyFields &f) { f.month = 13; }},
        {"year", [](KeyFields &f) { f.year = 1999; }},
        {"short CNPJ", [](KeyFields &f) { f.cnpj = QStringLiteral("1122233300018"); }},
        {"letter in the CNPJ's check digits", [](KeyFields &f) { f.cnpj = QStringLiteral("112223330001A1"); }},
        {"series", [](KeyFields &f) { f.series = 1000; }},
        {"number 0", [](KeyFields &f) { f.number = 0; }},
        {"number of 10 digits", [](KeyFields &f) { f.number = 1000000000; }},
        {"emission type", [](KeyFields &f) { f.emissionType = 0; }},
        {"code of 9 digits", [](KeyFields &f) { f.code = 100000000; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KeyFields f = example();
        c.change(f);
        // A field out of range gives std::nullopt rather than a key with the field cut or padded.
        EXPECT_EQ(accessKey(f), std::nullopt);
    }
}

TEST(AccessKey, CodesTheAuthorityRefuses)
{
    // Number 1 is passed so that being equal to the number plays no part in why these codes are
    // refused.
    for (const int code : {0, 11111111, 99999999, 12345678, 23456789, 34567890, 45678901, 56789012, 67890123,
                           78901234, 89012345, 90123456, 1234567})
        EXPECT_TRUE(refusedCode(code, 1)) << code;
    EXPECT_TRUE(refusedCode(1234, 1234));   // equal to the number
    // Codes one digit away from a refused run or repeat, and a descending run, are accepted
    // against number 1234.
    for (const int code : {87654321, 1, 12345679, 11111112, 98765432})
        EXPECT_FALSE(refusedCode(code, 1234)) << code;
}

} // namespace
