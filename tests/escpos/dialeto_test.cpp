/*
 * Checks the byte-level pieces of printer output under these names: codificar and decodificar for
 * the code pages, modeloDoNumero for stored model numbers, and what each Dialeto from criarDialeto
 * emits to initialise, align, change style, cut, open drawers and print QR symbols. Each command
 * is a lambda over a Dialeto, so one table runs the same operation against every model and
 * compares the result as spaced hex. Status tests go the other way, passing reply bytes to
 * interpretarStatus and checking the flags it sets. The local hex and mostrar helpers make
 * expected and actual bytes comparable as text.
 */
#include "platform/escpos/dialeto.h"
#include "platform/escpos/paginacodigo.h"
#include "platform/escpos/qr.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::escpos {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the tables below
// only aid reading.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

std::string mostrar(const QByteArray &b)
{
    // Lowercase hex pairs separated by spaces, so a failing comparison prints both sides as
    // readable byte lists.
    return b.toHex(' ').toStdString();
}

TEST(PaginaCodigo, PortugueseLettersInEachTable)
{
    // Ç and É give 0x80 and 0x90 in all three DOS tables while Ã, Í, Ó and Ú move in CP860; the
    // Latin1 bytes equal the Unicode code points, such as 0xC7 for Ç.
    const QString maiusculas = QStringLiteral("ÇÃÉÍÓÚ");
    EXPECT_EQ(mostrar(codificar(maiusculas, PaginaCodigo::CP850)), "80 c7 90 d6 e0 e9");
    EXPECT_EQ(mostrar(codificar(maiusculas, PaginaCodigo::CP858)), "80 c7 90 d6 e0 e9");
    EXPECT_EQ(mostrar(codificar(maiusculas, PaginaCodigo::CP860)), "80 8e 90 8b 9f 96");
    EXPECT_EQ(mostrar(codificar(maiusculas, PaginaCodigo::Latin1)), "c7 c3 c9 cd d3 da");

    // The blank and º ª § ° join the letters so the round trip covers non-letters too; any '?'
    // would mean a character had no slot in that table.
    const QString todas = QStringLiteral("ÇÃÉÍÓÚÂÊÔÕÀçãéíóúâêôõàü ºª §°");
    for (PaginaCodigo pc : {PaginaCodigo::CP850, PaginaCodigo::CP858, PaginaCodigo::Latin1}) {
        const QByteArray b = codificar(todas, pc);
        EXPECT_FALSE(b.contains('?')) << mostrar(b);
        EXPECT_EQ(decodificar(b, pc), todas);
    }
    // CP860 has no º ª § °... only the letters must round-trip there.
    const QString letras = QStringLiteral("ÇÃÉÍÓÚÂÊÔÕÀçãéíóúâêôõàü");
    EXPECT_EQ(decodificar(codificar(letras, PaginaCodigo::CP860), PaginaCodigo::CP860), letras);
}

TEST(PaginaCodigo, WhatCannotPrintBecomesQuestionMarkOrBlank)
{
    struct Caso {
        QString texto;
        PaginaCodigo pc;
        const char *esperado;
    };
    // Each row pins one fallback rule: a character missing from the table, a surrogate pair giving
    // a single '?', a control character that must not reach the printer as a command, a combining
    // accent folded into one byte.
    const Caso casos[] = {
        {QStringLiteral("€1"), PaginaCodigo::CP850, "3f 31"},
        {QStringLiteral("€1"), PaginaCodigo::CP858, "d5 31"},
        {QStringLiteral("a→b"), PaginaCodigo::CP850, "61 3f 62"},
        {QStringLiteral("😀!"), PaginaCodigo::CP850, "3f 21"},            // one '?' per character
        {QStringLiteral("a\x1b@b"), PaginaCodigo::CP850, "61 3f 40 62"}, // no command from text
        {QStringLiteral("a\tb"), PaginaCodigo::CP850, "61 20 62"},
        {QStringLiteral("e\u0301"), PaginaCodigo::CP850, "82"}, // decomposed é
        {QStringLiteral("ı"), PaginaCodigo::CP858, "3f"},       // CP850's 0xD5 is the euro here
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        // Both sides pass through mostrar, so the expected hex is spaced the same way as the
        // actual bytes.
        EXPECT_EQ(mostrar(codificar(c.texto, c.pc)), mostrar(hex(c.esperado)));
    }
}

