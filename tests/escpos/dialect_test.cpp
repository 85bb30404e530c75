/*
 * Checks the byte-level pieces of printer output: text encoding into the supported code pages, the
 * mapping from stored model numbers to Model, and what each Dialect from makeDialect emits for
 * initialisation, alignment, styles, cuts, drawer pulses and QR symbols. Each command under test
 * is a small lambda over a Dialect, so one table can run the same operation against every model.
 * Expected bytes are written as spaced hex and compared through dump, so a failure shows both
 * sides as byte lists. Status tests run the other way, feeding reply bytes to parseStatus and
 * checking the flags it sets.
 */
#include "support/bytes.h"
#include "platform/escpos/codepage.h"
#include "platform/escpos/dialect.h"
#include "platform/escpos/qr.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::escpos {
namespace {

using corvane::test::dump;
using corvane::test::hex;

TEST(CodePage, PortugueseLettersInEachTable)
{
    // Ç and É land on 0x80 and 0x90 in every DOS table here while Ã, Í, Ó and Ú move in CP860; the
    // Latin1 bytes equal the Unicode code points, such as 0xC7 for Ç.
    const QString capitals = QStringLiteral("ÇÃÉÍÓÚ");
    EXPECT_EQ(dump(encodeText(capitals, CodePage::CP850)), "80 c7 90 d6 e0 e9");
    EXPECT_EQ(dump(encodeText(capitals, CodePage::CP858)), "80 c7 90 d6 e0 e9");
    EXPECT_EQ(dump(encodeText(capitals, CodePage::CP860)), "80 8e 90 8b 9f 96");
    EXPECT_EQ(dump(encodeText(capitals, CodePage::Latin1)), "c7 c3 c9 cd d3 da");

    // The blank and º ª § ° are mixed in so the round trip covers non-letters too; a '?' in the
    // bytes would mean a character had no slot in the table.
    const QString all = QStringLiteral("ÇÃÉÍÓÚÂÊÔÕÀçãéíóúâêôõàü ºª §°");
    for (CodePage pc : {CodePage::CP850, CodePage::CP858, CodePage::Latin1}) {
        const QByteArray b = encodeText(all, pc);
        EXPECT_FALSE(b.contains('?')) << dump(b);
        EXPECT_EQ(decodeText(b, pc), all);
    }
    // CP860 has no º ª § °... only the letters must round-trip there.
    const QString letters = QStringLiteral("ÇÃÉÍÓÚÂÊÔÕÀçãéíóúâêôõàü");
    EXPECT_EQ(decodeText(encodeText(letters, CodePage::CP860), CodePage::CP860), letters);
}

TEST(CodePage, WhatCannotPrintBecomesQuestionMarkOrBlank)
{
    struct Case {
        QString text;
        CodePage pc;
        const char *expected;
    };
    // Each row pins one fallback rule: a character missing from the table, a surrogate pair, a
    // control character, a combining accent; the tab row shows that not every unprintable
    // character becomes '?'.
    const Case cases[] = {
        {QStringLiteral("€1"), CodePage::CP850, "3f 31"},
        {QStringLiteral("€1"), CodePage::CP858, "d5 31"},
        {QStringLiteral("a→b"), CodePage::CP850, "61 3f 62"},
        {QStringLiteral("😀!"), CodePage::CP850, "3f 21"},            // one '?' per character
        {QStringLiteral("a\x1b@b"), CodePage::CP850, "61 3f 40 62"}, // no command from text
        {QStringLiteral("a\tb"), CodePage::CP850, "61 20 62"},
        {QStringLiteral("e\u0301"), CodePage::CP850, "82"}, // decomposed é
        {QStringLiteral("ı"), CodePage::CP858, "3f"},       // CP850's 0xD5 is the euro here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dump(encodeText(c.text, c.pc)), dump(hex(c.expected)));
    }
}

TEST(Model, NumbersOutsideTheListAreEpson)
{
    EXPECT_EQ(modelFromNumber(0), Model::Text);
    EXPECT_EQ(modelFromNumber(2), Model::EscBematech);
    EXPECT_EQ(modelFromNumber(12), Model::External);
    // 13 and -1 fall outside the list and map to EscPosEpson instead of failing.
    EXPECT_EQ(modelFromNumber(13), Model::EscPosEpson);
    EXPECT_EQ(modelFromNumber(-1), Model::EscPosEpson);
}

using Command = std::function<QByteArray(const Dialect &)>;

struct Row {
    Model model;
    const char *operation;
    Command command;
    const char *expected;
};

const Command init850 = [](const Dialect &d) { return d.initialize(CodePage::CP850); };
const Command init860 = [](const Dialect &d) { return d.initialize(CodePage::CP860); };
const Command center = [](const Dialect &d) { return d.align(Alignment::Center); };
const Command right = [](const Dialect &d) { return d.align(Alignment::Right); };
// The on and off halves are joined by '|' (0x7c) so each stays visible in the expected bytes; when
// both are empty only 7c remains.
const Command bold = [](const Dialect &d) {
    Style n;
    n.bold = true;
    return d.changeStyle({}, n) + "|" + d.changeStyle(n, {});
};
// Covers adding one attribute, adding a second, and dropping two at once; the Bematech and Daruma
// rows show the both-to-none step as two commands.
const Command sizes = [](const Dialect &d) {
    Style wide, tall, both, condensed;
    wide.doubleWidth = true;
    tall.doubleHeight = true;
    both.doubleWidth = both.doubleHeight = true;
    condensed.condensed = true;
    return d.changeStyle({}, wide) + "|" + d.changeStyle(wide, both) + "|" + d.changeStyle(both, {}) + "|" +
           d.changeStyle({}, condensed) + "|" + d.changeStyle(condensed, {}) + "|" + d.changeStyle({}, tall);
};
const Command cuts = [](const Dialect &d) { return d.cut(false) + "|" + d.cut(true); };
const Command drawers = [](const Dialect &d) { return d.openDrawer(1) + "|" + d.openDrawer(2); };
// Going by the row labels, the QrSettings fields are model, module size and error level, so
// qrTuned asks for model 1, module 9, level H; 576 is the width in dots handed to qrCode.
const Command qrAB = [](const Dialect &d) { return d.qrCode("AB", QrSettings{2, 4, 0}, 576); };
const Command qrTuned = [](const Dialect &d) { return d.qrCode("AB", QrSettings{1, 9, 3}, 576); };

TEST(Dialect, CommandBytesPerModel)
{
    // In the Text rows, "" means the lone call returned nothing and "7c" means both calls around
    // the separator did; Daruma's init 860 row expects the CP850 bytes, and Star's tuned QR row
    // expects module 9 capped at 8.
    const Row rows[] = {
        {Model::Text, "init", init850, ""},
        {Model::Text, "align", center, ""},
        {Model::Text, "bold", bold, "7c"},
        {Model::Text, "cut", cuts, "7c"},
        {Model::Text, "drawer", drawers, "7c"},
        {Model::Text, "qr", qrAB, ""},

        {Model::EscPosEpson, "init", init850, "1b40 1b7402"},
        {Model::EscPosEpson, "init 860", init860, "1b40 1b7403"},
        {Model::EscPosEpson, "align", center, "1b6101"},
        {Model::EscPosEpson, "align right", right, "1b6102"},
        {Model::EscPosEpson, "bold", bold, "1b4501 7c 1b4500"},
        {Model::EscPosEpson, "sizes", sizes, "1d2110 7c 1d2111 7c 1d2100 7c 1b4d01 7c 1b4d00 7c 1d2101"},
        {Model::EscPosEpson, "cut", cuts, "1d5600 7c 1d5601"},
        {Model::EscPosEpson, "drawer", drawers, "1b70003c78 7c 1b70013c78"},
        {Model::EscPosEpson, "qr", qrAB,
         "1d286b0400314132 00  1d286b0300314304  1d286b0300314530  1d286b0500315030 4142  1d286b0300315130"},
        {Model::EscPosEpson, "qr model 1, module 9, level H", qrTuned,
         "1d286b0400314131 00  1d286b0300314309  1d286b0300314533  1d286b0500315030 4142  1d286b0300315130"},

        {Model::EscBematech, "init", init850, "1df92000 1b40 1b7402"},
        {Model::EscBematech, "init 860", init860, "1df92000 1b40 1b7404"},
        {Model::EscBematech, "align", center, "1b6101"},
        {Model::EscBematech, "bold", bold, "1b45 7c 1b46"},
        {Model::EscBematech, "sizes", sizes, "1b5701 7c 1b6401 7c 1b5700 1b6400 7c 0f 7c 12 7c 1b6401"},
        {Model::EscBematech, "cut", cuts, "1b69 7c 1b6d"},
        {Model::EscBematech, "drawer", drawers, "1b76c8 7c 1b80c8"},
        {Model::EscBematech, "qr", qrAB, "1d6b51 00 08 00 01 0200 4142"},
        {Model::EscBematech, "qr module 9, level H", qrTuned, "1d6b51 03 12 00 01 0200 4142"},

        {Model::EscDaruma, "init", init850, "1b40 1b7401"},
        {Model::EscDaruma, "init 860 (not offered)", init860, "1b40 1b7401"},
        {Model::EscDaruma, "align", center, "1b6a01"},
        {Model::EscDaruma, "bold", bold, "1b45 7c 1b46"},
        {Model::EscDaruma, "sizes", sizes, "1b5701 7c 1b7701 7c 1b5700 1b7700 7c 0f 7c 12 7c 1b7701"},
        {Model::EscDaruma, "cut", cuts, "1b6d 7c 1b6d"},
        {Model::EscDaruma, "drawer", drawers, "1b70 7c 1b70"},
        {Model::EscDaruma, "qr", qrAB, "1b81 0400 04 4d 4142"},
        {Model::EscDaruma, "qr module 9, level H", qrTuned, "1b81 0400 07 48 4142"},

        {Model::EscPosStar, "init", init850, "1b40 1b1d7404"},
        {Model::EscPosStar, "init 860", init860, "1b40 1b1d7406"},
        {Model::EscPosStar, "align", center, "1b1d6101"},
        {Model::EscPosStar, "bold", bold, "1b45 7c 1b46"},
        {Model::EscPosStar, "sizes", sizes, "1b5701 7c 1b6801 7c 1b5700 1b6800 7c 1b1e4601 7c 1b1e4600 7c 1b6801"},
        {Model::EscPosStar, "cut", cuts, "1b6400 7c 1b6401"},
        {Model::EscPosStar, "drawer", drawers, "07 7c 1a"},
        {Model::EscPosStar, "qr", qrAB, "1b1d79533002 1b1d79533100 1b1d79533204 1b1d7944310002004142 1b1d7950"},
        {Model::EscPosStar, "qr model 1, module 9 (max 8), level H", qrTuned,
         "1b1d79533001 1b1d79533103 1b1d79533208 1b1d7944310002004142 1b1d7950"},
    };
    for (const Row &l : rows) {
        SCOPED_TRACE(std::to_string(int(l.model)) + " " + l.operation);
        EXPECT_EQ(dump(l.command(*makeDialect(l.model))), dump(hex(l.expected)));
    }
}

TEST(Dialect, EpsonCompatibleModelsSendEpsonBytes)
{
    const auto epson = makeDialect(Model::EscPosEpson);
    const Command commands[] = {init850, init860, center, bold, sizes, cuts, drawers};
    for (Model m : {Model::EscVox, Model::EscDiebold, Model::EscEpsonP2, Model::CustomPos, Model::EscZJiang,
                    Model::EscGPrinter, Model::EscDatecs, Model::External}) {
        SCOPED_TRACE(int(m));
        const auto d = makeDialect(m);
        EXPECT_EQ(d->family(), Family::Epson);
        for (const Command &c : commands) {
            EXPECT_EQ(dump(c(*d)), dump(c(*epson)));
        }
        // ZJiang is left out of the QR comparison because its QR goes out as a raster, checked in
        // ZJiangRasterHoldsTheSymbol.
        if (m != Model::EscZJiang) {
            EXPECT_EQ(dump(qrAB(*d)), dump(qrAB(*epson)));
        }
    }
}

TEST(Dialect, EpsonQrLengthCarriesIntoTheHighByte)
{
    const auto d = makeDialect(Model::EscPosEpson);
    struct Case {
        int length;
        const char *pLpH;
    };
    // pL pH count the three bytes 31 50 30 plus the data, little-endian, as qrAB shows with 05 00
    // for two bytes: 252 gives 255 = ff 00, 253 gives 256 = 00 01, 300 gives 303 = 0x12f = 2f 01.
    for (const Case c : {Case{252, "ff00"}, Case{253, "0001"}, Case{300, "2f01"}}) {
        const QByteArray b = d->qrCode(QByteArray(c.length, 'x'), {}, 576);
        // The two bytes just before 31 50 30 are pL and pH, so the match must sit past index 2.
        const qsizetype store = b.indexOf(hex("315030"));
        ASSERT_GT(store, 2);
        EXPECT_EQ(dump(b.mid(store - 2, 2)), dump(hex(c.pLpH))) << c.length;
    }
}

// ZJiang gets the symbol as a GS v 0 raster: 2 modules of quiet zone, moduleWidth dots per
// module, MSB leftmost; the module shrinks to fit the paper.
TEST(Dialect, ZJiangRasterHoldsTheSymbol)
{
    const QByteArray data = "https://exemplo.com.br/qr?p=1";
    const QrMatrix m = encodeQr(data, 0);
    ASSERT_FALSE(m.isEmpty());
    struct Case {
        int module;
        int widthDots;
        int expectedModule;
    };
    // The third case allows only 100 dots of width, so a module of 8 cannot fit and the dialect is
    // expected to shrink it to 3.
    for (const Case c : {Case{4, 576, 4}, Case{8, 576, 8}, Case{8, 100, 3}}) {
        SCOPED_TRACE(c.module);
        const QByteArray b = makeDialect(Model::EscZJiang)->qrCode(data, QrSettings{2, c.module, 0}, c.widthDots);
        ASSERT_TRUE(b.startsWith(hex("1d763000")));
        // Two quiet modules on each side add 4 to the matrix side before scaling by the module
        // width.
        const int side = (m.side + 4) * c.expectedModule;
        // Rows are padded to whole bytes: a side of 100 dots would need (100 + 7) / 8 = 13 bytes.
        const int rowBytes = (side + 7) / 8;
        // After the four header bytes 1d 76 30 00, bytes 4-5 hold the row width in bytes and 6-7
        // the height in dots, both little-endian.
        ASSERT_EQ(uchar(b[4]) | uchar(b[5]) << 8, rowBytes);
        ASSERT_EQ(uchar(b[6]) | uchar(b[7]) << 8, side);
        ASSERT_EQ(b.size(), 8 + rowBytes * side);
        auto dot = [&](int x, int y) { return (uchar(b[8 + y * rowBytes + x / 8]) & (0x80 >> (x % 8))) != 0; };
        for (int y = 0; y < m.side; ++y) {
            for (int x = 0; x < m.side; ++x) {
                // Samples each module's centre past the quiet zone: x = 0 with module 4 gives (0 +
                // 2) * 4 + 4 / 2 = 10.
                const int px = (x + 2) * c.expectedModule + c.expectedModule / 2;
                const int py = (y + 2) * c.expectedModule + c.expectedModule / 2;
                ASSERT_EQ(dot(px, py), m.dark(x, y)) << x << "," << y;
            }
        }
        EXPECT_FALSE(dot(0, 0)); // quiet zone
    }
}

TEST(Dialect, StatusReplies)
{
    struct Case {
        Model model;
        QList<QByteArray> replies;
        bool inverted;
        PrinterStatus expected;
    };
    // Brace initialisation leaves known false, the result expected for replies the dialect cannot
    // read.
    const PrinterStatus unknown{};
    auto s = [](bool drawer, bool paperOut, bool paperLow, bool offline) {
        return PrinterStatus{true, drawer, paperOut, paperLow, offline};
    };
    // In the Epson rows the inverted flag flips how the first reply's drawer state reads (16 reads
    // open, then closed), a first reply of 00 makes the whole status unknown, and with no second
    // reply the paper flags stay false.
    const Case cases[] = {
        {Model::EscPosEpson, {hex("12"), hex("12")}, false, s(false, false, false, false)},
        {Model::EscPosEpson, {hex("16"), hex("12")}, false, s(true, false, false, false)},
        {Model::EscPosEpson, {hex("16"), hex("12")}, true, s(false, false, false, false)},
        {Model::EscPosEpson, {hex("12"), hex("12")}, true, s(true, false, false, false)},
        {Model::EscPosEpson, {hex("1a"), hex("1e")}, false, s(false, false, true, true)},
        {Model::EscPosEpson, {hex("1e"), hex("7e")}, false, s(true, true, true, true)},
        {Model::EscPosEpson, {hex("16")}, false, s(true, false, false, false)}, // paper query unanswered
        {Model::EscPosEpson, {hex("00"), hex("12")}, false, unknown},           // not a DLE EOT reply
        {Model::EscPosEpson, {}, false, unknown},
        {Model::EscBematech, {hex("01")}, false, s(false, false, false, false)},
        {Model::EscBematech, {hex("05")}, false, s(true, false, false, false)},
        {Model::EscBematech, {hex("13")}, false, s(false, true, true, false)},
        {Model::EscBematech, {hex("00")}, false, s(false, false, false, true)},
        {Model::EscBematech, {hex("81")}, false, unknown},
        {Model::EscDaruma, {hex("12")}, false, unknown},
        {Model::EscPosStar, {hex("12")}, false, unknown},
    };
    for (const Case &c : cases) {
        // value(0) gives an empty array for the row with no replies, so building the trace cannot
        // go out of range.
        SCOPED_TRACE(std::to_string(int(c.model)) + " " + c.replies.value(0).toHex().toStdString());
        const PrinterStatus r = makeDialect(c.model)->parseStatus(c.replies, c.inverted);
        EXPECT_EQ(r.known, c.expected.known);
        EXPECT_EQ(r.drawerOpen, c.expected.drawerOpen);
        EXPECT_EQ(r.noPaper, c.expected.noPaper);
        EXPECT_EQ(r.lowPaper, c.expected.lowPaper);
        EXPECT_EQ(r.offline, c.expected.offline);
    }
    // Epson sends two queries, which is why its rows carry replies in pairs; Bematech sends one
    // and Daruma none.
    EXPECT_EQ(makeDialect(Model::EscPosEpson)->statusRequests(), (QList<QByteArray>{hex("100401"), hex("100404")}));
    EXPECT_EQ(makeDialect(Model::EscBematech)->statusRequests(), QList<QByteArray>{hex("1b620105")});
    EXPECT_TRUE(makeDialect(Model::EscDaruma)->statusRequests().isEmpty());
}

} // namespace
} // namespace corvane::escpos
