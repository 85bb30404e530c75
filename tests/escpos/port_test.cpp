/*
 * Tests how port strings are parsed and how PosPrinter and Port deliver bytes to plain files, a
 * FIFO, a pseudo-terminal, TCP listeners and a CUPS queue reached through lp and lpstat scripts
 * placed on PATH. The delivery tests build their expected bytes with jobBytes on a printer
 * configured the same way, so they check transport, not formatting. Tests that change PATH restore
 * it before their final checks. StalledPrinter is a loopback listener that never accepts, used to
 * hold Port::send in a blocked write while a QTimer keeps firing on the same thread.
 */
#include "support/bytes.h"
#include "platform/escpos/dialect.h"
#include "platform/escpos/port.h"
#include "platform/escpos/posprinter.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane::escpos {
namespace {

using corvane::test::dump;
using corvane::test::hex;

// Mixes alignment, style tags, a rule, accented text, a QR code and a closing cut tag, so each
// transport carries every kind of command the jobs produce.
const QString voucher = QStringLiteral("</ce><n>COMPROVANTE</n>\n</linha_simples>\nAÇÃO\n"
                                       "<qrcode>https://exemplo.com.br/q</qrcode>\n</corte_total>");

// Columns are left as PosPrinter sets them and the gap is five lines; only the comparisons with
// jobBytes depend on these values.
void configure(PosPrinter &p, Model m = Model::EscPosEpson)
{
    p.setModel(m);
    p.setCutPaper(true);
    p.setTranslateTags(true);
    p.setLinesBetweenReceipts(5);
    p.setQRCode(2, 4, 0);
}

// Returns an empty array when the file cannot be opened, so a missing output fails the comparison
// instead of aborting the test.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Port, Grammar)
{
    struct Case {
        QString port;
        PortType type;
        QString path;
        QString host;
        quint16 tcp;
    };
    // In these cases an empty or blank RAW: port is Empty, tcp: defaults to 9100, and a bare name
    // goes to CUPS unless it holds a space or starts with a dash.
    const Case cases[] = {
        {"", PortType::Empty, "", "", 9100},
        {"RAW:", PortType::Empty, "", "", 9100},
        {"RAW:  ", PortType::Empty, "", "", 9100},
        {"RAW:/dev/usb/lp0", PortType::Device, "/dev/usb/lp0", "", 9100},
        {"/dev/ttyUSB0", PortType::Device, "/dev/ttyUSB0", "", 9100},
        {"RAW:tcp:192.168.0.50:9101", PortType::Tcp, "", "192.168.0.50", 9101},
        {"tcp:impressora.local", PortType::Tcp, "", "impressora.local", 9100},
        {"tcp:[::1]:9200", PortType::Tcp, "", "::1", 9200},
        {"tcp:host:0", PortType::Invalid, "", "host", 0},
        {"tcp:host:99999", PortType::Invalid, "", "host", 34463},
        {"tcp::9100", PortType::Invalid, "", "", 9100},
        {"RAW:sim:/tmp/corvanepdv-impressora", PortType::Simulator, "/tmp/corvanepdv-impressora", "", 9100},
        {"sim:", PortType::Invalid, "", "", 9100},
        {"file:/tmp/ecf.txt", PortType::File, "/tmp/ecf.txt", "", 9100},
        {"/tmp/ecf.txt", PortType::File, "/tmp/ecf.txt", "", 9100},
        {"RAW:EPSON_TM_T20", PortType::Cups, "EPSON_TM_T20", "", 9100},
        {"raw:caixa1", PortType::Cups, "caixa1", "", 9100},
        {"RAW:EPSON TM-T20 Receipt", PortType::Invalid, "EPSON TM-T20 Receipt", "", 9100},
        {"RAW:-oraw", PortType::Invalid, "-oraw", "", 9100},
        {"c:\\temp\\ecf.txt", PortType::Invalid, "c:\\temp\\ecf.txt", "", 9100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        const PortAddress e = parsePort(c.port);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.path, c.path);
        EXPECT_EQ(e.host, c.host);
        // The port is checked only for Tcp, so the values listed for invalid ports, such as 34463
        // (99999 - 65536), are not asserted.
        if (c.type == PortType::Tcp) {
            EXPECT_EQ(e.tcpPort, c.tcp);
        }
    }
}

// Serial devices may name their speed and RTS/CTS flow control; other device paths keep their
// colons.
TEST(Port, SerialSpeedAndFlowControlSuffix)
{
    struct Case {
        QString port;
        PortType type;
        QString path;
        int speed;
        bool rtscts;
    };
    // A bad speed or flag makes the whole port Invalid and keeps the full string as path;
    // 4294967296 is one past the largest unsigned 32-bit value.
    const Case cases[] = {
        {"/dev/ttyS0", PortType::Device, "/dev/ttyS0", 0, false},
        {"/dev/ttyS0:115200", PortType::Device, "/dev/ttyS0", 115200, false},
        {"RAW:/dev/ttyUSB0:9600:rtscts", PortType::Device, "/dev/ttyUSB0", 9600, true},
        {"/dev/ttyACM0:19200:RTSCTS", PortType::Device, "/dev/ttyACM0", 19200, true},
        {"/dev/ttyS0:", PortType::Invalid, "/dev/ttyS0:", 0, false},
        {"/dev/ttyS0:9601", PortType::Invalid, "/dev/ttyS0:9601", 0, false},
        {"/dev/ttyS0:4294967296", PortType::Invalid, "/dev/ttyS0:4294967296", 0, false},
        {"/dev/ttyS0:rapido", PortType::Invalid, "/dev/ttyS0:rapido", 0, false},
        {"/dev/ttyS0::rtscts", PortType::Invalid, "/dev/ttyS0::rtscts", 0, false},
        {"/dev/ttyS0:9600:xonxoff", PortType::Invalid, "/dev/ttyS0:9600:xonxoff", 0, false},
        {"/dev/ttyS0:9600:rtscts:1", PortType::Invalid, "/dev/ttyS0:9600:rtscts:1", 0, false},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", PortType::Device,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 0, false},
        {"/dev/usb/lp0:9600", PortType::Device, "/dev/usb/lp0:9600", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        const PortAddress e = parsePort(c.port);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.path.toStdString(), c.path.toStdString());
        EXPECT_EQ(e.speed, c.speed);
        EXPECT_EQ(e.rtscts, c.rtscts);
    }
}

TEST(Port, PortIsKeptExactlyAsSet)
{
    PosPrinter p;
    p.setPort("RAW:");
    EXPECT_EQ(p.port(), "RAW:");
    p.setPort("");
    EXPECT_TRUE(p.port().isEmpty());
    // An empty port leaves the fallback file at its default name in the system temp directory.
    EXPECT_EQ(p.fallbackFile(), QDir::tempPath() + "/ecf.txt");
}

// A file port appends each job; copies are jobs of their own.
TEST(Port, PlainFileReceivesTheJobs)
{
    QTemporaryDir dir;
    const QString outFile = dir.filePath("saida.prn");
    PosPrinter p;
    configure(p);
    p.setPort("file:" + outFile);
    p.activate();
    ASSERT_TRUE(p.isActive());
    // Two copies write the voucher twice, then the drawer and cut commands append their own bytes
    // to the same file.
    p.print(voucher, 2);
    p.openDrawer(2);
    p.cutPaper(true);
    const QByteArray job = p.jobBytes(voucher);
    EXPECT_EQ(dump(readFile(outFile)), dump(job + job + hex("1b70013c78 1d5601")));
    // A plain file gives no status back, so the status stays unknown.
    EXPECT_FALSE(p.readStatus().known);
    p.deactivate();
    EXPECT_FALSE(p.isActive());
    EXPECT_THROW(p.print("x"), PrinterError);
}

// The till's printer cannot be opened: the caller switches to the contingency file and
// activates again, which must work.
TEST(Port, UnusablePortsThrowAndTheContingencyFileWorks)
{
    QTemporaryDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    // The CUPS names below then cannot be reached through any installed command.
    qputenv("PATH", QFile::encodeName(dir.path())); // no lp here
    // A TCP port on which nothing listens.
    quint16 closedPort = 0;
    {
        // The server closes when the block ends, leaving a port number on which nothing listens.
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        closedPort = s.serverPort();
    }
    const QString ports[] = {
        "",
        "RAW:",
        "RAW:" + dir.filePath("nao-existe/ecf.txt"),
        "/dev/corvane-nao-existe-lp9",
        QStringLiteral("tcp:127.0.0.1:%1").arg(closedPort),
        "RAW:EPSON_TM_T20",
        "RAW:EPSON TM-T20 Receipt",
        "sim:",
    };
    for (const QString &port : ports) {
        SCOPED_TRACE(port.toStdString());
        PosPrinter p;
        configure(p);
        p.setFallbackFile(dir.filePath("ecf.txt"));
        p.setPort(port);
        try {
            p.activate();
            ADD_FAILURE() << "activate did not throw";
        } catch (const PrinterError &e) {
            EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
        }
        EXPECT_FALSE(p.isActive());
        // The same printer, after its failed activation, must activate on the fallback file.
        p.setPort(p.fallbackFile());
        p.activate();
        p.print("CONTINGENCIA");
    }
    qputenv("PATH", oldPath);
    PosPrinter p;
    configure(p);
    // Each of the eight ports left one job in the shared fallback file, appended one after
    // another.
    EXPECT_EQ(readFile(dir.filePath("ecf.txt")), p.jobBytes("CONTINGENCIA").repeated(8));
}

// A device port: a FIFO under /dev/shm stands in for /dev/usb/lp0. It is not a character
// device, so no status is asked of it (the request would come back as an echo).
TEST(Port, DeviceFileReceivesTheExactBytes)
{
    if (!QDir("/dev/shm").exists())
        GTEST_SKIP() << "no /dev/shm";
    // The process id keeps the FIFO name apart from that of any other test run at the same time.
    const QString fifo = QStringLiteral("/dev/shm/corvane-escpos-%1").arg(::getpid());
    const QByteArray name = QFile::encodeName(fifo);
    ::unlink(name.constData());
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0) << errno;
    // The reader is opened before activate so the printer's open for writing finds a reader, and
    // non-blocking so the drain loop below stops once the FIFO is empty instead of waiting for
    // more data.
    const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    PosPrinter p;
    configure(p, Model::EscBematech);
    p.setPort("RAW:" + fifo);
    p.activate();
    p.print(voucher);
    p.openDrawer();
    EXPECT_FALSE(p.readStatus().known);