TEST(Modelo, NumbersOutsideTheListAreEpson)
{
    EXPECT_EQ(modeloDoNumero(0), Modelo::Texto);
    EXPECT_EQ(modeloDoNumero(2), Modelo::EscBematech);
    EXPECT_EQ(modeloDoNumero(12), Modelo::Externo);
    // 13 and -1 fall outside the list and map to EscPosEpson instead of failing.
    EXPECT_EQ(modeloDoNumero(13), Modelo::EscPosEpson);
    EXPECT_EQ(modeloDoNumero(-1), Modelo::EscPosEpson);
}

using Comando = std::function<QByteArray(const Dialeto &)>;

// One table row: the model, a label for the trace, the command lambda and its expected bytes as
// spaced hex.
struct Linha {
    Modelo modelo;
    const char *operacao;
    Comando comando;
    const char *esperado;
};

const Comando iniciar850 = [](const Dialeto &d) { return d.inicializar(PaginaCodigo::CP850); };
const Comando iniciar860 = [](const Dialeto &d) { return d.inicializar(PaginaCodigo::CP860); };
const Comando centro = [](const Dialeto &d) { return d.alinhar(Alinhamento::Centro); };
const Comando direita = [](const Dialeto &d) { return d.alinhar(Alinhamento::Direita); };
// The on and off halves are joined by '|' (0x7c) so each stays visible in the expected bytes; when
// both are empty only 7c remains.
const Comando negrito = [](const Dialeto &d) {
    Estilo n;
    n.negrito = true;
    return d.mudarEstilo({}, n) + "|" + d.mudarEstilo(n, {});
};
// Covers adding one attribute, adding a second and dropping two at once; the Bematech and Daruma
// rows show the both-to-none step as two commands.
const Comando tamanhos = [](const Dialeto &d) {
    Estilo largo, alto, ambos, condensado;
    largo.expandido = true;
    alto.alturaDupla = true;
    ambos.expandido = ambos.alturaDupla = true;
    condensado.condensado = true;
    return d.mudarEstilo({}, largo) + "|" + d.mudarEstilo(largo, ambos) + "|" + d.mudarEstilo(ambos, {}) + "|" +
           d.mudarEstilo({}, condensado) + "|" + d.mudarEstilo(condensado, {}) + "|" + d.mudarEstilo({}, alto);
};
const Comando cortes = [](const Dialeto &d) { return d.cortar(false) + "|" + d.cortar(true); };
const Comando gavetas = [](const Dialeto &d) { return d.abrirGaveta(1) + "|" + d.abrirGaveta(2); };
// Going by the row labels, the ConfigQr fields are model, module size and error level, so
// qrAjustado asks for model 1, module 9, level H; 576 is the width in dots handed to qrCode.
const Comando qrAB = [](const Dialeto &d) { return d.qrCode("AB", ConfigQr{2, 4, 0}, 576); };
const Comando qrAjustado = [](const Dialeto &d) { return d.qrCode("AB", ConfigQr{1, 9, 3}, 576); };

