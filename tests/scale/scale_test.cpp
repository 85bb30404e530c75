// The serial driver against scales on pseudo-terminals: the simulator, and hand-played replies
// for what a simulator does not do (split frames, noise, late and missing answers).

#include "platform/scale/scale.h"
#include "platform/scale/simulator.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::scale {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Expected Ok reading from grams: grams times ten Currency units, so ok(1250) is 12500 units and
// ok(12345) is read back by readWeightKg as 12.345.
Weight ok(std::int64_t grams) { return Weight{Reading::Ok, Currency::fromUnits(grams * 10)}; }
// Expected reading for a state alone, with a default-constructed amount.
Weight only(Reading reading) { return Weight{reading, {}}; }

// Sets port, model number and speed, then activates. The tests below show that activate throws
// std::runtime_error on settings it refuses, and that 9600 is used unless a case passes another
// speed.
void activate(Scale &scale, const QString &port, Model model, int baud = 9600)
{
    scale.setPort(port);
    scale.setModel(static_cast<int>(model));
    scale.setSpeed(baud);
    scale.activate();
}

// The simulator served from a thread, with the till's side opened by a Scale.
struct Bench {
    // Members are built in declaration order, so sim is open and served before activate opens the
    // port. On teardown scale closes first, then the jthread requests stop and joins before sim is
    // destroyed.
    explicit Bench(Model model) : sim(model)
    {
        sim.open();
        server = std::jthread([this](std::stop_token stop) { sim.serve(stop); });
        activate(scale, sim.path(), model);
    }
    ScaleSimulator sim;
    std::jthread server;
    Scale scale;
};

// A scale played by hand on the simulator's pseudo-terminal (the simulator itself kept silent):
// answers each request with the next script entry, writing its chunks apart so that the till
// reads them separately.
struct Script {
    QByteArray onlyForRequest;            // answer only requests holding one of these bytes
    // One reply split into chunks, each written separately with 80 ms between them.
    std::vector<QByteArray> chunks;
    std::chrono::milliseconds delay{0};   // before the first chunk
};

class Player {
public:
    // Silent is set before open so the simulator itself never answers. The playing thread starts
    // only after scripts_ has been moved in, since play reads it.
    Player(Model model, std::vector<Script> scripts) : sim_(model), scripts_(std::move(scripts))
    {
        sim_.setState(ScaleSimulator::State::Silent);
        sim_.open();
        thread_ = std::jthread([this](std::stop_token stop) { play(stop); });
    }
    QString path() const { return sim_.path(); }
    // Copies under the lock because play appends from another thread.
    std::vector<QByteArray> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Every read is stored as one request, answered or not. next advances only when a request
    // passes the filter, and once all scripts are used the loop stops, leaving any later requests
    // unread and unrecorded.
    void play(std::stop_token stop)
    {
        const int fd = sim_.fd();
        size_t next = 0;
        while (!stop.stop_requested() && next < scripts_.size()) {
            pollfd p{fd, POLLIN, 0};
            // A poll timeout just loops, so a stop request is noticed within about 20 ms.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[64];
            // One read of up to 64 bytes makes one request entry, even if several writes arrived
            // together.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            const QByteArray request(buf, n);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const Script &r = scripts_[next];
            // An unmatched request stays in requests_ without a reply, and the same script keeps
            // waiting. The Urano test uses this to ignore ENQ.
            if (!r.onlyForRequest.isEmpty() && !std::any_of(request.begin(), request.end(), [&](char c) { return r.onlyForRequest.contains(c); }))
                continue;
            ++next;
            // The delay happens once per reply, before its first chunk. Requests sent meanwhile
            // stay unread on the descriptor.
            std::this_thread::sleep_for(r.delay);
            for (size_t i = 0; i < r.chunks.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(80ms);
                // A short write fails the test and, since this is a void function, returns from
                // play.
                ASSERT_EQ(::write(fd, r.chunks[i].constData(), r.chunks[i].size()), r.chunks[i].size());
            }
        }
    }

    // Destroyed after thread_, which joins first, so play never outlives the members it uses.
    ScaleSimulator sim_;
    std::vector<Script> scripts_;
    mutable std::mutex mutex_;
    std::vector<QByteArray> requests_;
    std::jthread thread_;
};