    QByteArray received;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0)
        received.append(buf, n);
    // Bematech's drawer command follows the voucher on the same device.
    EXPECT_EQ(dump(received), dump(p.jobBytes(voucher) + hex("1b76c8")));
    p.deactivate();
    ::close(reader);
    ::unlink(name.constData());
}

// A pseudo-terminal is a character device under /dev/pts: the test plays the printer on the
// master side and answers the status requests.
TEST(Port, DeviceStatusIsReadBack)
{
    struct Case {
        Model model;
        QByteArray reply1;
        QByteArray reply2;
        bool drawer;
        bool paperLow;
    };
    const Case cases[] = {
        {Model::EscPosEpson, hex("16"), hex("1e"), true, true},
        {Model::EscPosEpson, hex("12"), hex("12"), false, false},
        {Model::EscBematech, hex("05"), {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.model));
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        // The slave side is what the printer opens as its device path.
        const QString slave = QString::fromLocal8Bit(::ptsname(master));

        PosPrinter p;
        configure(p, c.model);
        p.setPort(slave);
        p.activate();

        QByteArray requests;
        // Set from the test thread once readStatus returns; the 50 ms poll below lets the helper
        // thread see it promptly.
        std::atomic<bool> done = false;
        std::thread printer([&] {
            QList<QByteArray> replies{c.reply1, c.reply2};
            while (!done) {
                pollfd pf{master, POLLIN, 0};
                if (::poll(&pf, 1, 50) <= 0)
                    continue;
                char b[64];
                const ssize_t n = ::read(master, b, sizeof b);
                if (n <= 0)
                    continue;
                requests.append(b, n);
                // Every request ends in its last byte: 01/04 after DLE EOT, ENQ for Bematech.
                if (!replies.isEmpty() && !replies.first().isEmpty())
                    (void)!::write(master, replies.first().constData(), 1);
                if (!replies.isEmpty())
                    replies.removeFirst();
            }
        });
        // Runs on the test thread while the helper thread plays the printer on the master side.
        const PrinterStatus s = p.readStatus();
        done = true;
        printer.join();
        p.deactivate();
        ::close(master);

        EXPECT_TRUE(s.known);
        EXPECT_EQ(s.drawerOpen, c.drawer);
        EXPECT_EQ(s.lowPaper, c.paperLow);
        EXPECT_FALSE(s.noPaper);
        QByteArray expected;
        // The requests seen must be exactly the dialect's own list, concatenated in its order.
        for (const QByteArray &q : makeDialect(c.model)->statusRequests())
            expected += q;
        EXPECT_EQ(dump(requests), dump(expected));
    }
}

