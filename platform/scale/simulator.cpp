/*
 * Plays a scale on a pseudo-terminal pair. The till opens the slave's path, and serveOnce() reads
 * its requests from the master and writes back frames built by frame() from the weight and state
 * under mutex_. For the streaming model, serveOnce() also writes a frame every kIntervalMs.
 * setWeight(), setState() and command() change the state from another thread, and serve() loops
 * serveOnce() until a stop is requested.
 */
#include "platform/scale/simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace corvane::scale {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;

// Decomposes, then drops the combining marks: "instável" becomes "instavel", so command() matches
// with or without accents.
QString withoutAccents(const QString &text)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out;
}

// Grams, rounded, of a weight in kg.
qint64 grams(Currency kg) { return (kg.units() + 5) / 10; }

// "1.250" with the given separator.
QByteArray kgText(qint64 g, char separator)
{
    // Integer grams split into kilograms and zero-padded grams: 1250 gives "1,250" and 5 gives
    // "0,005"; kg_ is never negative, so neither is g.
    return QByteArray::number(g / 1000) + separator + QByteArray::number(g % 1000).rightJustified(3, '0');
}

} // namespace

ScaleSimulator::ScaleSimulator(Model model) : model_(model) {}

ScaleSimulator::~ScaleSimulator()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

void ScaleSimulator::setWeight(Currency kg)
{
    std::lock_guard lock(mutex_);
    // Stores the magnitude with a state: -0.5 kg keeps 0.5 kg and reports Negative, while zero or
    // more makes the scale stable.
    kg_ = kg < Currency() ? -kg : kg;
    state_ = kg < Currency() ? State::Negative : State::Stable;
}

void ScaleSimulator::setState(State state)
{
    std::lock_guard lock(mutex_);
    state_ = state;
}

bool ScaleSimulator::command(const QString &line)
{
    // Trimmed, lower-cased and unaccented, so " Instável " names a state; any other text is tried
    // as a weight with the comma read as a decimal point, "1,250" as "1.250".
    QString text = withoutAccents(line.trimmed().toLower());
    static const std::pair<const char *, State> kStates[] = {
        {"estavel", State::Stable}, {"instavel", State::Unstable}, {"negativo", State::Negative},
        {"sobrecarga", State::Overload}, {"mudo", State::Silent},
    };
    for (const auto &[name, state] : kStates) {
        if (text == QLatin1String(name)) {
            setState(state);
            return true;
        }
    }
    const std::optional<Currency> kg = Currency::parse(text.replace(u',', u'.'));
    if (!kg)
        return false;
    setWeight(*kg);
    return true;
}

QString ScaleSimulator::status() const
{
    std::lock_guard lock(mutex_);
    switch (state_) {
    // Shows the stored weight even when it exceeds what frame() can carry; the frame then reports
    // overload.
    case State::Stable: return QString::fromLatin1(kgText(grams(kg_), ',')) + QStringLiteral(" kg");
    case State::Unstable: return QStringLiteral("instável");
    case State::Negative: return QStringLiteral("negativo");
    case State::Overload: return QStringLiteral("sobrecarga");
    case State::Silent: return QStringLiteral("mudo (não responde)");
    }
    return {};
}

