#include "platform/scale/simulator.h"

#include <gtest/gtest.h>

namespace corvane::scale {
namespace {

// What the operator types on the simulator's stdin, and the Toledo frame it then answers with.
TEST(ScaleSimulator, OperatorLinesSetTheReply)
{
    struct Case {
        const char *line;
        bool understood;
        QByteArray reply;
        const char *status;
    };
    const Case cases[] = {
        {"1,250", true, "\x02" "01250\x03", "1,250 kg"},
        {"0,0004", true, "\x02" "00000\x03", "0,000 kg"},
        {" 2.5 ", true, "\x02" "02500\x03", "2,500 kg"},
        {"Instável", true, "\x02IIIII\x03", "instável"},
        {"estavel", true, "\x02" "02500\x03", "2,500 kg"},   // back to the last weight
        {"-0,300", true, "\x02NNNNN\x03", "negativo"},
        {"SOBRECARGA", true, "\x02SSSSS\x03", "sobrecarga"},
        {"120", true, "\x02SSSSS\x03", "120,000 kg"},          // beyond the 5-digit field
        {"1,2,5", false, "\x02SSSSS\x03", "120,000 kg"},
        {"pesado", false, "\x02SSSSS\x03", "120,000 kg"},
        {"mudo", true, "", "mudo (não responde)"},
    };
    ScaleSimulator sim(Model::Toledo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sim.command(QString::fromUtf8(c.line)), c.understood);
        EXPECT_EQ(sim.reply("\x05"), c.reply);
        EXPECT_EQ(sim.status(), QString::fromUtf8(c.status));
    }
    // Two requests in one read get two replies; other bytes none.
    sim.command(QStringLiteral("1"));
    EXPECT_EQ(sim.reply("\x05xW\x05"), QByteArray("\x02" "01000\x03\x02" "01000\x03"));
    EXPECT_TRUE(sim.streamFrame().isEmpty());
}

} // namespace
} // namespace corvane::scale
