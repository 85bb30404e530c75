/*
 * Reaches printers through the ways a port text can name: a device, a TCP socket, a file, a CUPS
 * queue, a simulator, or an invalid text that only reports itself. parsePort reads the text into a
 * PortAddress, and makePort builds the Port for its type. Device, TCP and CUPS ports route every
 * wait through a Job, which marks their shared PortState busy while it lives. Job waits in short
 * blocking slices and runs pending non-input events between them. Those events may destroy the
 * port, so WaitingPort's destructor clears the shared alive flag, and Job::wait throws once it
 * sees it cleared. Every failure reaches the caller as a PrinterError.
 */
#include "platform/escpos/port.h"

#include "platform/escpos/simulator.h"
#include "platform/serial/serial.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::escpos {

namespace {

// Also bounds lpstat, the start of lp, closing a connection and reaping a killed process.
constexpr int connectTimeoutMs = 3000;
// Each time a write stalls, it gets this long again; it is not a limit for the whole job.
constexpr int writeTimeoutMs = 10000;
constexpr int lpTimeoutMs = 30000;
constexpr int sliceMs = 25; // pending events run at least this often while a port waits

// "/dev/ttyS0:115200" or "/dev/ttyS0:115200:rtscts" (e.path holds the whole text). False
// when the suffix is not one of these.
bool readSerialSuffix(PortAddress &e)
{
    // Example: "/dev/ttyS0:115200:rtscts" becomes path "/dev/ttyS0", speed 115200 and rtscts on.
    // Text without a colon is left unchanged and accepted.
    const QStringList parts = e.path.split(QLatin1Char(':'));
    if (parts.size() == 1)
        return true;
    if (parts.size() > 3 || parts.first().isEmpty())
        return false;
    bool ok = false;
    const uint bps = parts[1].toUInt(&ok);
    // A speed that serial::baudRate does not accept makes the address invalid, as does a
    // non-number.
    if (!ok || !serial::baudRate(int(bps)))
        return false;
    if (parts.size() == 3 && parts[2].compare(QLatin1String("rtscts"), Qt::CaseInsensitive) != 0)
        return false;
    e.path = parts.first();
    e.speed = int(bps);
    e.rtscts = parts.size() == 3;
    return true;
}

bool eventsCanRun()
{
    // processEvents needs an application and an event dispatcher. Without them, waits simply block
    // slice after slice.
    return QCoreApplication::instance() && QAbstractEventDispatcher::instance();
}

// What a waiting job keeps of its port across the events it lets run: one of them may close the
// printer, destroying the port, or start another job on the same port.
struct PortState {
    // Held by a shared_ptr, so a Job can still read it after the port that created it is
    // destroyed.
    bool alive = true;
    bool busy = false;
};

// One job (or the opening) on a port. All its waits go through it.
class Job {
public:
    Job(std::shared_ptr<PortState> state, const QString &name) : state_(std::move(state))
    {
        // An event run by another job's wait may try to use the same port. That attempt fails here
        // and does not interleave with the job already running.
        if (state_->busy)
            throw PrinterError(QStringLiteral("A impressora %1 está ocupada com outro trabalho").arg(name));
        state_->busy = true;
    }
    // Runs on every exit, exceptions included, so a failed job never leaves the port busy.
    ~Job() { state_->busy = false; }
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;

    // Waits until ready() holds or deadline expires, blocking in slice(ms) at most sliceMs at a
    // time and letting the pending events (not user input) run between slices. Returns whether
    // ready() held. Throws when an event closed the printer: the port is gone then, and neither
    // the callables nor the caller may touch it any more.
    template <typename Ready, typename Slice> bool wait(const QDeadlineTimer &deadline, Ready ready, Slice slice) const
    {
        for (;;) {
            // Checked before the deadline, so an already ready condition succeeds even with no
            // time left. Each slice is at most what remains, for example 120 slices of 25 ms for
            // 3000 ms.
            if (ready())
                return true;
            const qint64 remaining = deadline.remainingTime();
            if (remaining <= 0)
                return false;
            slice(int(std::min<qint64>(remaining, sliceMs)));
            if (ready())
                return true;
            if (eventsCanRun()) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (!state_->alive)
                    throw PrinterError(QStringLiteral("Impressora não está ativa"));
            }
        }
    }

private:
    std::shared_ptr<PortState> state_;
};