// Drives the simulator for each of five models through weights and states. Unstable, negative and
// overload carry no weight, and "estavel" restores the last weight of 5 g. Silence must then give
// an empty reading within its timeout.
TEST(Scale, EachModelReadsTheSimulatorsWeightAndStates)
{
    struct Step {
        const char *command;
        Weight expected;
    };
    const Step steps[] = {
        {"1,250", ok(1250)},
        {"instavel", only(Reading::Unstable)},
        {"0.005", ok(5)},
        {"negativo", only(Reading::Negative)},
        {"sobrecarga", only(Reading::Overload)},
        {"estavel", ok(5)},
        {"12.345", ok(12345)},
    };
    for (Model model : {Model::Filizola, Model::Toledo, Model::Toledo8217, Model::Urano, Model::Generic}) {
        SCOPED_TRACE(modelInfo(model).name);
        Bench b(model);
        ASSERT_TRUE(b.scale.isActive());
        for (const Step &p : steps) {
            SCOPED_TRACE(p.command);
            // A command the simulator rejects returns false, and this model's loop stops there.
            ASSERT_TRUE(b.sim.command(QString::fromUtf8(p.command)));
            // A streaming frame already on its way when the weight changed is older than the reading.
            std::this_thread::sleep_for(30ms);
            EXPECT_EQ(b.scale.readWeight(), p.expected);
        }
        // The final step's 12.345 comes back in kilograms from ok(12345).
        EXPECT_DOUBLE_EQ(b.scale.readWeightKg(), 12.345);

        b.sim.command(QStringLiteral("mudo"));
        std::this_thread::sleep_for(30ms);
        const auto start = Clock::now();
        // Silence times out to a default Weight, not Error. The 5 s bound checks that the 300 ms
        // timeout is kept.
        EXPECT_EQ(b.scale.readWeight(300), Weight{});
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_EQ(b.scale.readWeightKg(300), 0.0);
    }
}

// Scripted replies check that readWeight joins split frames, skips noise before STX, and takes the
// last whole frame of a stream. The first request must match the model: "\x05", or "W" for the
// 8217.
TEST(Scale, SplitFramesNoiseAndStreamsFromTheWire)
{
    const QByteArray stx("\x02"), etx("\x03");
    struct Case {
        const char *name;
        Model model;
        std::vector<QByteArray> chunks;
        Weight expected;
        QByteArray request;
    };
    const Case cases[] = {
        {"split", Model::Toledo, {stx + "01", "250" + etx}, ok(1250), "\x05"},
        {"noise before STX", Model::Toledo, {QByteArray("\xff\xfe\x15noise"), stx + "00750" + etx}, ok(750), "\x05"},
        {"8217 split status", Model::Toledo8217, {stx + "?", "\x01\r"}, only(Reading::Unstable), "W"},
        {"8217 split net weight", Model::Toledo8217, {stx + "01.2", "50N\r"}, ok(1250), "W"},
        {"Filizola streaming", Model::Filizola, {stx + "01000" + etx + stx + "01250" + etx + stx + "01"}, ok(1250), "\x05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One unfiltered script, so the first request gets this reply whatever it holds.
        Player player(c.model, {Script{{}, c.chunks}});
        Scale scale;
        activate(scale, player.path(), c.model);
        // 2000 ms is well above the 80 ms pause between chunks.
        EXPECT_EQ(scale.readWeight(2000), c.expected);
        ASSERT_FALSE(player.requests().empty());
        EXPECT_EQ(player.requests().front(), c.request);
    }
}

TEST(Scale, ALateReplyIsNotTakenAsTheNextReading)
{
    const QByteArray stx("\x02"), etx("\x03");
    // The first reply is delayed 300 ms, beyond the 100 ms read, so that read returns a default
    // Weight. The second read must ignore the 500 g frame left on the line and return 1250 from
    // its own request.
    Player player(Model::Toledo, {Script{{}, {stx + "00500" + etx}, 300ms}, Script{{}, {stx + "01250" + etx}}});
    Scale scale;
    activate(scale, player.path(), Model::Toledo);
    EXPECT_EQ(scale.readWeight(100), Weight{});
    std::this_thread::sleep_for(500ms);   // the late reply has arrived by now
    EXPECT_EQ(scale.readWeight(2000), ok(1250));
}

TEST(Scale, UranoUdcIsAskedWithEotAfterEnqGetsNothing)
{
    const QByteArray stx("\x02"), etx("\x03");
    const QByteArray reply = stx + "PESO L:  0,800kg\r\n" + etx;
    // Both scripts answer only requests containing "\x04". The initial ENQ goes unanswered, so
    // scale must fall back to EOT and use EOT straight away on the next reading, giving exactly
    // three requests.
    Player player(Model::Urano, {Script{"\x04", {reply}}, Script{"\x04", {reply}}});
    Scale scale;
    activate(scale, player.path(), Model::Urano);
    EXPECT_EQ(scale.readWeight(1000), ok(800));
    EXPECT_EQ(scale.readWeight(1000), ok(800));
    const std::vector<QByteArray> requests = player.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "\x05");
    EXPECT_EQ(requests[1], "\x04");
    EXPECT_EQ(requests[2], "\x04");   // remembered for the next reading
}