TEST(Dialeto, CommandBytesPerModel)
{
    // In the Texto rows, "" means the lone call returned nothing and "7c" means both calls around
    // the separator did; Daruma's init 860 row expects the CP850 bytes, and Star's tuned QR row
    // expects module 9 capped at 8.
    const Linha linhas[] = {
        {Modelo::Texto, "init", iniciar850, ""},
        {Modelo::Texto, "align", centro, ""},
        {Modelo::Texto, "bold", negrito, "7c"},
        {Modelo::Texto, "cut", cortes, "7c"},
        {Modelo::Texto, "drawer", gavetas, "7c"},
        {Modelo::Texto, "qr", qrAB, ""},

        {Modelo::EscPosEpson, "init", iniciar850, "1b40 1b7402"},
        {Modelo::EscPosEpson, "init 860", iniciar860, "1b40 1b7403"},
        {Modelo::EscPosEpson, "align", centro, "1b6101"},
        {Modelo::EscPosEpson, "align right", direita, "1b6102"},
        {Modelo::EscPosEpson, "bold", negrito, "1b4501 7c 1b4500"},
        {Modelo::EscPosEpson, "sizes", tamanhos, "1d2110 7c 1d2111 7c 1d2100 7c 1b4d01 7c 1b4d00 7c 1d2101"},
        {Modelo::EscPosEpson, "cut", cortes, "1d5600 7c 1d5601"},
        {Modelo::EscPosEpson, "drawer", gavetas, "1b70003c78 7c 1b70013c78"},
        {Modelo::EscPosEpson, "qr", qrAB,
         "1d286b0400314132 00  1d286b0300314304  1d286b0300314530  1d286b0500315030 4142  1d286b0300315130"},
        {Modelo::EscPosEpson, "qr model 1, module 9, level H", qrAjustado,
         "1d286b0400314131 00  1d286b0300314309  1d286b0300314533  1d286b0500315030 4142  1d286b0300315130"},

        {Modelo::EscBematech, "init", iniciar850, "1df92000 1b40 1b7402"},
        {Modelo::EscBematech, "init 860", iniciar860, "1df92000 1b40 1b7404"},
        {Modelo::EscBematech, "align", centro, "1b6101"},
        {Modelo::EscBematech, "bold", negrito, "1b45 7c 1b46"},
        {Modelo::EscBematech, "sizes", tamanhos, "1b5701 7c 1b6401 7c 1b5700 1b6400 7c 0f 7c 12 7c 1b6401"},
        {Modelo::EscBematech, "cut", cortes, "1b69 7c 1b6d"},
        {Modelo::EscBematech, "drawer", gavetas, "1b76c8 7c 1b80c8"},
        {Modelo::EscBematech, "qr", qrAB, "1d6b51 00 08 00 01 0200 4142"},
        {Modelo::EscBematech, "qr module 9, level H", qrAjustado, "1d6b51 03 12 00 01 0200 4142"},

        {Modelo::EscDaruma, "init", iniciar850, "1b40 1b7401"},
        {Modelo::EscDaruma, "init 860 (not offered)", iniciar860, "1b40 1b7401"},
        {Modelo::EscDaruma, "align", centro, "1b6a01"},
        {Modelo::EscDaruma, "bold", negrito, "1b45 7c 1b46"},
        {Modelo::EscDaruma, "sizes", tamanhos, "1b5701 7c 1b7701 7c 1b5700 1b7700 7c 0f 7c 12 7c 1b7701"},
        {Modelo::EscDaruma, "cut", cortes, "1b6d 7c 1b6d"},
        {Modelo::EscDaruma, "drawer", gavetas, "1b70 7c 1b70"},
        {Modelo::EscDaruma, "qr", qrAB, "1b81 0400 04 4d 4142"},
        {Modelo::EscDaruma, "qr module 9, level H", qrAjustado, "1b81 0400 07 48 4142"},

        {Modelo::EscPosStar, "init", iniciar850, "1b40 1b1d7404"},
        {Modelo::EscPosStar, "init 860", iniciar860, "1b40 1b1d7406"},
        {Modelo::EscPosStar, "align", centro, "1b1d6101"},
        {Modelo::EscPosStar, "bold", negrito, "1b45 7c 1b46"},
        {Modelo::EscPosStar, "sizes", tamanhos, "1b5701 7c 1b6801 7c 1b5700 1b6800 7c 1b1e4601 7c 1b1e4600 7c 1b6801"},
        {Modelo::EscPosStar, "cut", cortes, "1b6400 7c 1b6401"},
        {Modelo::EscPosStar, "drawer", gavetas, "07 7c 1a"},
        {Modelo::EscPosStar, "qr", qrAB, "1b1d79533002 1b1d79533100 1b1d79533204 1b1d7944310002004142 1b1d7950"},
        {Modelo::EscPosStar, "qr model 1, module 9 (max 8), level H", qrAjustado,
         "1b1d79533001 1b1d79533103 1b1d79533208 1b1d7944310002004142 1b1d7950"},
    };
    for (const Linha &l : linhas) {
        SCOPED_TRACE(std::to_string(int(l.modelo)) + " " + l.operacao);
        EXPECT_EQ(mostrar(l.comando(*criarDialeto(l.modelo))), mostrar(hex(l.esperado)));
    }
}

