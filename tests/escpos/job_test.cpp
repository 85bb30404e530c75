/*
 * Checks the bytes that PosPrinter::jobBytes builds from tagged receipt text, compared as hex
 * dumps so a mismatch shows which byte differs. Each test sets a printer up through epson() and
 * then changes one setting or the model, so the expected jobs are put together from the shared
 * prefix, rule, cut and QR pieces below. Tag names match in any letter case, and text that is not
 * a well-formed tag prints as it stands. In the first table, every job that does not end in its
 * own cut tag ends with the receipt gap followed by a full cut.
 */
#include "support/bytes.h"
#include "platform/escpos/posprinter.h"

#include <gtest/gtest.h>

namespace corvane::escpos {
namespace {

using corvane::test::dump;
using corvane::test::hex;

// Prefix of each Epson job at the default code page; only its last byte changes with CP860, and
// the whole prefix changes with the model.
const QByteArray init = hex("1b40 1b7402");
const QByteArray cut = hex("1d5600");
// Differs from cut only in its last byte, which is what tells a full cut tag from a partial one in
// the expected bytes.
const QByteArray partial = hex("1d5601");
const QByteArray between = "\n\n"; // linesBetweenReceipts = 2
// Closing bytes of a job that does not already end in a cut tag: the gap of linesBetweenReceipts
// line feeds, then the full cut.
const QByteArray end = between + cut;

// Eight columns keep a full rule at eight characters, short enough to write out in the expected
// bytes.
void epson(PosPrinter &p, int columns = 8)
{
    p.setModel(Model::EscPosEpson);
    p.setColumns(columns);
    p.setCutPaper(true);
    p.setTranslateTags(true);
    p.setLinesBetweenReceipts(2);
    p.setQRCode(2, 4, 0);
}

// Builds the expected QR command run; only the module byte and the stored data vary between cases,
// and the error-level case patches a single byte of this run.
QByteArray qr(const char *data, int module)
{
    const QByteArray d(data);
    // The length counts the data plus 3 and is sent low byte first: "AB" gives n = 5, sent as 05
    // 00, and "PIX" gives 06 00.
    const qsizetype n = d.size() + 3;
    return hex("1d286b0400314132 00") + hex("1d286b03003143") + char(module) + hex("1d286b0300314530") + hex("1d286b") +
           char(n) + char(n >> 8) + hex("315030") + d + hex("1d286b0300315130");
}

TEST(Tags, EpsonJobs)
{
    struct Case {
        QString text;
        QByteArray expected;
    };
    // Under <e> a rule is 4 characters and under <c> it is 10, against the 8 columns set by
    // epson().
    const Case cases[] = {
        {"abc", init + "abc\n" + end},
        {"abc\n", init + "abc\n" + end},
        {"a\r\n\r\nb", init + "a\n\nb\n" + end},
        // Rules fill the line and end it; the line break after them adds nothing.
        {"</linha_simples>\nx", init + "--------\nx\n" + end},
        {"</LINHA_DUPLA>", init + "========\n" + end},
        {"ab</linha_simples>cd", init + "ab\n--------\ncd\n" + end},
        {"<e></linha_simples></e>", init + hex("1d2110") + "----\n" + end},
        {"<c></linha_dupla>", init + hex("1b4d01") + "==========\n" + end},
        // Alignment waits for the start of a line; styles are sent right before the text.
        {"</ce>abc</ad>def\nghi", init + hex("1b6101") + "abcdef\n" + hex("1b6102") + "ghi\n" + end},
        {"<n>a</n>b", init + hex("1b4501") + "a" + hex("1b4500") + "b\n" + end},
        {"<N><E><A>x</a></e></n>", init + hex("1b4501 1d2111") + "x\n" + end},
        {"<n><e>a</zera>b", init + hex("1b4501 1d2110") + "a" + hex("1b4500 1d2100") + "b\n" + end},
        {"</ce>a\n</zera>b", init + hex("1b6101") + "a\n" + hex("1b6100") + "b\n" + end},
        {"<n></n><c></c>a", init + "a\n" + end},
        // </lf> is one line feed.
        {"a</lf>b", init + "a\nb\n" + end},
        {"a</lf>\nb", init + "a\n\nb\n" + end},
        {"</lf></lf>", init + "\n\n" + end},
        // A cut tag feeds linesBetweenReceipts first; a job ending with it gets no second cut.
        {"x</corte_total>", init + "x\n" + between + cut},
        {"x</corte_total>\n", init + "x\n" + between + cut},
        {"x</corte_total>\n\n", init + "x\n" + between + cut + "\n"},
        {"</corte_parcial>y", init + between + partial + "y\n" + end},
        {"a\n</corte_parcial>\n</linha_simples>", init + "a\n" + between + partial + "--------\n" + end},
        // QR codes stand on lines of their own, with the module width of the last width tag.
        {"<qrcode>AB</qrcode>", init + qr("AB", 4) + end},
        {"<qrcode_largura>6</qrcode_largura><qrcode>AB</qrcode>\n<qrcode>C</qrcode>",
         init + qr("AB", 6) + qr("C", 6) + end},
        {"t<qrcode>AB</qrcode>u", init + "t\n" + qr("AB", 4) + "u\n" + end},
        {"</ce><QRCODE>AB</QRCode>", init + hex("1b6101") + qr("AB", 4) + end},
        {"<qrcode_error>3</qrcode_error><qrcode>AB</qrcode>",
         init + QByteArray(qr("AB", 4)).replace(hex("3145 30"), hex("3145 33")) + end},
        // The voucher of a TEF QR code.
        {"</zera></ce><qrcode_largura>8</qrcode_largura><qrcode>PIX</qrcode></lf></lf></corte_total>",
         init + hex("1b6101") + qr("PIX", 8) + "\n\n" + between + cut},
        // What is not a tag prints as it is.
        {"<b>x</b> a<b", init + "<b>x</b> a<b\n" + end},
        {"<qrcode>sem fim", init + "<qrcode>sem fim\n" + end},
        {"<qrcode_largura>x</qrcode_largura>", init + "<qrcode_largura>x</qrcode_largura>\n" + end},
        {"Ação: R$ 5", init + "A\x87\xc6o: R$ 5\n" + end},
    };
    // One printer serves every case, so the cases also show that no state carries over between
    // jobs: the case after the width-6 QR expects width 4 again and starts unaligned.
    PosPrinter p;
    epson(p);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dump(p.jobBytes(c.text)), dump(c.expected));
    }
}