// The simulator dies at the end of the inner block, leaving the activated port with nothing on the
// other side. The read must report Error long before its 10000 ms timeout.
TEST(Scale, AScaleThatGoesAwayIsAnErrorAtOnce)
{
    Scale scale;
    {
        ScaleSimulator sim(Model::Toledo);
        sim.open();
        activate(scale, sim.path(), Model::Toledo);
    }
    const auto start = Clock::now();
    EXPECT_EQ(scale.readWeight(10000), only(Reading::Error));
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Scale, WaitingLetsEventsRunAndEndsWhenDeactivated)
{
    int argc = 1;
    char name[] = "test_scale";
    char *argv[] = {name, nullptr};
    // Needed so QTimer timeouts are delivered during the wait.
    QCoreApplication app(argc, argv);

    Bench b(Model::Toledo);
    // Silenced after activation so each read runs to its timeout.
    b.sim.setState(ScaleSimulator::State::Silent);
    int ticks = 0;
    std::optional<Weight> nested;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only the first tick reads, and that nested read is expected to give Error. Counting at
        // least two ticks shows the outer readWeight(400) processes events while waiting.
        if (++ticks == 1)
            nested = b.scale.readWeight(100);   // the port is busy with the outer reading
    });
    timer.start(10);
    EXPECT_EQ(b.scale.readWeight(400), Weight{});
    EXPECT_GE(ticks, 2);
    EXPECT_EQ(nested, only(Reading::Error));
    timer.stop();

    // deactivate runs from within the 10000 ms wait and must end it with a default Weight.
    // Afterwards scale is inactive and reads give a default Weight.
    QTimer::singleShot(50, [&] { b.scale.deactivate(); });
    const auto start = Clock::now();
    EXPECT_EQ(b.scale.readWeight(10000), Weight{});
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(b.scale.isActive());
    EXPECT_EQ(b.scale.readWeight(100), Weight{});
}

// Each case activates a fresh Scale on the same simulator path, and the Scale goes out of scope
// before the next case. The test opens the path itself to check the termios activate left: output
// speed, stop bits and non-canonical, no-echo mode. A baud of 0 yields 9600 for Toledo.
TEST(Scale, ActivateConfiguresThePort)
{
    ScaleSimulator sim(Model::Urano);
    sim.open();
    struct Case {
        Model model;
        int baud;
        speed_t speed;
        bool twoStopBits;
    };
    const Case cases[] = {
        {Model::Toledo, 2400, B2400, false},
        // 7E1 on a line already raw at that speed: the pseudo-terminal drops the framing and
        // nothing else changes.
        {Model::Toledo8217, 2400, B2400, false},
        {Model::Toledo, 0, B9600, false},   // empty balvelocidade: the model's default
        {Model::Urano, 19200, B19200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        Scale scale;
        activate(scale, sim.path(), c.model, c.baud);
        // O_NOCTTY stops this open from making the pseudo-terminal the test's controlling
        // terminal.
        const int fd = ::open(sim.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    }
}

// holder keeps the simulator's port active throughout, which the final "in use" case depends on.
// Every refused case must throw its exact message, leave the Scale inactive and read a default
// Weight. Model numbers 0 and 7 give the same message.
TEST(Scale, ActivateRefusesWhatItCannotUse)
{
    ScaleSimulator sim(Model::Toledo);
    sim.open();
    Scale holder;
    activate(holder, sim.path(), Model::Toledo);

    struct Case {
        QString port;
        int model;
        int baud;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("/dev/corvane-sem-balanca"), 2, 9600, QStringLiteral("A porta da balança /dev/corvane-sem-balanca não existe")},
        {QStringLiteral("  "), 2, 9600, QStringLiteral("Porta da balança não definida")},
        {QStringLiteral("/dev/null"), 2, 9600, QStringLiteral("/dev/null não é uma porta serial")},
        {sim.path(), 0, 9600, QStringLiteral("Modelo de balança não definido")},
        {sim.path(), 7, 9600, QStringLiteral("Modelo de balança não definido")},
        {sim.path(), 2, 12345, QStringLiteral("Velocidade da balança não suportada: 12345")},
        {sim.path(), 2, 9600, QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(sim.path())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        Scale scale;
        scale.setPort(c.port);
        scale.setModel(c.model);
        scale.setSpeed(c.baud);
        try {
            scale.activate();
            // Runs only if activate returned normally.
            ADD_FAILURE() << "activate did not throw";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_FALSE(scale.isActive());
        EXPECT_EQ(scale.readWeight(50), Weight{});
    }
    // The failed activations on the holder's path leave it active.
    EXPECT_TRUE(holder.isActive());
}

} // namespace
} // namespace corvane::scale