TEST(Dialeto, EpsonCompatibleModelsSendEpsonBytes)
{
    const auto epson = criarDialeto(Modelo::EscPosEpson);
    // Every operation but QR must match Epson byte for byte for these models.
    const Comando comandos[] = {iniciar850, iniciar860, centro, negrito, tamanhos, cortes, gavetas};
    for (Modelo m : {Modelo::EscVox, Modelo::EscDiebold, Modelo::EscEpsonP2, Modelo::CustomPos, Modelo::EscZJiang,
                     Modelo::EscGPrinter, Modelo::EscDatecs, Modelo::Externo}) {
        SCOPED_TRACE(int(m));
        const auto d = criarDialeto(m);
        EXPECT_EQ(d->familia(), Familia::Epson);
        for (const Comando &c : comandos) {
            EXPECT_EQ(mostrar(c(*d)), mostrar(c(*epson)));
        }
        // ZJiang is left out of the QR comparison because its QR goes out as a raster, checked in
        // ZJiangRasterHoldsTheSymbol.
        if (m != Modelo::EscZJiang) {
            EXPECT_EQ(mostrar(qrAB(*d)), mostrar(qrAB(*epson)));
        }
    }
}

TEST(Dialeto, EpsonQrLengthCarriesIntoTheHighByte)
{
    const auto d = criarDialeto(Modelo::EscPosEpson);
    struct Caso {
        int tamanho;
        const char *pLpH;
    };
    // pL pH count the three bytes 31 50 30 plus the data, little-endian, as qrAB shows with 05 00
    // for two bytes: 252 gives 255 = ff 00, 253 gives 256 = 00 01, 300 gives 303 = 0x12f = 2f 01.
    for (const Caso c : {Caso{252, "ff00"}, Caso{253, "0001"}, Caso{300, "2f01"}}) {
        const QByteArray b = d->qrCode(QByteArray(c.tamanho, 'x'), {}, 576);
        // The two bytes just before 31 50 30 are pL and pH, so the match must sit past index 2.
        const qsizetype armazenar = b.indexOf(hex("315030"));
        ASSERT_GT(armazenar, 2);
        EXPECT_EQ(mostrar(b.mid(armazenar - 2, 2)), mostrar(hex(c.pLpH))) << c.tamanho;
    }
}

// ZJiang gets the symbol as a GS v 0 raster: 2 modules of quiet zone, larguraModulo dots per
// module, MSB leftmost; the module shrinks to fit the paper.
TEST(Dialeto, ZJiangRasterHoldsTheSymbol)
{
    const QByteArray dados = "https://exemplo.com.br/qr?p=1";
    const MatrizQr m = gerarQr(dados, 0);
    ASSERT_FALSE(m.vazia());
    struct Caso {
        int modulo;
        int larguraPontos;
        int moduloEsperado;
    };
    // The third case gives only 100 dots of width, so a module of 8 cannot fit and the dialect is
    // expected to shrink it to 3.
    for (const Caso c : {Caso{4, 576, 4}, Caso{8, 576, 8}, Caso{8, 100, 3}}) {
        SCOPED_TRACE(c.modulo);
        const QByteArray b = criarDialeto(Modelo::EscZJiang)->qrCode(dados, ConfigQr{2, c.modulo, 0}, c.larguraPontos);
        ASSERT_TRUE(b.startsWith(hex("1d763000")));
        // Two quiet modules on each side add 4 to the matrix side before scaling by the module
        // width.
        const int lado = (m.lado + 4) * c.moduloEsperado;
        // Rows are padded to whole bytes: a side of 100 dots would need (100 + 7) / 8 = 13 bytes.
        const int bytesLinha = (lado + 7) / 8;
        // After the four header bytes 1d 76 30 00, bytes 4-5 hold the row width in bytes and 6-7
        // the height in dots, both little-endian.
        ASSERT_EQ(uchar(b[4]) | uchar(b[5]) << 8, bytesLinha);
        ASSERT_EQ(uchar(b[6]) | uchar(b[7]) << 8, lado);
        ASSERT_EQ(b.size(), 8 + bytesLinha * lado);
        // Bit 0x80 is the leftmost dot of each byte, so dot x sits in byte x / 8 under mask 0x80
        // >> (x % 8).
        auto ponto = [&](int x, int y) { return (uchar(b[8 + y * bytesLinha + x / 8]) & (0x80 >> (x % 8))) != 0; };
        for (int y = 0; y < m.lado; ++y) {
            for (int x = 0; x < m.lado; ++x) {
                // Samples each module's centre past the quiet zone: x = 0 with module 4 gives (0 +
                // 2) * 4 + 4 / 2 = 10.
                const int px = (x + 2) * c.moduloEsperado + c.moduloEsperado / 2;
                const int py = (y + 2) * c.moduloEsperado + c.moduloEsperado / 2;
                ASSERT_EQ(ponto(px, py), m.escuro(x, y)) << x << "," << y;
            }
        }
        EXPECT_FALSE(ponto(0, 0)); // quiet zone
    }
}

