/*
 * Feeds hand-built byte streams to decode and compares the transcript from documentText with
 * expected strings, where bracketed markers stand for styles, cuts and drawer pulses. One test
 * covers command forms that other senders use, including streams given no family, where decode has
 * to work out the dialect from the bytes alone. The other checks that text moves on to a new line
 * once a line's cells are used up, for several fonts and paper widths.
 */
#include "support/bytes.h"
#include "platform/escpos/decoder.h"
#include "platform/escpos/render.h"

#include <gtest/gtest.h>

namespace corvane::escpos {
namespace {

using corvane::test::dump;
using corvane::test::hex;

// Streams from other programs use commands this layer does not send; they still read right.
TEST(Decoder, CommandsFromOtherSources)
{
    struct Case {
        const char *name;
        // An empty optional asks decode to detect the dialect from the stream itself, as in the
        // rows labelled auto:.
        std::optional<Family> family;
        QByteArray bytes;
        const char *text;
    };
    const Case cases[] = {
        {"ESC ! bits", Family::Epson, hex("1b2138") + "a" + hex("1b2100") + "b\n", "[NEA]a[/NEA]b\n"},
        {"ESC d feeds", Family::Epson, "a" + hex("1b6402"), "a\n\n"},
        {"GS V 66 n", Family::Epson, hex("1d564203 1d564100"), "[CORTE PARCIAL]\n[CORTE TOTAL]\n"},
        {"ESC i / ESC m", Family::Epson, hex("1b69 1b6d"), "[CORTE TOTAL]\n[CORTE PARCIAL]\n"},
        {"DLE DC4 pulse", Family::Epson, hex("1014010101 1014010001"), "[GAVETA 2]\n[GAVETA 1]\n"},
        {"ESC p with ASCII m", Family::Epson, hex("1b70313232"), "[GAVETA 2]\n"},
        {"status requests print nothing", Family::Epson, hex("100401 100404") + "x\n", "x\n"},
        {"unknown commands are skipped", Family::Epson, hex("1b2d01 1d4200 1b3318") + "x\n", "x\n"},
        {"barcode skipped", Family::Epson, hex("1d6b43 0d") + "7891234567895" + "x\n", "x\n"},
        {"truncated command at the end", Family::Epson, "x\n" + hex("1d286b0500"), "x\n"},
        {"text without a final LF", Family::Epson, "abc", "abc\n"},
        {"CR ignored", Family::Epson, "a\r\nb\r\n", "a\nb\n"},
        {"ESC t 19 is CP858", Family::Epson, hex("1b7413 d5") + "\n", "€\n"},
        {"Bematech switched to ESC/POS", Family::Bematech, hex("1b45") + "a" + hex("1df92001 1b4501") + "b\n",
         "[N]a[/N]\n[N]b[/N]\n"},
        {"auto: Bematech announces itself", std::nullopt, hex("1df92000 1b40 1b45") + "a\n" + hex("1b76c8"),
         "[N]a[/N]\n[GAVETA 1]\n"},
        {"auto: Star", std::nullopt, hex("1b40 1b1d7404 1b1d6102") + "a\n" + hex("1b6401 07"),
         "                                               a\n[CORTE PARCIAL]\n[GAVETA 1]\n"},
        {"auto: Daruma", std::nullopt, hex("1b40 1b7401 1b6a01") + "ab\n" + hex("1b6d 1b70"),
         "                       ab\n[CORTE TOTAL]\n[GAVETA 1]\n"},
        {"auto: Epson after Star", std::nullopt, hex("1b40 1b1d7404 07 1b40 1b7402 1b70003c78"),
         "[GAVETA 1]\n[GAVETA 1]\n"},
    };
    for (const Case &c : cases) {
        // The row name is printed only when the comparison below fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(documentText(decode(c.bytes, c.family)).toStdString(), c.text);
    }
}

// The printer starts a new line when the line fills: 48 font A cells, 24 expanded, 64 font B.
TEST(Decoder, FullLinesGoOnToTheNext)
{
    // 50 cells on 48-column paper: the first 48 fill a line and the other two start the next,
    // before any LF arrives.
    EXPECT_EQ(documentText(decode(QByteArray(50, 'x') + "\n", Family::Epson)).toStdString(),
              std::string(48, 'x') + "\nxx\n");
    EXPECT_EQ(documentText(decode(hex("1d2110") + QByteArray(25, 'x'), Family::Epson)).toStdString(),
              "[E]" + std::string(24, 'x') + "[/E]\n[E]x[/E]\n");
    // The 64 condensed cells stay on one line while the transcript is rendered at 48 columns, so
    // the font B cell count sets the limit here.
    EXPECT_EQ(documentText(decode(hex("1b4d01") + QByteArray(64, 'x'), Family::Epson), 48).toStdString(),
              "[C]" + std::string(64, 'x') + "[/C]\n");
    EXPECT_EQ(documentText(decode(QByteArray(33, 'x'), Family::Epson, 32), 32).toStdString(),
              std::string(32, 'x') + "\nx\n");
}

} // namespace
} // namespace corvane::escpos
