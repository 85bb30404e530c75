/*
 * Drives a serial scale through a raw termios port. activate() checks the settings, then opens and
 * locks the port. It sets the model's speed and framing, verifies them by reading them back, and
 * only then stores the descriptor in fd_. readWeight() flushes stale input and sends the model's
 * request through send(). It then polls in short slices, feeding everything received so far to
 * decode() until a complete frame yields a Weight or the deadline passes. busy_ and the fd_ check
 * keep the events run while waiting from starting a second reading or reading a closed port.
 */
#include "platform/scale/scale.h"

#include "platform/serial/serial.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvane::scale {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 25;                 // events run at least this often while waiting
constexpr qsizetype kMaxReceived = 4096;     // a streaming scale's backlog beyond this is dropped

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Maps the errno of open() to a message the operator can act on: missing device, no permission,
// port taken by another program, or the system's own text for anything else.
[[noreturn]] void failOpening(const QString &port, int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        fail(QStringLiteral("A porta da balança %1 não existe").arg(port));
    case EACCES:
    case EPERM:
        fail(QStringLiteral("Sem permissão para abrir a porta da balança %1 (o usuário precisa pertencer ao grupo dialout)")
                 .arg(port));
    case EBUSY:
        fail(QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(port));
    default:
        fail(QStringLiteral("Não foi possível abrir a porta da balança %1: %2").arg(port, errorText(error)));
    }
}

// Checks that the settings a scale needs actually stuck: both speeds, flow control and line
// translation, raw local mode, no output processing, stop bits and receiver enabled. Data size and
// parity are left to sameFrame(), since a pseudo-terminal may drop those.
bool sameLine(const termios &a, const termios &b)
{
    constexpr tcflag_t kInput = IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK;
    constexpr tcflag_t kLocal = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    constexpr tcflag_t kControl = CSTOPB | CREAD | CRTSCTS;
    return cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b)
        && (a.c_iflag & kInput) == (b.c_iflag & kInput) && (a.c_lflag & kLocal) == (b.c_lflag & kLocal)
        && (a.c_oflag & OPOST) == (b.c_oflag & OPOST) && (a.c_cflag & kControl) == (b.c_cflag & kControl);
}

bool sameFrame(const termios &a, const termios &b)
{
    constexpr tcflag_t kFrame = CSIZE | PARENB | PARODD;
    return (a.c_cflag & kFrame) == (b.c_cflag & kFrame);
}

// Unix98 pseudo-terminal slaves (/dev/pts/N): majors 136 to 143.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// Rounded up, so 0.4 ms left gives 1 and poll() is not told 0 while time remains; a passed
// deadline gives 0.
int msUntil(Clock::time_point deadline)
{
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(remaining)>(remaining, 0));
}

} // namespace

Scale::~Scale() { deactivate(); }

void Scale::setPort(const QString &port) { port_ = port; }

void Scale::setModel(int number) { model_ = modelFromNumber(number); }

void Scale::setSpeed(int baud) { speed_ = baud; }

void Scale::activate()
{
    // Any port already open is closed first, and fd_ is assigned only after every check below
    // passes, so a throw leaves the scale inactive.
    deactivate();
    if (model_ == Model::None)
        fail(QStringLiteral("Modelo de balança não definido"));
    const QString port = port_.trimmed();
    if (port.isEmpty())
        fail(QStringLiteral("Porta da balança não definida"));
    const ModelInfo &info = modelInfo(model_);
    const int baud = speed_ > 0 ? speed_ : info.defaultSpeed;
    const std::optional<speed_t> speed = serial::baudRate(baud);
    if (!speed)
        fail(QStringLiteral("Velocidade da balança não suportada: %1").arg(baud));

    // O_NONBLOCK keeps open() from waiting on modem lines and makes later reads and writes return
    // EAGAIN instead of blocking.
    const int fd = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        failOpening(port, errno);
    // Closes the descriptor before throwing, so no failed check after open() leaks it.
    const auto giveUp = [fd](const QString &message) {
        ::close(fd);
        fail(message);
    };
    if (!::isatty(fd))
        giveUp(QStringLiteral("%1 não é uma porta serial").arg(port));
    // Two readers on one scale would take each other's replies.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        giveUp(QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(port));
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        giveUp(QStringLiteral("Não foi possível ler a configuração da porta da balança %1: %2").arg(port, errorText(errno)));
    serial::configure(t, info.frame(), speed);
    // Judged by what the port holds afterwards: glibc reports EINVAL when a pseudo-terminal
    // drops the data bits and parity (it carries bytes, not frames) and nothing else changed.
    const int failed = ::tcsetattr(fd, TCSANOW, &t) != 0 ? errno : 0;
    // The errno from tcsetattr only feeds the message; what decides is the re-read settings, first
    // sameLine(), then sameFrame(), which may differ only on a pseudo-terminal.
    termios actual{};
    if (::tcgetattr(fd, &actual) != 0 || !sameLine(actual, t))
        giveUp(QStringLiteral("Não foi possível configurar a porta da balança %1: %2")
                   .arg(port, errorText(failed ? failed : EINVAL)));
    if (!sameFrame(actual, t) && !isPseudoTerminal(fd))
        giveUp(QStringLiteral("A porta da balança %1 não aceita %2 bits de dados %3")
                   .arg(port)
                   .arg(info.dataBits)
                   .arg(info.parity == 'E'   ? QStringLiteral("com paridade par")
                        : info.parity == 'O' ? QStringLiteral("com paridade ímpar")
                                             : QStringLiteral("sem paridade")));
  ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    activeModel_ = model_;
    useAlternative_ = false;
}