// A port whose jobs wait (see Job).
class WaitingPort : public Port {
public:
    ~WaitingPort() override { state_->alive = false; }

protected:
    std::shared_ptr<PortState> state() const { return state_; }

private:
    std::shared_ptr<PortState> state_ = std::make_shared<PortState>();
};

// Blocks up to ms for event on fd; with no descriptor yet, just sleeps ms.
void waitForDescriptor(qintptr fd, short event, int ms)
{
    // A socket still looking up its host has no descriptor. poll with no descriptors just sleeps
    // for the slice.
    if (fd < 0) {
        ::poll(nullptr, 0, ms);
        return;
    }
    pollfd p{int(fd), event, 0};
    ::poll(&p, 1, ms);
}

// Waits up to ms for a started process to end by itself. Whether it ran and ended.
bool waitForExit(const Job &t, QProcess &p, int ms)
{
    const bool ended = t.wait(
        QDeadlineTimer(ms), [&p] { return p.state() == QProcess::NotRunning; },
        [&p](int slice) { p.waitForFinished(slice); });
    // A process that failed to start is also NotRunning, so the error check tells it apart from
    // one that ran.
    return ended && p.error() != QProcess::FailedToStart;
}

// A process still running when it goes out of scope (time-out, printer closed meanwhile) is
// killed and reaped.
struct ProcessGuard {
    // Declared after its QProcess, so it is destroyed first and kills the process while the
    // QProcess still exists.
    explicit ProcessGuard(QProcess &process) : p(process) {}
    ProcessGuard(const ProcessGuard &) = delete;
    ProcessGuard &operator=(const ProcessGuard &) = delete;
    ~ProcessGuard()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(connectTimeoutMs);
        }
    }
    QProcess &p;
};