TEST(Port, TcpReceivesTheExactBytes)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    PosPrinter p;
    configure(p, Model::EscPosStar);
    p.setPort(QStringLiteral("RAW:tcp:127.0.0.1:%1").arg(server.serverPort()));
    p.activate(); // connects once to check the printer is there
    p.print(voucher);
    p.openDrawer(1);

    // Connections are accepted only now: the kernel held them and their bytes meanwhile.
    QByteArray received;
    // Three connections: the check made by activate, the voucher, and the drawer command; the
    // check adds no bytes to the expected result.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(3000));
        QTcpSocket *s = server.nextPendingConnection();
        // Reads until the peer closes or a second passes with nothing new.
        while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(1000)) {
        }
        received += s->readAll();
        delete s;
    }
    // Star's drawer command is sent after the voucher.
    EXPECT_EQ(dump(received), dump(p.jobBytes(voucher) + hex("07")));
}

// A printer on the LAN that takes the connection (the system completes it) and never reads:
// once the system's buffers are full a job cannot go on.
class StalledPrinter {
public:
    StalledPrinter()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer, with no accept and no reads, makes the sender's writes stop
        // soon.
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A zeroed address with port 0 lets the system pick a free port, which getsockname then
        // reads back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), n) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            ADD_FAILURE() << "listener: " << errno;
        port_ = ntohs(a.sin_port);
    }
    ~StalledPrinter() { ::close(fd_); }
    StalledPrinter(const StalledPrinter &) = delete;
    StalledPrinter &operator=(const StalledPrinter &) = delete;

    // Opens a Port directly, without PosPrinter, so the tests call send themselves.
    std::unique_ptr<Port> open() const
    {
        auto p = makePort(parsePort(QStringLiteral("tcp:127.0.0.1:%1").arg(port_)), Family::Epson, 48);
        p->open();
        return p;
    }
    // Far beyond what the system buffers for one connection (a few MB).
    static QByteArray bigJob() { return QByteArray(64 << 20, 'x'); }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// The job fails with the usual message after the write time-out (10 s without progress), and the