TEST(Tags, SettingsThatChangeTheJob)
{
    PosPrinter literal;
    epson(literal);
    literal.setTranslateTags(false);
    // With translation off, tags print as text and </corte_total> is no cut, so the job still gets
    // the usual closing bytes.
    EXPECT_EQ(dump(literal.jobBytes("<n>a</n></corte_total>")), dump(init + "<n>a</n></corte_total>\n" + end));

    PosPrinter noCut;
    epson(noCut);
    noCut.setCutPaper(false);
    // Without cutting, the gap feeds still close the job, and a cut tag in mid-job leaves only its
    // feeds.
    EXPECT_EQ(dump(noCut.jobBytes("x")), dump(init + "x\n" + between));
    EXPECT_EQ(dump(noCut.jobBytes("x</corte_total>y")), dump(init + "x\n" + between + "y\n" + between));

    PosPrinter noGap;
    epson(noGap);
    noGap.setLinesBetweenReceipts(0);
    EXPECT_EQ(dump(noGap.jobBytes("x")), dump(init + "x\n" + cut));

    PosPrinter portuguese;
    epson(portuguese);
    portuguese.setCodePage(CodePage::CP860);
    // CP860 changes only the last prefix byte (03 instead of 02), and Ã is sent as 8e.
    EXPECT_EQ(dump(portuguese.jobBytes("Ã")), dump(hex("1b40 1b7403 8e0a") + end));
}

TEST(Tags, AccentsInEachModelsTable)
{
    struct Case {
        Model model;
        CodePage requested;
        const char *start;
        const char *text;
    };
    // Bematech's CP860 text matches Epson's CP860 under a different prefix, Daruma asks for CP860
    // yet gets the same text bytes as Epson's CP850, and Text sends no prefix at all.
    const Case cases[] = {
        {Model::EscPosEpson, CodePage::CP850, "1b40 1b7402", "80c790d6e0e9"},
        {Model::EscPosEpson, CodePage::CP860, "1b40 1b7403", "808e908b9f96"},
        {Model::EscBematech, CodePage::CP860, "1df92000 1b40 1b7404", "808e908b9f96"},
        {Model::EscDaruma, CodePage::CP860, "1b40 1b7401", "80c790d6e0e9"},
        {Model::EscPosStar, CodePage::CP850, "1b40 1b1d7404", "80c790d6e0e9"},
        {Model::Text, CodePage::CP850, "", "80c790d6e0e9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.model));
        PosPrinter p;
        epson(p);
        p.setModel(c.model);
        p.setCodePage(c.requested);
        p.setCutPaper(false);
        // Cut and gap are both off, so a job is just the prefix, the six letters and one line
        // feed.
        p.setLinesBetweenReceipts(0);
        EXPECT_EQ(dump(p.jobBytes(QStringLiteral("ÇÃÉÍÓÚ"))), dump(hex(c.start) + hex(c.text) + "\n"));
    }
}

// Text printers get no control byte: alignment by blanks, rules, QR codes as their text, cuts
// as the feed alone.
TEST(Tags, TextModelPrintsPlainText)
{
    PosPrinter p;
    epson(p, 8);
    p.setModel(Model::Text);
    const QByteArray b =
        p.jobBytes("</ce>abc\n</linha_simples>\n<n>x</n>\n</ad>ab\n<qrcode>AB</qrcode>\n</ae>ok</corte_total>");
    // With 8 columns, centred "abc" gets (8 - 3) / 2 = 2 blanks and "x" gets 3, right-aligned "ab"
    // gets 8 - 2 = 6, and the cut tag leaves the gap of two feeds after "ok\n".
    EXPECT_EQ(b.toStdString(), "  abc\n--------\n   x\n      ab\n      AB\nok\n\n\n");
}

} // namespace
} // namespace corvane::escpos