QByteArray ScaleSimulator::frame() const
{
    if (state_ == State::Silent)
        return {};
    const qint64 g = grams(kg_);
    // A stable weight over 99.999 kg is sent as overload by every model.
    const bool fits = g <= 99999;   // 5 digits, 3 of them decimals
    const State state = state_ == State::Stable && !fits ? State::Overload : state_;
    switch (model_) {
    case Model::Filizola:
    case Model::Toledo: {
        // Indexed by State: Unstable, Negative and Overload fill all five digits with I, N or S;
        // index 0 is not used because Stable sends digits.
        static const char kLetter[] = {0, 'I', 'N', 'S'};
        const QByteArray field = state == State::Stable ? QByteArray::number(g).rightJustified(5, '0')
                                                        : QByteArray(5, kLetter[static_cast<int>(state)]);
        return STX + field + ETX;
    }
    case Model::Toledo8217: {
        if (state == State::Stable)
            return STX + kgText(g, '.').rightJustified(6, '0') + '\r';
        static const char kStatus[] = {0, 0x01, 0x04, 0x02};   // in motion, under zero, over capacity
        return QByteArray("\x02?") + kStatus[static_cast<int>(state)] + '\r';
    }
    case Model::Urano: {
        static const char *const kField[] = {nullptr, "IIIII", "NNNNN", "SSSSS"};
        const QByteArray field = state == State::Stable ? kgText(g, ',') : QByteArray(kField[static_cast<int>(state)]);
        // 1.250 kg gives STX, "PESO L:   1,250kg" CR LF, a fixed zero tare line, then ETX.
        return STX + QByteArray("PESO L: ") + field.rightJustified(7, ' ') + "kg\r\nTARA:   0,000kg\r\n" + ETX;
    }
    case Model::Generic: {
        static const char *const kPrefix[] = {"ST,GS,+", "US,GS,+", "ST,GS,-", "OL,GS,+"};
        // Overload shows 0, Negative at least 0.100 kg, and the number is capped at 999.999 kg to
        // keep its seven columns.
        const qint64 shown = state == State::Overload ? 0 : state == State::Negative ? std::max<qint64>(g, 100) : g;
        const QByteArray number = kgText(std::min<qint64>(shown, 999999), '.');
        return kPrefix[static_cast<int>(state)] + number.rightJustified(7, ' ') + "kg\r\n";
    }
    case Model::None:
        break;
    }
    return {};
}

QByteArray ScaleSimulator::reply(QByteArrayView received) const
{
    std::lock_guard lock(mutex_);
    return replyTo(received);
}

// Each request byte received gets one full frame, so two ENQs in one read get two frames; other
// bytes are ignored, and streaming and unset models never answer.
QByteArray ScaleSimulator::replyTo(QByteArrayView received) const
{
    if (state_ == State::Silent)
        return {};
    const auto request = [this](char c) {
        switch (model_) {
        case Model::Filizola:
        case Model::Toledo: return c == ENQ;
        case Model::Toledo8217: return c == 'W';
        case Model::Urano: return c == ENQ || c == EOT;
        case Model::Generic:
        case Model::None: break;
        }
        return false;
    };
    QByteArray reply;
    for (char c : received) {
        if (request(c))
            reply += frame();
    }
    return reply;
}

QByteArray ScaleSimulator::streamFrame() const
{
    std::lock_guard lock(mutex_);
    return model_ == Model::Generic && state_ != State::Silent ? frame() : QByteArray();
}

void ScaleSimulator::open()
{
    const auto fail = [](const char *step) {
        throw std::runtime_error(std::string("Pseudo-terminal da balança simulada: ") + step + ": " + std::strerror(errno));
    };
    // The master stays with the simulator; the slave's name becomes path() for the till.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail("posix_openpt");
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0)
        fail("grantpt/unlockpt/ptsname");
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        fail("open");
    // Raw before the till opens it: no echo of the replies back to us, no line buffering.
    termios t{};
    if (::tcgetattr(slave_, &t) != 0)
        fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_, TCSANOW, &t) != 0)
        fail("tcsetattr");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The master was made non-blocking just above, so serveOnce() can drain it and writeAll()
    // drops what does not fit instead of waiting.
    path_ = QString::fromLocal8Bit(name);
}

void ScaleSimulator::writeAll(const QByteArray &data)
{
    // Nobody reading fills the line; what does not fit is lost, as on a real cable.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(master_, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            return;
    }
}

int ScaleSimulator::serveOnce()
{
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            // Built and written under the lock: no reply with a weight that was already replaced.
            std::lock_guard lock(mutex_);
            writeAll(replyTo(QByteArrayView(buf, n)));
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    // Request models have no timer: -1 tells serve() to just wait for input.
    if (model_ != Model::Generic)
        return -1;
    const auto now = std::chrono::steady_clock::now();
    // nextFrame_ starts at the clock's epoch, so the first call sends a frame at once; after that
    // one goes out every kIntervalMs, and the return right after a frame is about 100.
    if (now >= nextFrame_) {
        std::lock_guard lock(mutex_);
        writeAll(frame());
        nextFrame_ = now + std::chrono::milliseconds(kIntervalMs);
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextFrame_ - now).count());
}

// Each poll ends when input arrives, the next frame is due or 20 ms pass, so a stop request is
// noticed within about 20 ms.
void ScaleSimulator::serve(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const int timeout = serveOnce();
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, timeout < 0 ? 20 : std::min(timeout, 20));
    }
}

} // namespace corvane::scale