// till's timers kept firing all along.
TEST(Port, StalledTcpJobFailsInTimeWhileEventsRun)
{
    const StalledPrinter printer;
    auto port = printer.open();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // With a 20 ms interval, more than 50 ticks means at least a second of timer events ran while
    // send was waiting.
    timer.start(20);
    const auto start = std::chrono::steady_clock::now();
    try {
        port->send(StalledPrinter::bigJob());
        ADD_FAILURE() << "send did not throw";
    } catch (const PrinterError &e) {
        const QString message = QString::fromUtf8(e.what());
        // The message names the printer's address and ends with the socket's time-out text.
        EXPECT_TRUE(message.startsWith("Erro ao enviar dados para a impressora 127.0.0.1:") &&
                    message.endsWith("timed out"))
            << e.what();
    }
    // A bound against a hang, not a measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_GT(ticks, 50);
}

// While a job waits, an event may try another job on the same port (refused: the bytes would mix)
// or close the printer, destroying the port (the job ends at once).
TEST(Port, EventsDuringAJobCannotStartAnotherAndMayCloseThePort)
{
    const StalledPrinter printer;
    std::unique_ptr<Port> port = printer.open();
    // Kept as a raw pointer because the timer destroys the port through the unique_ptr while send
    // is still running.
    Port *const used = port.get();
    int ticks = 0;
    QString nested;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (ticks == 1) {
            try {
                // A second send on the same port while the first one waits must be refused with a
                // busy message.
                port->send("x");
            } catch (const PrinterError &e) {
                nested = QString::fromUtf8(e.what());
            }
        } else if (ticks == 3) {
            // Destroys the port from inside its own send, which must then end at once.
            port.reset();
        }
    });
    timer.start(20);
    const auto start = std::chrono::steady_clock::now();
    try {
        used->send(StalledPrinter::bigJob());
        ADD_FAILURE() << "send did not throw";
    } catch (const PrinterError &e) {
        // The waiting send reports the printer as inactive once the port is gone.
        EXPECT_STREQ(e.what(), "Impressora não está ativa");
    }
    // Well under the 10 s write time-out, so the send ended because of the destruction and not
    // because of the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(nested.contains("ocupada")) << nested.toStdString();
    EXPECT_FALSE(port);
}