void Scale::deactivate()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Writes all of data before the deadline, waiting on POLLOUT while the non-blocking port is full
// and retrying after EINTR; false on a timeout or any other write error. Empty data, as for scales
// that stream, succeeds without writing.
bool Scale::send(const QByteArray &data, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::write(fd_, data.constData() + sent, static_cast<size_t>(data.size() - sent));
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, msUntil(deadline)) == 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

Weight Scale::readWeight(int timeoutMs)
{
    // An event handler run by processEvents() below may call readWeight() again; that nested call
    // gets Error instead of reading the same port.
    if (busy_)
        return Weight{Reading::Error, {}};
    if (fd_ < 0)
        return Weight{};
    busy_ = true;
    // Clears busy_ on every return path, including the early returns below.
    struct BusyGuard {
        bool &busy;
        ~BusyGuard() { busy = false; }
    } guard{busy_};

    const int fd = fd_;
    const ModelInfo &info = modelInfo(activeModel_);
    // Negative timeouts count as 0: the request is still sent, but the loop then ends at once with
    // NoReply.
    const auto timeout = std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    const bool hasAlternative = !info.alternative.isEmpty();
    // Starts with the alternative request only when useAlternative_ says it was the one sent
    // second in the last reading that switched.
    const bool startsWithAlternative = hasAlternative && useAlternative_;
    bool switchedRequest = false;

    // A late reply to an earlier reading, or a streaming scale's backlog, is not this reading.
    ::tcflush(fd, TCIFLUSH);
    if (!send(startsWithAlternative ? info.alternative : info.request, timeoutMs))
        return Weight{Reading::Error, {}};

    QByteArray received;
    for (;;) {
        const int remaining = msUntil(deadline);
        if (remaining <= 0)
            return Weight{};
        // With a 3000 ms timeout and not one byte back by 1500 ms, the other request goes out
        // once; any byte received, even one that decodes to nothing, keeps the first request.
        if (hasAlternative && !switchedRequest && received.isEmpty() && Clock::now() >= start + timeout / 2) {
            switchedRequest = true;
            if (!send(startsWithAlternative ? info.request : info.alternative, remaining))
                return Weight{Reading::Error, {}};
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, std::min(remaining, kSliceMs));
        if (r < 0 && errno != EINTR)
            return Weight{Reading::Error, {}};
        if (r > 0) {
            bool gotBytes = false;
            char buf[512];
            // Drains what the non-blocking port holds; a read of 0 or EAGAIN ends the loop.
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    received.append(buf, n);
                    gotBytes = true;
                } else if (!(n < 0 && errno == EINTR)) {
                    break;
                }
            }
            // A device unplugged or a pseudo-terminal whose other side closed.
            if (!gotBytes && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return Weight{Reading::Error, {}};
            // Keeps only the newest quarter: 4100 bytes become the last 1024, so a streaming
            // scale's backlog cannot grow without bound.
            if (received.size() > kMaxReceived)
                received.remove(0, received.size() - kMaxReceived / 4);
            // The whole buffer is decoded each time, so a frame split across reads is found once
            // its end arrives.
            if (std::optional<Weight> weight = decode(activeModel_, received)) {
                if (switchedRequest)
                    useAlternative_ = !startsWithAlternative;
                return *weight;
            }
        }
        if (QCoreApplication::instance()) {
            // User input stays queued until the reading ends; other pending events keep running.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (fd_ != fd)
                return Weight{};   // deactivated meanwhile
        }
    }
}

// Any reading but Ok, NoReply and Error included, becomes 0.0, so callers that must tell them
// apart use readWeight().
double Scale::readWeightKg(int timeoutMs)
{
    const Weight weight = readWeight(timeoutMs);
    return weight.reading == Reading::Ok ? weight.kg.toDouble() : 0.0;
}

} // namespace corvane::scale
