/*
 * Checks the scale protocol tables and frame decoding without any port. modelFromNumber maps 0 to
 * 5 to models and anything else to None, and modelInfo gives each model's framing and request
 * bytes. serial::configure turns that framing into termios flags. decode reads the bytes received
 * so far and returns the Weight of the last complete frame, or nullopt while no frame is whole.
 */
#include "platform/scale/protocol.h"
#include "platform/serial/serial.h"

#include <gtest/gtest.h>

namespace corvane::scale {
namespace {

// Expected Ok weight in grams, stored as grams times ten Currency units, so ok(750) is 7500 units.
Weight ok(std::int64_t grams) { return Weight{Reading::Ok, Currency::fromUnits(grams * 10)}; }
Weight only(Reading reading) { return Weight{reading, {}}; }

// Numbers 0 to 5 in order. Only Urano has an alternative request, "\x04" next to its "\x05". None
// and Generic send no request at all.
TEST(ScaleModels, NumbersFramingAndRequests)
{
    struct Case {
        int number;
        Model model;
        int dataBits;
        char parity;
        int stopBits;
        QByteArray request;
        QByteArray alternative;
    };
    const Case cases[] = {
        {0, Model::None, 8, 'N', 1, {}, {}},
        {1, Model::Filizola, 8, 'N', 1, "\x05", {}},
        {2, Model::Toledo, 8, 'N', 1, "\x05", {}},
        {3, Model::Toledo8217, 7, 'E', 1, "W", {}},
        {4, Model::Urano, 8, 'N', 2, "\x05", "\x04"},
        {5, Model::Generic, 8, 'N', 1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_EQ(modelFromNumber(c.number), c.model);
        const ModelInfo &info = modelInfo(c.model);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.dataBits, c.dataBits);
        EXPECT_EQ(info.parity, c.parity);
        EXPECT_EQ(info.stopBits, c.stopBits);
        EXPECT_EQ(info.request, c.request);
        EXPECT_EQ(info.alternative, c.alternative);
    }
    // Negative numbers and numbers past the last model fall back to None.
    for (int unknown : {-1, 6, 99})
        EXPECT_EQ(modelFromNumber(unknown), Model::None) << unknown;
}

// A pseudo-terminal keeps neither data bits nor parity, so the framing is checked here.
TEST(ScaleModels, TermiosFromTheModel)
{
    struct Case {
        Model model;
        tcflag_t length;
        bool parity;
        bool twoStopBits;
    };
    const Case cases[] = {
        {Model::Toledo, CS8, false, false},
        {Model::Toledo8217, CS7, true, false},
        {Model::Urano, CS8, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(modelInfo(c.model).name);
        termios t{};
        // The flags start with canonical mode, echo, flow control, odd parity, CS8 and two stop
        // bits all set. Each expectation below therefore proves configure cleared or replaced a
        // flag, rather than merely finding it zero.
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_iflag = IXON | IXOFF | ICRNL;
        t.c_cflag = CRTSCTS | PARODD | CS8 | CSTOPB;
        serial::configure(t, modelInfo(c.model).frame(), B2400);
        EXPECT_EQ(t.c_cflag & CSIZE, c.length);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
        // PARODD must be clear for every model, so the one model with parity, the 8217, gets even
        // parity.
        EXPECT_EQ(t.c_cflag & PARODD, 0u);   // even parity
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(t.c_cflag & (CLOCAL | CREAD), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        // VMIN of 0 means a read returns whatever is there, even nothing.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
        EXPECT_EQ(cfgetispeed(&t), speed_t(B2400));
    }
    EXPECT_EQ(serial::baudRate(4800), speed_t(B4800));
    EXPECT_EQ(serial::baudRate(115200), speed_t(B115200));
    // An unsupported rate, 0 or 12345, gives a value that tests false.
    EXPECT_FALSE(serial::baudRate(0));
    EXPECT_FALSE(serial::baudRate(12345));
}

TEST(ScaleFrames, LastCompleteFrameOfEachProtocol)
{
    struct Case {
        Model model;
        QByteArray received;
        std::optional<Weight> expected;
    };
    const QByteArray stx("\x02"), etx("\x03");
    // Cases worth tracing: a second STX restarts a cut frame, so "STX 012 STX 00750 ETX" gives
    // 750. A non-digit such as "0A250" is Erro. A Generic line in lb is Erro, and a Generic stream
    // starting mid-line skips the partial "1.000kg" and takes the net 2000 g line.
    const Case cases[] = {
        // Toledo Prix / Filizola: 5 digits, 3 implied decimals.
        {Model::Toledo, stx + "01250" + etx, ok(1250)},
        {Model::Toledo, stx + "00000" + etx, ok(0)},
        {Model::Toledo, stx + "IIIII" + etx, only(Reading::Unstable)},
        {Model::Toledo, stx + "NNNNN" + etx, only(Reading::Negative)},
        {Model::Toledo, stx + "SSSSS" + etx, only(Reading::Overload)},
        {Model::Toledo, stx + "0A250" + etx, only(Reading::Error)},
        {Model::Toledo, QByteArray("\xff\x00noise\x15", 8) + stx + "00750" + etx, ok(750)},
        {Model::Toledo, stx + "012", std::nullopt},
        {Model::Toledo, "01250" + etx, std::nullopt},
        {Model::Toledo, stx + "012" + stx + "00750" + etx, ok(750)},             // a frame cut short, then a whole one
        {Model::Toledo, stx + "01000" + etx + stx + "01250" + etx + stx + "01", ok(1250)},   // streaming
        {Model::Filizola, stx + "02500\r", ok(2500)},
        {Model::Filizola, stx + " 1.250\r", ok(1250)},
        {Model::Filizola, stx + "-0.250\r", only(Reading::Negative)},
        // Toledo 8217: decimal point, N for net, or '?' and a status byte (which may look like STX).
        {Model::Toledo8217, stx + "01.250\r", ok(1250)},
        {Model::Toledo8217, stx + "01.250N\r", ok(1250)},
        {Model::Toledo8217, stx + "?\x01\r", only(Reading::Unstable)},
        {Model::Toledo8217, stx + "?\x11\r", only(Reading::Unstable)},
        {Model::Toledo8217, stx + "?\x02\r", only(Reading::Overload)},
        {Model::Toledo8217, stx + "?\x04\r", only(Reading::Negative)},
        {Model::Toledo8217, stx + "?\x40\r", only(Reading::Error)},
        {Model::Toledo8217, stx + "?\x01", std::nullopt},
        {Model::Toledo8217, stx + "01.2", std::nullopt},
        // Urano: the PESO line; the tare line is not a weight.
        {Model::Urano, stx + "PESO L:  1,234kg\r\nTARA:   0,500kg\r\n" + etx, ok(1234)},
        {Model::Urano, "PESO:   IIIII kg\r\n", only(Reading::Unstable)},
        {Model::Urano, "PESO L:  NNNNNkg", only(Reading::Negative)},
        {Model::Urano, "TARA:   0,500kg\r\n", std::nullopt},
        {Model::Urano, "PESO L:  1,23", std::nullopt},
        // Generic streaming lines; a line cut at the start is skipped.
        {Model::Generic, "ST,GS,+  1.234kg\r\n", ok(1234)},
        {Model::Generic, "US,GS,+  1.234kg\r\n", only(Reading::Unstable)},
        {Model::Generic, "OL,GS,+  0.000kg\r\n", only(Reading::Overload)},
        {Model::Generic, "ST,GS,-  0.120kg\r\n", only(Reading::Negative)},
        {Model::Generic, "ST,GS,+  1.234lb\r\n", only(Reading::Error)},
        {Model::Generic, "1.000kg\r\nST,NT,+  2.000kg\r\nST,GS,+  2.5", ok(2000)},
        {Model::Generic, "34kg\r\n", std::nullopt},
        {Model::None, stx + "01250" + etx, std::nullopt},
    };
    for (const Case &c : cases) {
        // The trace prints the received bytes in hex because most frames hold control bytes.
        SCOPED_TRACE(testing::Message() << modelInfo(c.model).name << " " << c.received.toHex(' ').constData());
        // nullopt is expected wherever no frame is complete yet, and for Model::None whatever
        // arrives.
        EXPECT_EQ(decode(c.model, c.received), c.expected);
    }
}

} // namespace
} // namespace corvane::scale
