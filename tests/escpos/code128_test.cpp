#include "support/bytes.h"
#include "platform/escpos/code128.h"
#include "platform/escpos/decoder.h"
#include "platform/escpos/posprinter.h"
#include "platform/escpos/render.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::escpos {
namespace {

using corvane::test::hex;

// What zbarimg (an independent reader) finds in the picture, "" when it finds nothing.
QString scan(const QImage &img)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("barras.png");
    EXPECT_TRUE(img.save(png));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"),
                                           QStringLiteral("-Sdisable"), QStringLiteral("-Scode128.enable"), png});
    EXPECT_TRUE(zbar.waitForFinished(30000));
    return QString::fromLatin1(zbar.readAllStandardOutput()).trimmed();
}

QByteArray job(Model m, const QString &text, int columns = 48)
{
    PosPrinter p;
    p.setModel(m);
    p.setColumns(columns);
    return p.jobBytes(text);
}

// Check symbol: start value plus each value times its position, modulo 103.
TEST(Code128, SymbolValues)
{
    EXPECT_EQ(code128Values("1234"), (QList<int>{105, 12, 34, (105 + 12 + 34 * 2) % 103, 106}));
    EXPECT_EQ(code128Values("A1"), (QList<int>{104, 33, 17, (104 + 33 + 17 * 2) % 103, 106}));
    EXPECT_EQ(code128Values("123"), (QList<int>{104, 17, 18, 19, (104 + 17 + 18 * 2 + 19 * 3) % 103, 106}));
    for (const QByteArray &bad : {QByteArray(), QByteArray("a\tb"), QByteArray("ação"), QByteArray(256, '1')})
        EXPECT_TRUE(code128Values(bad).isEmpty()) << bad.toStdString();
    // Each symbol is 11 modules, the stop 13; bars and spaces alternate from a bar.
    const QList<bool> m = code128Modules(code128Values("1234"));
    ASSERT_EQ(m.size(), 4 * 11 + 13);
    EXPECT_TRUE(m.first());
    EXPECT_TRUE(m.last());
}

// The Epson command and the picture of what it prints, read back by zbarimg; ZJiang gets a
// raster of the same symbol.
TEST(Code128, PrintedSymbolsScan)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    const QByteArray key = "35150708723218000186599000040190000215133408";
    const QByteArray epson = job(Model::EscPosEpson, "<code128>1234</code128>\n");
    EXPECT_TRUE(epson.contains(hex("1d6840 1d7702 1d4800 1d6b4904 7b43 0c22"))) << epson.toHex().toStdString();

    struct Case {
        Model model;
        QByteArray text;
        int columns;
        int module; // dots, after narrowing to the paper
    };
    for (const Case &c : {Case{Model::EscPosEpson, key.left(22), 48, 2}, Case{Model::EscPosEpson, key, 48, 1},
                          Case{Model::EscPosEpson, "CFe{12}-x", 48, 2}, Case{Model::EscPosEpson, "12345", 32, 2},
                          Case{Model::EscZJiang, key.left(22), 48, 2}, Case{Model::EscZJiang, key, 48, 1}}) {
        SCOPED_TRACE(c.text.toStdString());
        const QByteArray bytes = job(c.model, "</ce><code128>" + QString::fromLatin1(c.text) + "</code128>\n", c.columns);
        const Document doc = decode(bytes, Family::Epson, c.columns);
        int width = 0;
        for (const Element &e : doc.elements) {
            if (const auto *b = std::get_if<PrintedBarcode>(&e)) {
                EXPECT_EQ(b->text, c.text);
                EXPECT_EQ(b->module, c.module);
                EXPECT_EQ(b->alignment, Alignment::Center);
                width = int(code128Modules(code128Values(b->text)).size() + 2 * kCode128QuietModules) * b->module;
            } else if (const auto *i = std::get_if<PrintedImage>(&e)) {
                width = i->image.width();
            }
        }
        EXPECT_GT(width, 0);
        EXPECT_LE(width, c.columns * 12); // fits the paper
        EXPECT_EQ(scan(renderDocument(doc, c.columns).image), QString::fromLatin1(c.text));
    }
}

// Printers without bar codes print the text; so does a text no symbol can hold.
TEST(Code128, TextWhereThereIsNoSymbol)
{
    for (const Model m : {Model::Text, Model::EscBematech, Model::EscDaruma, Model::EscPosStar}) {
        const QByteArray bytes = job(m, "<code128>12345678</code128>\nfim");
        EXPECT_TRUE(bytes.contains("12345678\n")) << int(m);
        EXPECT_FALSE(bytes.contains(hex("1d6b49"))) << int(m);
    }
    const QString text = documentText(decode(job(Model::EscPosEpson, "<code128>preço</code128>\n<code128>42</code128>\n")));
    EXPECT_TRUE(text.contains("pre?o\n[CODE128: 42]\n") || text.contains("preço\n[CODE128: 42]\n")) << text.toStdString();
}

} // namespace
} // namespace corvane::escpos
