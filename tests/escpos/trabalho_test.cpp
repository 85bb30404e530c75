/*
 * Checks the bytes PosPrinter::bytesDoTrabalho builds from a job's text. Each test configures a
 * printer through epson and changes at most one setting. It then compares the result with bytes
 * assembled from the shared fragments ini, corte, parcial and entre and from the qr builder. Both
 * sides pass through mostrar, so a mismatch prints as spaced hex. The tables cover tag
 * translation, line endings, cuts, QR codes, code pages per model and the plain-text model.
 */
#include "platform/escpos/posprinter.h"

#include <gtest/gtest.h>

namespace corvane::escpos {
namespace {

// fromHex skips characters that are not hex digits, so byte groups can be written with spaces
// between them.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
// Spaced lowercase hex makes a failing EXPECT_EQ show exactly which byte differs.
std::string mostrar(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

// The start of every job under the defaults epson sets; the accent tests show that the code-page
// byte at its end changes with the page and the model.
const QByteArray ini = hex("1b40 1b7402");
const QByteArray corte = hex("1d5600");
const QByteArray parcial = hex("1d5601");
const QByteArray entre = "\n\n"; // LinhasEntreCupons = 2
// The normal end of a job with cutting on: the LinhasEntreCupons feed lines, then the full cut.
const QByteArray fim = entre + corte;

// Eight columns keep rule lines short in the expectations; the 4 passed to setQRCode is the module
// width that qr(..., 4) expects when no width tag is given.
void epson(PosPrinter &p, int colunas = 8)
{
    p.setModelo(Modelo::EscPosEpson);
    p.setColunas(colunas);
    p.setCortaPapel(true);
    p.setTraduzirTags(true);
    p.setLinhasEntreCupons(2);
    p.setQRCode(2, 4, 0);
}

// The expected QR sequence: fixed opening blocks carrying the module width byte, the block the
// qrcode_error tag changes, then the store command and a closing block. For "AB", n is 5, written
// low byte first as 05 00.
QByteArray qr(const char *dados, int modulo)
{
    const QByteArray d(dados);
    // The length covers the data plus the three bytes 31 50 30 written after the length field.
    const qsizetype n = d.size() + 3;
    return hex("1d286b0400314132 00") + hex("1d286b03003143") + char(modulo) + hex("1d286b0300314530") + hex("1d286b") +
           char(n) + char(n >> 8) + hex("315030") + d + hex("1d286b0300315130");
}

TEST(Tags, EpsonJobs)
{
    struct Caso {
        QString texto;
        QByteArray esperado;
    };
    const Caso casos[] = {
        {"abc", ini + "abc\n" + fim},
        {"abc\n", ini + "abc\n" + fim},
        {"a\r\n\r\nb", ini + "a\n\nb\n" + fim},
        // Rules fill the line and end it; the line break after them adds nothing.
        {"</linha_simples>\nx", ini + "--------\nx\n" + fim},
        {"</LINHA_DUPLA>", ini + "========\n" + fim},
        {"ab</linha_simples>cd", ini + "ab\n--------\ncd\n" + fim},
        {"<e></linha_simples></e>", ini + hex("1d2110") + "----\n" + fim},
        {"<c></linha_dupla>", ini + hex("1b4d01") + "==========\n" + fim},
        // Alignment waits for the start of a line; styles are sent right before the text.
        {"</ce>abc</ad>def\nghi", ini + hex("1b6101") + "abcdef\n" + hex("1b6102") + "ghi\n" + fim},
        {"<n>a</n>b", ini + hex("1b4501") + "a" + hex("1b4500") + "b\n" + fim},
        {"<N><E><A>x</a></e></n>", ini + hex("1b4501 1d2111") + "x\n" + fim},
        {"<n><e>a</zera>b", ini + hex("1b4501 1d2110") + "a" + hex("1b4500 1d2100") + "b\n" + fim},
        {"</ce>a\n</zera>b", ini + hex("1b6101") + "a\n" + hex("1b6100") + "b\n" + fim},
        {"<n></n><c></c>a", ini + "a\n" + fim},
        // </lf> is one line feed.
        {"a</lf>b", ini + "a\nb\n" + fim},
        {"a</lf>\nb", ini + "a\n\nb\n" + fim},
        {"</lf></lf>", ini + "\n\n" + fim},
        // A cut tag feeds LinhasEntreCupons first; a job ending with it gets no second cut.
        {"x</corte_total>", ini + "x\n" + entre + corte},
        {"x</corte_total>\n", ini + "x\n" + entre + corte},
        {"x</corte_total>\n\n", ini + "x\n" + entre + corte + "\n"},
        {"</corte_parcial>y", ini + entre + parcial + "y\n" + fim},
        {"a\n</corte_parcial>\n</linha_simples>", ini + "a\n" + entre + parcial + "--------\n" + fim},
        // QR codes stand on lines of their own, with the module width of the last width tag.
        {"<qrcode>AB</qrcode>", ini + qr("AB", 4) + fim},
        {"<qrcode_largura>6</qrcode_largura><qrcode>AB</qrcode>\n<qrcode>C</qrcode>",
         ini + qr("AB", 6) + qr("C", 6) + fim},
        {"t<qrcode>AB</qrcode>u", ini + "t\n" + qr("AB", 4) + "u\n" + fim},
        {"</ce><QRCODE>AB</QRCode>", ini + hex("1b6101") + qr("AB", 4) + fim},
        {"<qrcode_error>3</qrcode_error><qrcode>AB</qrcode>",
         ini + QByteArray(qr("AB", 4)).replace(hex("3145 30"), hex("3145 33")) + fim},
        // The voucher of a TEF QR code.
        {"</zera></ce><qrcode_largura>8</qrcode_largura><qrcode>PIX</qrcode></lf></lf></corte_total>",
         ini + hex("1b6101") + qr("PIX", 8) + "\n\n" + entre + corte},
        // What is not a tag prints as it is.
        {"<b>x</b> a<b", ini + "<b>x</b> a<b\n" + fim},
        {"<qrcode>sem fim", ini + "<qrcode>sem fim\n" + fim},
        {"<qrcode_largura>x</qrcode_largura>", ini + "<qrcode_largura>x</qrcode_largura>\n" + fim},
        {"Ação: R$ 5", ini + "A\x87\xc6o: R$ 5\n" + fim},
    };
    // One printer serves every case, so each call must start from a fresh state: every expectation
    // begins with ini, and no style, alignment or QR width may carry over from the case before.
    PosPrinter p;
    epson(p);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        EXPECT_EQ(mostrar(p.bytesDoTrabalho(c.texto)), mostrar(c.esperado));
    }
}

TEST(Tags, SettingsThatChangeTheJob)
{
    PosPrinter literal;
    epson(literal);
    // With translation off, every tag prints as text, the cut tag included, and the job still ends
    // with the normal feed and cut.
    literal.setTraduzirTags(false);
    EXPECT_EQ(mostrar(literal.bytesDoTrabalho("<n>a</n></corte_total>")),
              mostrar(ini + "<n>a</n></corte_total>\n" + fim));

    PosPrinter semCorte;
    epson(semCorte);
    semCorte.setCortaPapel(false);
    // Without cutting, only the feed remains, both for a cut tag in mid-job and at the job's end.
    EXPECT_EQ(mostrar(semCorte.bytesDoTrabalho("x")), mostrar(ini + "x\n" + entre));
    EXPECT_EQ(mostrar(semCorte.bytesDoTrabalho("x</corte_total>y")), mostrar(ini + "x\n" + entre + "y\n" + entre));

    PosPrinter semFolga;
    epson(semFolga);
    semFolga.setLinhasEntreCupons(0);
    // With no feed lines, the cut follows the last text line directly.
    EXPECT_EQ(mostrar(semFolga.bytesDoTrabalho("x")), mostrar(ini + "x\n" + corte));

    PosPrinter portugues;
    epson(portugues);
    portugues.setPaginaCodigo(PaginaCodigo::CP860);
    // CP860 changes both the code-page byte of the prefix and the byte that Ã maps to.
    EXPECT_EQ(mostrar(portugues.bytesDoTrabalho("Ã")), mostrar(hex("1b40 1b7403 8e0a") + fim));
}

TEST(Tags, AccentsInEachModelsTable)
{
    struct Caso {
        Modelo modelo;
        PaginaCodigo pedida;
        const char *inicio;
        const char *texto;
    };
    // Across the rows, Bematech adds a command before the usual prefix and Star uses another
    // prefix command. Daruma asked for CP860 produces the same text bytes as Epson under CP850,
    // and Texto sends no prefix at all.
    const Caso casos[] = {
        {Modelo::EscPosEpson, PaginaCodigo::CP850, "1b40 1b7402", "80c790d6e0e9"},
        {Modelo::EscPosEpson, PaginaCodigo::CP860, "1b40 1b7403", "808e908b9f96"},
        {Modelo::EscBematech, PaginaCodigo::CP860, "1df92000 1b40 1b7404", "808e908b9f96"},
        {Modelo::EscDaruma, PaginaCodigo::CP860, "1b40 1b7401", "80c790d6e0e9"},
        {Modelo::EscPosStar, PaginaCodigo::CP850, "1b40 1b1d7404", "80c790d6e0e9"},
        {Modelo::Texto, PaginaCodigo::CP850, "", "80c790d6e0e9"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(int(c.modelo));
        PosPrinter p;
        epson(p);
        p.setModelo(c.modelo);
        p.setPaginaCodigo(c.pedida);
        // Cut and feed are off so the expected bytes are just the prefix, the six characters and
        // one line feed.
        p.setCortaPapel(false);
        p.setLinhasEntreCupons(0);
        EXPECT_EQ(mostrar(p.bytesDoTrabalho(QStringLiteral("ÇÃÉÍÓÚ"))), mostrar(hex(c.inicio) + hex(c.texto) + "\n"));
    }
}

// Text printers get no control byte: alignment by blanks, rules, QR codes as their text, cuts
// as the feed alone.
TEST(Tags, TextModelPrintsPlainText)
{
    PosPrinter p;
    epson(p, 8);
    p.setModelo(Modelo::Texto);
    const QByteArray b =
        p.bytesDoTrabalho("</ce>abc\n</linha_simples>\n<n>x</n>\n</ad>ab\n<qrcode>AB</qrcode>\n</ae>ok</corte_total>");
    // With eight columns, centred abc gets 2 blanks ((8 - 3) / 2 = 2.5, rounded down). Centring
    // persists, so x gets 3. Right-aligned ab and the QR text AB get 6, the rule fills the line,
    // and the cut tag leaves only the two feed lines after ok.
    EXPECT_EQ(b.toStdString(), "  abc\n--------\n   x\n      ab\n      AB\nok\n\n\n");
}

} // namespace
} // namespace corvane::escpos
