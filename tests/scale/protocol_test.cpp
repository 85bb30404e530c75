#include "platform/scale/protocol.h"
#include "platform/serial/serial.h"

#include <gtest/gtest.h>

namespace corvane::scale {
namespace {

Peso ok(std::int64_t gramas) { return Peso{Leitura::Ok, Currency::fromUnits(gramas * 10)}; }
Peso so(Leitura leitura) { return Peso{leitura, {}}; }

TEST(ScaleModels, NumbersFramingAndRequests)
{
    struct Case {
        int numero;
        Modelo modelo;
        int bitsDados;
        char paridade;
        int bitsParada;
        QByteArray requisicao;
        QByteArray alternativa;
    };
    const Case cases[] = {
        {0, Modelo::Nenhum, 8, 'N', 1, {}, {}},
        {1, Modelo::Filizola, 8, 'N', 1, "\x05", {}},
        {2, Modelo::Toledo, 8, 'N', 1, "\x05", {}},
        {3, Modelo::Toledo8217, 7, 'E', 1, "W", {}},
        {4, Modelo::Urano, 8, 'N', 2, "\x05", "\x04"},
        {5, Modelo::Generica, 8, 'N', 1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.numero);
        ASSERT_EQ(modeloDoNumero(c.numero), c.modelo);
        const ModeloInfo &info = infoModelo(c.modelo);
        EXPECT_EQ(info.modelo, c.modelo);
        EXPECT_EQ(info.bitsDados, c.bitsDados);
        EXPECT_EQ(info.paridade, c.paridade);
        EXPECT_EQ(info.bitsParada, c.bitsParada);
        EXPECT_EQ(info.requisicao, c.requisicao);
        EXPECT_EQ(info.alternativa, c.alternativa);
    }
    for (int desconhecido : {-1, 6, 99})
        EXPECT_EQ(modeloDoNumero(desconhecido), Modelo::Nenhum) << desconhecido;
}

// A pseudo-terminal keeps neither data bits nor parity, so the framing is checked here.
TEST(ScaleModels, TermiosFromTheModel)
{
    struct Case {
        Modelo modelo;
        tcflag_t tamanho;
        bool paridade;
        bool doisStop;
    };
    const Case cases[] = {
        {Modelo::Toledo, CS8, false, false},
        {Modelo::Toledo8217, CS7, true, false},
        {Modelo::Urano, CS8, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(infoModelo(c.modelo).nome);
        termios t{};
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_iflag = IXON | IXOFF | ICRNL;
        t.c_cflag = CRTSCTS | PARODD | CS8 | CSTOPB;
        serial::configure(t, infoModelo(c.modelo).frame(), B2400);
        EXPECT_EQ(t.c_cflag & CSIZE, c.tamanho);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.paridade);
        EXPECT_EQ(t.c_cflag & PARODD, 0u);   // even parity
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.doisStop);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(t.c_cflag & (CLOCAL | CREAD), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
        EXPECT_EQ(cfgetispeed(&t), speed_t(B2400));
    }
    EXPECT_EQ(serial::baudRate(4800), speed_t(B4800));
    EXPECT_EQ(serial::baudRate(115200), speed_t(B115200));
    EXPECT_FALSE(serial::baudRate(0));
    EXPECT_FALSE(serial::baudRate(12345));
}

TEST(ScaleFrames, LastCompleteFrameOfEachProtocol)
{
    struct Case {
        Modelo modelo;
        QByteArray recebido;
        std::optional<Peso> esperado;
    };
    const QByteArray stx("\x02"), etx("\x03");
    const Case cases[] = {
        // Toledo Prix / Filizola: 5 digits, 3 implied decimals.
        {Modelo::Toledo, stx + "01250" + etx, ok(1250)},
        {Modelo::Toledo, stx + "00000" + etx, ok(0)},
        {Modelo::Toledo, stx + "IIIII" + etx, so(Leitura::Instavel)},
        {Modelo::Toledo, stx + "NNNNN" + etx, so(Leitura::Negativo)},
        {Modelo::Toledo, stx + "SSSSS" + etx, so(Leitura::Sobrecarga)},
        {Modelo::Toledo, stx + "0A250" + etx, so(Leitura::Erro)},
        {Modelo::Toledo, QByteArray("\xff\x00noise\x15", 8) + stx + "00750" + etx, ok(750)},
        {Modelo::Toledo, stx + "012", std::nullopt},
        {Modelo::Toledo, "01250" + etx, std::nullopt},
        {Modelo::Toledo, stx + "012" + stx + "00750" + etx, ok(750)},             // a frame cut short, then a whole one
        {Modelo::Toledo, stx + "01000" + etx + stx + "01250" + etx + stx + "01", ok(1250)},   // streaming
        {Modelo::Filizola, stx + "02500\r", ok(2500)},
        {Modelo::Filizola, stx + " 1.250\r", ok(1250)},
        {Modelo::Filizola, stx + "-0.250\r", so(Leitura::Negativo)},
        // Toledo 8217: decimal point, N for net, or '?' and a status byte (which may look like STX).
        {Modelo::Toledo8217, stx + "01.250\r", ok(1250)},
        {Modelo::Toledo8217, stx + "01.250N\r", ok(1250)},
        {Modelo::Toledo8217, stx + "?\x01\r", so(Leitura::Instavel)},
        {Modelo::Toledo8217, stx + "?\x11\r", so(Leitura::Instavel)},
        {Modelo::Toledo8217, stx + "?\x02\r", so(Leitura::Sobrecarga)},
        {Modelo::Toledo8217, stx + "?\x04\r", so(Leitura::Negativo)},
        {Modelo::Toledo8217, stx + "?\x40\r", so(Leitura::Erro)},
        {Modelo::Toledo8217, stx + "?\x01", std::nullopt},
        {Modelo::Toledo8217, stx + "01.2", std::nullopt},
        // Urano: the PESO line; the tare line is not a weight.
        {Modelo::Urano, stx + "PESO L:  1,234kg\r\nTARA:   0,500kg\r\n" + etx, ok(1234)},
        {Modelo::Urano, "PESO:   IIIII kg\r\n", so(Leitura::Instavel)},
        {Modelo::Urano, "PESO L:  NNNNNkg", so(Leitura::Negativo)},
        {Modelo::Urano, "TARA:   0,500kg\r\n", std::nullopt},
        {Modelo::Urano, "PESO L:  1,23", std::nullopt},
        // Generic streaming lines; a line cut at the start is skipped.
        {Modelo::Generica, "ST,GS,+  1.234kg\r\n", ok(1234)},
        {Modelo::Generica, "US,GS,+  1.234kg\r\n", so(Leitura::Instavel)},
        {Modelo::Generica, "OL,GS,+  0.000kg\r\n", so(Leitura::Sobrecarga)},
        {Modelo::Generica, "ST,GS,-  0.120kg\r\n", so(Leitura::Negativo)},
        {Modelo::Generica, "ST,GS,+  1.234lb\r\n", so(Leitura::Erro)},
        {Modelo::Generica, "1.000kg\r\nST,NT,+  2.000kg\r\nST,GS,+  2.5", ok(2000)},
        {Modelo::Generica, "34kg\r\n", std::nullopt},
        {Modelo::Nenhum, stx + "01250" + etx, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << infoModelo(c.modelo).nome << " " << c.recebido.toHex(' ').constData());
        EXPECT_EQ(decodificar(c.modelo, c.recebido), c.esperado);
    }
}

} // namespace
} // namespace corvane::scale