TEST(Dialeto, StatusReplies)
{
    struct Caso {
        Modelo modelo;
        QList<QByteArray> respostas;
        bool invertida;
        StatusImpressora esperado;
    };
    // Brace initialisation leaves conhecido false, the result expected for replies the dialect
    // cannot read.
    const StatusImpressora desconhecido{};
    // Sets conhecido so each row only has to state the four flags.
    auto s = [](bool gaveta, bool sem, bool pouco, bool offline) {
        return StatusImpressora{true, gaveta, sem, pouco, offline};
    };
    // In the Epson rows invertida flips how the first reply's drawer state reads (16 reads open,
    // then closed), a first reply of 00 makes the whole status unknown, and with no second reply
    // the paper flags stay false.
    const Caso casos[] = {
        {Modelo::EscPosEpson, {hex("12"), hex("12")}, false, s(false, false, false, false)},
        {Modelo::EscPosEpson, {hex("16"), hex("12")}, false, s(true, false, false, false)},
        {Modelo::EscPosEpson, {hex("16"), hex("12")}, true, s(false, false, false, false)},
        {Modelo::EscPosEpson, {hex("12"), hex("12")}, true, s(true, false, false, false)},
        {Modelo::EscPosEpson, {hex("1a"), hex("1e")}, false, s(false, false, true, true)},
        {Modelo::EscPosEpson, {hex("1e"), hex("7e")}, false, s(true, true, true, true)},
        {Modelo::EscPosEpson, {hex("16")}, false, s(true, false, false, false)}, // paper query unanswered
        {Modelo::EscPosEpson, {hex("00"), hex("12")}, false, desconhecido},      // not a DLE EOT reply
        {Modelo::EscPosEpson, {}, false, desconhecido},
        {Modelo::EscBematech, {hex("01")}, false, s(false, false, false, false)},
        {Modelo::EscBematech, {hex("05")}, false, s(true, false, false, false)},
        {Modelo::EscBematech, {hex("13")}, false, s(false, true, true, false)},
        {Modelo::EscBematech, {hex("00")}, false, s(false, false, false, true)},
        {Modelo::EscBematech, {hex("81")}, false, desconhecido},
        {Modelo::EscDaruma, {hex("12")}, false, desconhecido},
        {Modelo::EscPosStar, {hex("12")}, false, desconhecido},
    };
    for (const Caso &c : casos) {
        // value(0) gives an empty array for the row with no replies, so building the trace cannot
        // go out of range.
        SCOPED_TRACE(std::to_string(int(c.modelo)) + " " + c.respostas.value(0).toHex().toStdString());
        const StatusImpressora r = criarDialeto(c.modelo)->interpretarStatus(c.respostas, c.invertida);
        EXPECT_EQ(r.conhecido, c.esperado.conhecido);
        EXPECT_EQ(r.gavetaAberta, c.esperado.gavetaAberta);
        EXPECT_EQ(r.semPapel, c.esperado.semPapel);
        EXPECT_EQ(r.poucoPapel, c.esperado.poucoPapel);
        EXPECT_EQ(r.offline, c.esperado.offline);
    }
    // Epson sends two queries, which is why its rows carry replies in pairs; Bematech sends one
    // and Daruma none.
    EXPECT_EQ(criarDialeto(Modelo::EscPosEpson)->consultasStatus(), (QList<QByteArray>{hex("100401"), hex("100404")}));
    EXPECT_EQ(criarDialeto(Modelo::EscBematech)->consultasStatus(), QList<QByteArray>{hex("1b620105")});
    EXPECT_TRUE(criarDialeto(Modelo::EscDaruma)->consultasStatus().isEmpty());
}

} // namespace
} // namespace corvane::escpos