// CUPS queue names: printable, no blanks, '/', '#' or '\'; never taken for an option.
bool validQueueName(const QString &name)
{
    // A leading '-' would reach lp as an option instead of a queue name.
    if (name.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('#') ||
            c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

QString systemError(int code)
{
    return qt_error_string(code);
}

class DevicePort : public WaitingPort {
public:
    DevicePort(const QString &path, int speed, bool rtscts) : path_(path), speed_(speed), rtscts_(rtscts) {}
    ~DevicePort() override { close(); }

    void open() override
    {
        close();
        const QByteArray name = QFile::encodeName(path_);
        const int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_APPEND;
        // O_NONBLOCK makes a full device return EAGAIN instead of blocking, and writeAll then
        // waits through Job. Without read permission the device is opened write-only, and
        // readable_ stays false so it is never queried.
        fd_ = ::open(name.constData(), O_RDWR | flags);
        readable_ = fd_ >= 0;
        if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd_ = ::open(name.constData(), O_WRONLY | flags);
        if (fd_ < 0)
            throw PrinterError(QStringLiteral("Não foi possível abrir a porta %1: %2").arg(path_, systemError(errno)));
        struct stat st {};
        // Queries need a character device, and fstat tells it apart from a FIFO or regular file.
        charDevice_ = ::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode);
        if (::isatty(fd_)) {
            termios t{};
            bool configured = ::tcgetattr(fd_, &t) == 0;
            if (configured) {
                serial::configure(t, {8, 'N', 1, rtscts_}, serial::baudRate(speed_));
                configured = ::tcsetattr(fd_, TCSANOW, &t) == 0;
            }
            // A tty whose attributes cannot be set is still used when no speed was asked for. With
            // a speed, the failure closes the port and is reported.
            if (!configured && speed_ > 0) {
                const int error = errno;
                close();
                throw PrinterError(
                    QStringLiteral("Não foi possível configurar a porta %1: %2").arg(path_, systemError(error)));
            }
        }
    }

    void close() override
    {
        // Safe to call again: fd_ is -1 after the first close, and open() starts with it.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void send(const QByteArray &data) override
    {
        // The Job spans the whole write, so no other job can use the port in between.
        const Job t(state(), path_);
        writeAll(t, data);
    }

    // FIFOs and regular files standing in for a device would only echo what was written.
    bool canQuery() const override { return readable_ && charDevice_; }

    QList<QByteArray> query(const QList<QByteArray> &requests, int waitMs) override
    {
        QList<QByteArray> replies;
        if (!canQuery())
            return replies;
        const Job t(state(), path_);
        // Each request gets one byte back. The loop stops at the first request without a reply, so
        // replies can be fewer than requests.
        for (const QByteArray &request : requests) {
            // Leftover bytes would otherwise be taken as the reply to this request.
            discardInput();
            writeAll(t, request);
            char c = 0;
            if (!wait(t, POLLIN, waitMs) || ::read(fd_, &c, 1) != 1)
                break;
            replies.append(QByteArray(1, c));
        }
        return replies;
    }

private:
    void writeAll(const Job &t, const QByteArray &data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            // Partial writes advance done, and the rest is written on the next pass.
            const ssize_t n = ::write(fd_, data.constData() + done, size_t(data.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                throw PrinterError(
                    QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(path_, systemError(errno)));
            // EAGAIN, or a write of zero, waits until the device can take more. Only a wait that
            // ends without writability throws.
            if (!wait(t, POLLOUT, writeTimeoutMs))
                throw PrinterError(QStringLiteral("A impressora %1 não aceitou os dados (tempo esgotado)").arg(path_));
        }
    }

    // False on time-out, or when the device reports an error or hang-up instead.
    bool wait(const Job &t, short event, int ms) const
    {
        // Copied so the slice does not touch the port itself.
        const int fd = fd_;
        int r = 0;
        short received = 0;
        t.wait(
            QDeadlineTimer(ms), [&r] { return r != 0; },
            [&](int slice) {
                pollfd p{fd, event, 0};
                r = ::poll(&p, 1, slice);
                // An interrupted poll counts as nothing happened, and the wait goes on to the next
                // slice.
                if (r < 0 && errno == EINTR)
                    r = 0;
                received = p.revents;
            });
        // Only the asked-for event counts. revents holding just POLLERR or POLLHUP gives false.
        return r > 0 && (received & event) != 0;
    }

    void discardInput()
    {
        if (::isatty(fd_))
            ::tcflush(fd_, TCIFLUSH);
        char junk[64];
        // The descriptor is non-blocking, so the loop ends when read returns 0 or fails with
        // EAGAIN.
        while (::read(fd_, junk, sizeof junk) > 0) {
        }
    }

    QString path_;
    int speed_;
    bool rtscts_;
    int fd_ = -1;
    bool readable_ = false;
    bool charDevice_ = false;
};

// One connection per job: printers listening on 9100 often serve one client at a time and drop
// idle ones.
class TcpPort : public WaitingPort {
public:
    TcpPort(const QString &host, quint16 port) : host_(host), port_(port) {}

    void open() override
    {
        const Job t(state(), name());
        // Opening only proves the printer accepts a connection. Each send and query connects
        // again.
        openConnection(t)->disconnectFromHost();
    }

    void send(const QByteArray &data) override
    {
        const Job t(state(), name());
        auto s = openConnection(t);
        writeAll(t, *s, data);
        closeConnection(t, *s);
    }

    bool canQuery() const override { return true; }

    QList<QByteArray> query(const QList<QByteArray> &requests, int waitMs) override
    {
        QList<QByteArray> replies;
        const Job t(state(), name());
        auto s = openConnection(t);
        for (const QByteArray &request : requests) {
            // Drops bytes left from before, so only a reply to this request is read.
            s->readAll();
            writeAll(t, *s, request);
            // Also stops waiting when the connection drops. The check below then ends the queries.
            t.wait(
                QDeadlineTimer(waitMs),
                [&s] { return s->bytesAvailable() > 0 || s->state() != QAbstractSocket::ConnectedState; },
                [&s](int slice) { s->waitForReadyRead(slice); });
            if (s->bytesAvailable() <= 0)
                break;
            // Only the first byte of a reply is kept, as for device ports.
            replies.append(s->read(1));
        }
        closeConnection(t, *s);
        return replies;
    }

private:
    QString name() const { return QStringLiteral("%1:%2").arg(host_).arg(port_); }

    std::unique_ptr<QTcpSocket> openConnection(const Job &t)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(host_, port_);
        // Without an event loop, a single blocking wait is used.
        if (!eventsCanRun()) {
            // Nothing else could run meanwhile anyway.
            if (!s->waitForConnected(connectTimeoutMs))
                throw PrinterError(
                    QStringLiteral("Não foi possível conectar à impressora %1: %2").arg(name(), s->errorString()));
            return s;
        }
        // waitForConnected in slices would give up the attempt at each slice's end and would look
        // a host name up blocking: the socket's own notifiers and the asynchronous lookup move
        // the connection on while the events run.
        const auto connecting = [&s] {
            const QAbstractSocket::SocketState e = s->state();
            return e == QAbstractSocket::HostLookupState || e == QAbstractSocket::ConnectingState;
        };
        // Slices poll the descriptor for writability, which wakes the wait as soon as the
        // connection completes. The ready check reads the socket state that the events move on.
        t.wait(
            QDeadlineTimer(connectTimeoutMs), [&] { return !connecting(); },
            [&s](int slice) { waitForDescriptor(s->socketDescriptor(), POLLOUT, slice); });
        // Still connecting at the deadline means a time-out. abort() drops the attempt before the
        // error is thrown.
        if (connecting()) {
            s->abort();
            throw PrinterError(QStringLiteral("Não foi possível conectar à impressora %1: %2")
                                   .arg(name(), QAbstractSocket::tr("Socket operation timed out")));
        }
        if (s->state() != QAbstractSocket::ConnectedState)
            throw PrinterError(
                QStringLiteral("Não foi possível conectar à impressora %1: %2").arg(name(), s->errorString()));
        return s;
    }

    // Hands the bytes to the system; fails after writeTimeoutMs without progress.
    void writeAll(const Job &t, QTcpSocket &s, const QByteArray &data)
    {
        // Counted by the signal: a socket closed on an error drops what it still held, and the
        // events running meanwhile may write some of it.
        qint64 written = 0;
        // counter is the context of the connection, so the lambda is disconnected when counter
        // goes away on return, and written is never touched after that.
        QObject counter;
        QObject::connect(&s, &QIODevice::bytesWritten, &counter, [&written](qint64 n) { written += n; });
        // A socket that refuses or only partly buffers the data fails at once.
        if (s.write(data) != data.size())
            throw PrinterError(
                QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(name(), s.errorString()));
        while (written < data.size()) {
            const qint64 before = written;
            const auto progressed = [&] { return written > before || s.state() != QAbstractSocket::ConnectedState; };
            // Each round waits up to writeTimeoutMs for any progress, so a slow but moving
            // transfer never times out.
            t.wait(QDeadlineTimer(writeTimeoutMs), progressed, [&s](int slice) { s.waitForBytesWritten(slice); });
            // No progress, or a connection lost before everything was written, is an error.
            if (written == before || (written < data.size() && s.state() != QAbstractSocket::ConnectedState))
                throw PrinterError(
                    QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(name(), s.errorString()));
        }
    }

    static void closeConnection(const Job &t, QTcpSocket &s)
    {
        s.disconnectFromHost();
        // The result is ignored: a slow disconnect costs at most connectTimeoutMs and never fails
        // a job that was already sent.
        t.wait(
            QDeadlineTimer(connectTimeoutMs), [&s] { return s.state() == QAbstractSocket::UnconnectedState; },
            [&s](int slice) { s.waitForDisconnected(slice); });
    }

    QString host_;
    quint16 port_;
};

class FilePort : public Port {
public:
    explicit FilePort(const QString &path) : file_(path) {}

    void open() override
    {
        file_.close();
        // Append keeps what earlier jobs wrote, and calling open() again reopens the file.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw PrinterError(
                QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(file_.fileName(), file_.errorString()));
    }

    void close() override { file_.close(); }

    void send(const QByteArray &data) override
    {
        // Flushed on every send, so each job reaches the file before send returns.
        if (file_.write(data) != data.size() || !file_.flush())
            throw PrinterError(QStringLiteral("Erro ao gravar %1: %2").arg(file_.fileName(), file_.errorString()));
    }

private:
    QFile file_;
};

class CupsPort : public WaitingPort {
public:
    explicit CupsPort(const QString &queue) : queue_(queue) {}

    void open() override
    {
        lp_ = QStandardPaths::findExecutable(QStringLiteral("lp"));
        if (lp_.isEmpty())
            throw PrinterError(
                QStringLiteral("Impressora %1 indisponível: o comando lp (CUPS) não está instalado").arg(queue_));
        const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
        // Without lpstat the queue is not checked, and a missing queue shows up only when lp
        // fails.
        if (lpstat.isEmpty())
            return;
        const Job t(state(), queue_);
        QProcess p;
        const ProcessGuard guard{p};
        p.start(lpstat, {QStringLiteral("-p"), queue_});
        // lpstat -p must run, end normally and exit with 0 within connectTimeoutMs, or the queue
        // counts as not found.
        if (!waitForExit(t, p, connectTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw PrinterError(QStringLiteral("Impressora %1 não encontrada no sistema").arg(queue_));
    }

    void send(const QByteArray &data) override
    {
        const Job t(state(), queue_);
        QProcess p;
        const ProcessGuard guard{p};
        // "-o raw" passes the bytes to the queue as they are.
        p.start(lp_, {QStringLiteral("-d"), queue_, QStringLiteral("-o"), QStringLiteral("raw")});
        // Starting is waited for through Job as well, so events keep running and a closed printer
        // is noticed.
        const bool started = t.wait(
            QDeadlineTimer(connectTimeoutMs), [&p] { return p.state() != QProcess::Starting; },
            [&p](int slice) { p.waitForStarted(slice); });
        if (!started || p.error() == QProcess::FailedToStart)
            throw PrinterError(QStringLiteral("Não foi possível executar lp: %1").arg(p.errorString()));
        if (p.state() == QProcess::Running) { // an lp that already ended fails below
            p.write(data);
            // Closing stdin marks the end of the data for lp.
            p.closeWriteChannel();
        }
        if (!waitForExit(t, p, lpTimeoutMs))
            throw PrinterError(QStringLiteral("O envio para a impressora %1 não terminou").arg(queue_));
        // lp's error output becomes part of the message.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw PrinterError(QStringLiteral("Erro ao imprimir em %1: %2")
                                   .arg(queue_, QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    }

private:
    QString queue_;
    QString lp_;
};

class InvalidPort : public Port {
public:
    explicit InvalidPort(const QString &text) : text_(text) {}
    void open() override
    {
        // An empty text means no port was given, and any other text is quoted as written.
        throw PrinterError(text_.isEmpty() ? QStringLiteral("Porta da impressora não definida")
                                           : QStringLiteral("Porta da impressora inválida: %1").arg(text_));
    }
    // Every use fails with the same message as opening.
    void send(const QByteArray &) override { open(); }

private:
    QString text_;
};

} // namespace

PortAddress parsePort(const QString &port)
{
    QString s = port.trimmed();
    // A leading "RAW:" is ignored, and the rest is read as any port text.
    if (s.startsWith(QLatin1String("RAW:"), Qt::CaseInsensitive))
        s = s.mid(4).trimmed();
    PortAddress e;
    e.original = port;
    // An empty text keeps the PortAddress's default type and only carries the original text.
    if (s.isEmpty())
        return e;
    auto hasPrefix = [&s](const char *p) { return s.startsWith(QLatin1String(p), Qt::CaseInsensitive); };
    if (hasPrefix("tcp:")) {
        QString rest = s.mid(4);
        if (rest.startsWith(QLatin1String("//")))
            rest = rest.mid(2);
        e.type = PortType::Tcp;
        QString portText;
        // The brackets let an IPv6 host hold colons: "tcp:[::1]:9100" gives host "::1".
        if (rest.startsWith(QLatin1Char('['))) { // [IPv6]:port
            const qsizetype end = rest.indexOf(QLatin1Char(']'));
            if (end < 0) {
                e.type = PortType::Invalid;
                return e;
            }
            e.host = rest.mid(1, end - 1);
            const QString after = rest.mid(end + 1);
            if (!after.isEmpty()) {
                if (!after.startsWith(QLatin1Char(':'))) {
                    e.type = PortType::Invalid;
                    return e;
                }
                portText = after.mid(1);
            }
        } else {
            const qsizetype colon = rest.indexOf(QLatin1Char(':'));
            e.host = colon < 0 ? rest : rest.left(colon);
            if (colon >= 0)
                portText = rest.mid(colon + 1);
        }
        // Without port text, tcpPort keeps its default. Port 0, a value above 65535 or a
        // non-number makes the address invalid.
        if (!portText.isEmpty()) {
            bool ok = false;
            const uint n = portText.toUInt(&ok);
            if (!ok || n == 0 || n > 65535)
                e.type = PortType::Invalid;
            e.tcpPort = quint16(n);
        }
        if (e.host.isEmpty())
            e.type = PortType::Invalid;
        return e;
    }
    if (hasPrefix("sim:") || hasPrefix("file:")) {
        const bool sim = hasPrefix("sim:");
        e.path = s.mid(sim ? 4 : 5);
        e.type = e.path.isEmpty() ? PortType::Invalid : sim ? PortType::Simulator : PortType::File;
        return e;
    }
    e.path = s;
    // Only /dev/tty devices may carry a speed suffix. Other /dev paths are used as they are.
    if (s.startsWith(QLatin1String("/dev/")))
        e.type = !s.startsWith(QLatin1String("/dev/tty")) || readSerialSuffix(e) ? PortType::Device : PortType::Invalid;
    else if (s.startsWith(QLatin1Char('/')))
        e.type = PortType::File;
    else
        e.type = validQueueName(s) ? PortType::Cups : PortType::Invalid;
    return e;
}

std::unique_ptr<Port> makePort(const PortAddress &e, Family family, int columns)
{
    switch (e.type) {
    case PortType::Device:
        return std::make_unique<DevicePort>(e.path, e.speed, e.rtscts);
    case PortType::Tcp:
        return std::make_unique<TcpPort>(e.host, e.tcpPort);
    case PortType::Simulator:
        return std::make_unique<SimulatorPort>(e.path, family, columns);
    case PortType::File:
        return std::make_unique<FilePort>(e.path);
    case PortType::Cups:
        return std::make_unique<CupsPort>(e.path);
    case PortType::Empty:
        // The empty InvalidPort text gives the message that no port is set.
        return std::make_unique<InvalidPort>(QString());
    case PortType::Invalid:
        break;
    }
    // Invalid addresses, and any type not handled above, report their original text.
    return std::make_unique<InvalidPort>(e.original);
}

} // namespace corvane::escpos