// The CUPS queue gets each job on lp's stdin, raw, named by argument (no shell in between).
TEST(Port, CupsQueueGetsTheJobThroughLp)
{
    QTemporaryDir dir;
    // Writes an executable sh script into the temp dir under the given name.
    auto script = [&](const QString &name, const QByteArray &body) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // lp writes each argument on its own line to args and appends its stdin to dados.
    script("lp", "d=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" >> \"$d/args\"\ncat >> \"$d/dados\"\n");
    // lpstat succeeds only when asked about the queue caixa1 with -p.
    script("lpstat", "[ \"$1\" = -p ] && [ \"$2\" = caixa1 ]\n");
    const QByteArray oldPath = qgetenv("PATH");
    // Prepended so these scripts are found before any installed lp or lpstat.
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);

    PosPrinter p;
    configure(p, Model::EscDaruma);
    p.setPort("RAW:outra");
    // The lpstat check fails for any queue other than caixa1, so activation throws.
    EXPECT_THROW(p.activate(), PrinterError);
    p.setPort("RAW:caixa1");
    p.activate();
    p.print(voucher);
    p.openDrawer();
    qputenv("PATH", oldPath);

    // Exactly two lp runs, one for the voucher and one for the drawer, so activation itself runs
    // no lp.
    EXPECT_EQ(readFile(dir.filePath("args")), "-d\ncaixa1\n-o\nraw\n-d\ncaixa1\n-o\nraw\n");
    // Daruma's drawer command is appended after the voucher in the data lp received.
    EXPECT_EQ(dump(readFile(dir.filePath("dados"))), dump(p.jobBytes(voucher) + hex("1b70")));
}

} // namespace
} // namespace corvane::escpos
