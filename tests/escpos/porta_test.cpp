/*
 * Tests the printer port layer end to end. First, interpretarPorta must turn each port string into
 * the right EnderecoPorta. Then a PosPrinter must deliver exact bytes, checked against
 * bytesDoTrabalho, through each kind of port: plain file, FIFO and pseudo-terminal device, TCP
 * socket, and CUPS queue through lp. Each test that uses a real port sets up its own peer: a FIFO
 * or pty as the device, a QTcpServer or a listener that never reads as the network printer, or
 * shell scripts on PATH as lp and lpstat. Calls go in the order configurar, setPorta, Ativar, then
 * jobs. Ativar throws ErroImpressora and leaves the printer inactive when the port cannot be used.
 */
#include "platform/escpos/dialeto.h"
#include "platform/escpos/porta.h"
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

// fromHex skips characters that are not hex digits, so the expected byte strings below can be
// grouped with spaces.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}
// Comparing hex strings with spaces makes a failed EXPECT_EQ print readable byte dumps instead of
// raw binary.
std::string mostrar(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

// One job covers a centring tag, bold, a rule, accented letters, a QR code and a full cut, so tag
// translation and character encoding are exercised together.
const QString voucher = QStringLiteral("</ce><n>COMPROVANTE</n>\n</linha_simples>\nAÇÃO\n"
                                       "<qrcode>https://exemplo.com.br/q</qrcode>\n</corte_total>");

// Shared settings for the port tests. The expected bytes always come from bytesDoTrabalho on a
// printer with these same settings, so no test hard-codes the encoding of the voucher.
void configurar(PosPrinter &p, Modelo m = Modelo::EscPosEpson)
{
    p.setModelo(m);
    p.setCortaPapel(true);
    p.setTraduzirTags(true);
    p.setLinhasEntreCupons(5);
    p.setQRCode(2, 4, 0);
}

QByteArray lerArquivo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each row gives a port string and the fields interpretarPorta must return. An empty string, a
// bare or blank RAW:, a spaced queue name, a leading dash, a Windows path, a simulator with no
// folder and a TCP address without a host or with a bad port must all be recognised as such.
TEST(Porta, Grammar)
{
    struct Caso {
        QString porta;
        TipoPorta tipo;
        QString caminho;
        QString host;
        quint16 tcp;
    };
    const Caso casos[] = {
        {"", TipoPorta::Vazia, "", "", 9100},
        {"RAW:", TipoPorta::Vazia, "", "", 9100},
        {"RAW:  ", TipoPorta::Vazia, "", "", 9100},
        {"RAW:/dev/usb/lp0", TipoPorta::Dispositivo, "/dev/usb/lp0", "", 9100},
        {"/dev/ttyUSB0", TipoPorta::Dispositivo, "/dev/ttyUSB0", "", 9100},
        {"RAW:tcp:192.168.0.50:9101", TipoPorta::Tcp, "", "192.168.0.50", 9101},
        {"tcp:impressora.local", TipoPorta::Tcp, "", "impressora.local", 9100},
        {"tcp:[::1]:9200", TipoPorta::Tcp, "", "::1", 9200},
        {"tcp:host:0", TipoPorta::Invalida, "", "host", 0},
        {"tcp:host:99999", TipoPorta::Invalida, "", "host", 34463},
        {"tcp::9100", TipoPorta::Invalida, "", "", 9100},
        {"RAW:sim:/tmp/corvanepdv-impressora", TipoPorta::Simulador, "/tmp/corvanepdv-impressora", "", 9100},
        {"sim:", TipoPorta::Invalida, "", "", 9100},
        {"file:/tmp/ecf.txt", TipoPorta::Arquivo, "/tmp/ecf.txt", "", 9100},
        {"/tmp/ecf.txt", TipoPorta::Arquivo, "/tmp/ecf.txt", "", 9100},
        {"RAW:EPSON_TM_T20", TipoPorta::Cups, "EPSON_TM_T20", "", 9100},
        {"raw:caixa1", TipoPorta::Cups, "caixa1", "", 9100},
        {"RAW:EPSON TM-T20 Receipt", TipoPorta::Invalida, "EPSON TM-T20 Receipt", "", 9100},
        {"RAW:-oraw", TipoPorta::Invalida, "-oraw", "", 9100},
        {"c:\\temp\\ecf.txt", TipoPorta::Invalida, "c:\\temp\\ecf.txt", "", 9100},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.porta.toStdString());
        const EnderecoPorta e = interpretarPorta(c.porta);
        EXPECT_EQ(e.tipo, c.tipo);
        EXPECT_EQ(e.caminho, c.caminho);
        EXPECT_EQ(e.host, c.host);
        // The TCP port is compared only for Tcp rows, so 0 and 34463 (99999 modulo 65536) in the
        // Invalida rows are never checked.
        if (c.tipo == TipoPorta::Tcp) {
            EXPECT_EQ(e.portaTcp, c.tcp);
        }
    }
}

// Serial devices may name their speed and RTS/CTS flow control; other device paths keep their
// colons.
TEST(Porta, SerialSpeedAndFlowControlSuffix)
{
    // velocidade 0 stands for no speed given; rtscts is the flow-control flag.
    struct Caso {
        QString porta;
        TipoPorta tipo;
        QString caminho;
        int velocidade;
        bool rtscts;
    };
    // A speed that is empty, non-standard (9601), beyond 32 bits (4294967296) or non-numeric makes
    // the port Invalida, and so do an empty speed before rtscts, any other flow word, or an extra
    // field; caminho then keeps the whole string. The by-path name full of colons and
    // /dev/usb/lp0:9600 stay devices with their colons intact.
    const Caso casos[] = {
        {"/dev/ttyS0", TipoPorta::Dispositivo, "/dev/ttyS0", 0, false},
        {"/dev/ttyS0:115200", TipoPorta::Dispositivo, "/dev/ttyS0", 115200, false},
        {"RAW:/dev/ttyUSB0:9600:rtscts", TipoPorta::Dispositivo, "/dev/ttyUSB0", 9600, true},
        {"/dev/ttyACM0:19200:RTSCTS", TipoPorta::Dispositivo, "/dev/ttyACM0", 19200, true},
        {"/dev/ttyS0:", TipoPorta::Invalida, "/dev/ttyS0:", 0, false},
        {"/dev/ttyS0:9601", TipoPorta::Invalida, "/dev/ttyS0:9601", 0, false},
        {"/dev/ttyS0:4294967296", TipoPorta::Invalida, "/dev/ttyS0:4294967296", 0, false},
        {"/dev/ttyS0:rapido", TipoPorta::Invalida, "/dev/ttyS0:rapido", 0, false},
        {"/dev/ttyS0::rtscts", TipoPorta::Invalida, "/dev/ttyS0::rtscts", 0, false},
        {"/dev/ttyS0:9600:xonxoff", TipoPorta::Invalida, "/dev/ttyS0:9600:xonxoff", 0, false},
        {"/dev/ttyS0:9600:rtscts:1", TipoPorta::Invalida, "/dev/ttyS0:9600:rtscts:1", 0, false},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", TipoPorta::Dispositivo,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 0, false},
        {"/dev/usb/lp0:9600", TipoPorta::Dispositivo, "/dev/usb/lp0:9600", 0, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.porta.toStdString());
        const EnderecoPorta e = interpretarPorta(c.porta);
        EXPECT_EQ(e.tipo, c.tipo);
        // Compared as std::string so that a failure prints both paths.
        EXPECT_EQ(e.caminho.toStdString(), c.caminho.toStdString());
        EXPECT_EQ(e.velocidade, c.velocidade);
        EXPECT_EQ(e.rtscts, c.rtscts);
    }
}

// setPorta stores the string unchanged, and the contingency file defaults to ecf.txt in the system
// temp folder.
TEST(Porta, PortIsKeptExactlyAsSet)
{
    PosPrinter p;
    p.setPorta("RAW:");
    EXPECT_EQ(p.porta(), "RAW:");
    p.setPorta("");
    EXPECT_TRUE(p.porta().isEmpty());
    EXPECT_EQ(p.arquivoContingencia(), QDir::tempPath() + "/ecf.txt");
}

// A file port appends each job; copies are jobs of their own.
TEST(Porta, PlainFileReceivesTheJobs)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("saida.prn");
    PosPrinter p;
    configurar(p);
    p.setPorta("file:" + arquivo);
    p.Ativar();
    ASSERT_TRUE(p.ativo());
    // Two copies give two whole jobs. The drawer and cut calls then append their own bytes, so the
    // file must hold job, job and those bytes in call order.
    p.Imprimir(voucher, 2);
    p.AbrirGaveta(2);
    p.CortarPapel(true);
    const QByteArray job = p.bytesDoTrabalho(voucher);
    EXPECT_EQ(mostrar(lerArquivo(arquivo)), mostrar(job + job + hex("1b70013c78 1d5601")));
    // A plain file cannot answer, so the status stays unknown.
    EXPECT_FALSE(p.LerStatusImpressora().conhecido);
    p.Desativar();
    EXPECT_FALSE(p.ativo());
    // Once Desativar has run, every job throws.
    EXPECT_THROW(p.Imprimir("x"), ErroImpressora);
}

// The till's printer cannot be opened: the caller switches to the contingency file and
// activates again, which must work.
TEST(Porta, UnusablePortsThrowAndTheContingencyFileWorks)
{
    QTemporaryDir dir;
    // PATH is saved for restoring. With only the empty temp folder on it, the CUPS rows find
    // neither lp nor lpstat and must fail.
    const QByteArray pathAntes = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path())); // no lp here
    // A TCP port on which nothing listens.
    quint16 fechada = 0;
    {
        // The server closes when the block ends, which leaves a loopback port that refuses
        // connections.
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        fechada = s.serverPort();
    }
    // Each entry fails for its own reason: no port, a file in a missing folder, a missing device,
    // a refused connection, a queue with no lp, a spaced queue name, or a simulator with no
    // folder.
    const QString portas[] = {
        "",
        "RAW:",
        "RAW:" + dir.filePath("nao-existe/ecf.txt"),
        "/dev/corvane-nao-existe-lp9",
        QStringLiteral("tcp:127.0.0.1:%1").arg(fechada),
        "RAW:EPSON_TM_T20",
        "RAW:EPSON TM-T20 Receipt",
        "sim:",
    };
    for (const QString &porta : portas) {
        SCOPED_TRACE(porta.toStdString());
        PosPrinter p;
        configurar(p);
        p.setArquivoContingencia(dir.filePath("ecf.txt"));
        p.setPorta(porta);
        try {
            p.Ativar();
            ADD_FAILURE() << "Ativar did not throw";
        } catch (const ErroImpressora &e) {
            // The error must carry a non-empty message for the till to show.
            EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
        }
        EXPECT_FALSE(p.ativo());
        // After a failed Ativar, the same object must activate cleanly on the contingency path.
        p.setPorta(p.arquivoContingencia());
        p.Ativar();
        p.Imprimir("CONTINGENCIA");
    }
    qputenv("PATH", pathAntes);
    PosPrinter p;
    configurar(p);
    // Each of the eight loop rounds appends one job to the shared contingency file, so the file
    // holds exactly eight copies.
    EXPECT_EQ(lerArquivo(dir.filePath("ecf.txt")), p.bytesDoTrabalho("CONTINGENCIA").repeated(8));
}

// A device port: a FIFO under /dev/shm stands in for /dev/usb/lp0. It is not a character
// device, so no status is asked of it (the request would come back as an echo).
TEST(Porta, DeviceFileReceivesTheExactBytes)
{
    if (!QDir("/dev/shm").exists())
        GTEST_SKIP() << "no /dev/shm";
    // The pid keeps parallel runs apart, and a leftover FIFO from an earlier crashed run is
    // unlinked before mkfifo.
    const QString fifo = QStringLiteral("/dev/shm/corvane-escpos-%1").arg(::getpid());
    const QByteArray nome = QFile::encodeName(fifo);
    ::unlink(nome.constData());
    ASSERT_EQ(::mkfifo(nome.constData(), 0600), 0) << errno;
    // The read end is opened first and non-blocking, so the printer's write-only open finds a
    // reader. The read loop below then stops on EAGAIN once the pipe is drained, instead of
    // blocking.
    const int leitor = ::open(nome.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(leitor, 0);

    PosPrinter p;
    // Bematech, so the drawer bytes checked below are this model's.
    configurar(p, Modelo::EscBematech);
    p.setPorta("RAW:" + fifo);
    p.Ativar();
    p.Imprimir(voucher);
    p.AbrirGaveta();
    EXPECT_FALSE(p.LerStatusImpressora().conhecido);

    QByteArray recebido;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(leitor, buf, sizeof buf)) > 0)
        recebido.append(buf, n);
    // Only the job and the drawer bytes reach the FIFO; no status request is written to a
    // non-character device.
    EXPECT_EQ(mostrar(recebido), mostrar(p.bytesDoTrabalho(voucher) + hex("1b76c8")));
    p.Desativar();
    ::close(leitor);
    ::unlink(nome.constData());
}

// A pseudo-terminal is a character device under /dev/pts: the test plays the printer on the
// master side and answers the status requests.
TEST(Porta, DeviceStatusIsReadBack)
{
    // resposta1 and resposta2 answer the first and second status requests. gaveta and pouco are
    // the flags that must then be reported.
    struct Caso {
        Modelo modelo;
        QByteArray resposta1;
        QByteArray resposta2;
        bool gaveta;
        bool pouco;
    };
    // The two Epson rows differ only in their replies and expected flags; the Bematech row leaves
    // its second reply empty.
    const Caso casos[] = {
        {Modelo::EscPosEpson, hex("16"), hex("1e"), true, true},
        {Modelo::EscPosEpson, hex("12"), hex("12"), false, false},
        {Modelo::EscBematech, hex("05"), {}, true, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(int(c.modelo));
        // Opens a pseudo-terminal pair. The printer opens the slave path, which is a character
        // device, and the thread below plays the printer on the master.
        const int mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(mestre, 0);
        ASSERT_EQ(::grantpt(mestre), 0);
        ASSERT_EQ(::unlockpt(mestre), 0);
        // ptsname returns a static buffer, so the name is copied at once.
        const QString escravo = QString::fromLocal8Bit(::ptsname(mestre));

        PosPrinter p;
        configurar(p, c.modelo);
        p.setPorta(escravo);
        p.Ativar();

        QByteArray pedidos;
        // fim is atomic because the main thread sets it while the thread polls it. pedidos is read
        // only after join.
        std::atomic<bool> fim = false;
        std::thread impressora([&] {
            QList<QByteArray> respostas{c.resposta1, c.resposta2};
            while (!fim) {
                pollfd pf{mestre, POLLIN, 0};
                // The 50 ms poll lets the thread notice fim promptly after the status read
                // returns.
                if (::poll(&pf, 1, 50) <= 0)
                    continue;
                char b[64];
                const ssize_t n = ::read(mestre, b, sizeof b);
                if (n <= 0)
                    continue;
                pedidos.append(b, n);
                // Every request ends in its last byte: 01/04 after DLE EOT, ENQ for Bematech.
                if (!respostas.isEmpty() && !respostas.first().isEmpty())
                    (void)!::write(mestre, respostas.first().constData(), 1);
                // One reply is used up per read, whether it was answered or not. Replies therefore
                // stay in step with requests only while each request arrives in a single read, and
                // an empty entry leaves its request unanswered.
                if (!respostas.isEmpty())
                    respostas.removeFirst();
            }
        });
        // Writes the dialect's status requests and waits for the bytes the thread sends back.
        const StatusImpressora s = p.LerStatusImpressora();
        fim = true;
        impressora.join();
        p.Desativar();
        ::close(mestre);

        EXPECT_TRUE(s.conhecido);
        EXPECT_EQ(s.gavetaAberta, c.gaveta);
        EXPECT_EQ(s.poucoPapel, c.pouco);
        EXPECT_FALSE(s.semPapel);
        QByteArray esperado;
        // The master must have seen exactly the dialect's status queries, in order.
        for (const QByteArray &q : criarDialeto(c.modelo)->consultasStatus())
            esperado += q;
        EXPECT_EQ(mostrar(pedidos), mostrar(esperado));
    }
}

TEST(Porta, TcpReceivesTheExactBytes)
{
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    PosPrinter p;
    configurar(p, Modelo::EscPosStar);
    p.setPorta(QStringLiteral("RAW:tcp:127.0.0.1:%1").arg(servidor.serverPort()));
    p.Ativar(); // connects once to check the printer is there
    p.Imprimir(voucher);
    p.AbrirGaveta(1);

    // Connections are accepted only now: the kernel held them and their bytes meanwhile.
    QByteArray recebido;
    // Three connections are expected: the empty one from Ativar's check, the job, and the drawer.
    // Each is read until the peer closes or one second passes with no data.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(servidor.hasPendingConnections() || servidor.waitForNewConnection(3000));
        QTcpSocket *s = servidor.nextPendingConnection();
        while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(1000)) {
        }
        recebido += s->readAll();
        delete s;
    }
    // The job is followed by this model's drawer bytes.
    EXPECT_EQ(mostrar(recebido), mostrar(p.bytesDoTrabalho(voucher) + hex("07")));
}

// A printer on the LAN that takes the connection (the system completes it) and never reads:
// once the system's buffers are full a job cannot go on.
class ImpressoraParada {
public:
    // Binds loopback port 0 so the system picks a free port, then reads that port back with
    // getsockname. The small receive buffer is set before listen so queued connections start with
    // it. Accept is never called, so sent bytes pile up in kernel buffers. Any setup failure is
    // recorded without stopping the test.
    ImpressoraParada()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int pequeno = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &pequeno, sizeof pequeno);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), n) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            ADD_FAILURE() << "listener: " << errno;
        porta_ = ntohs(a.sin_port);
    }
    // Closing the listener also drops the connection still queued on it.
    ~ImpressoraParada() { ::close(fd_); }
    ImpressoraParada(const ImpressoraParada &) = delete;
    ImpressoraParada &operator=(const ImpressoraParada &) = delete;

    // Returns an opened TCP port made directly by criarPorta, without a PosPrinter, aimed at this
    // listener.
    std::unique_ptr<Porta> abrir() const
    {
        auto p = criarPorta(interpretarPorta(QStringLiteral("tcp:127.0.0.1:%1").arg(porta_)), Familia::Epson, 48);
        p->abrir();
        return p;
    }
    // Far beyond what the system buffers for one connection (a few MB).
    static QByteArray trabalhoGrande() { return QByteArray(64 << 20, 'x'); }

private:
    // Stays -1 if socket fails.
    int fd_ = -1;
    quint16 porta_ = 0;
};

// The job fails with the usual message after the write time-out (10 s without progress), and the
// till's timers kept firing all along.
TEST(Porta, StalledTcpJobFailsInTimeWhileEventsRun)
{
    const ImpressoraParada impressora;
    auto porta = impressora.abrir();
    // Timer ticks counted during enviar show whether the event loop kept running while the job
    // waited.
    int batidas = 0;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++batidas; });
    relogio.start(20);
    const auto inicio = std::chrono::steady_clock::now();
    try {
        porta->enviar(ImpressoraParada::trabalhoGrande());
        ADD_FAILURE() << "enviar did not throw";
    } catch (const ErroImpressora &e) {
        const QString mensagem = QString::fromUtf8(e.what());
        EXPECT_TRUE(mensagem.startsWith("Erro ao enviar dados para a impressora 127.0.0.1:") &&
                    mensagem.endsWith("timed out"))
            << e.what();
    }
    // A bound against a hang, not a measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
    // At 20 ms per tick, more than 50 ticks means events ran through over a second of the wait.
    EXPECT_GT(batidas, 50);
}

// While a job waits, an event may try another job on the same port (refused: the bytes would mix)
// or close the printer, destroying the port (the job ends at once).
TEST(Porta, EventsDuringAJobCannotStartAnotherAndMayCloseThePort)
{
    const ImpressoraParada impressora;
    std::unique_ptr<Porta> porta = impressora.abrir();
    // usada keeps a raw pointer for the outer call, because the timer handler resets porta while
    // that call is still running.
    Porta *const usada = porta.get();
    int batidas = 0;
    QString aninhado;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        ++batidas;
        // The first tick re-enters the same port. Its error text is kept for the check below.
        if (batidas == 1) {
            try {
                porta->enviar("x");
            } catch (const ErroImpressora &e) {
                aninhado = QString::fromUtf8(e.what());
            }
        } else if (batidas == 3) {
            // The third tick destroys the port out from under the pending enviar.
            porta.reset();
        }
    });
    relogio.start(20);
    const auto inicio = std::chrono::steady_clock::now();
    try {
        usada->enviar(ImpressoraParada::trabalhoGrande());
        ADD_FAILURE() << "enviar did not throw";
    } catch (const ErroImpressora &e) {
        // Destroying the port mid-send ends the outer call with the not-active error.
        EXPECT_STREQ(e.what(), "Impressora não está ativa");
    }
    // Five seconds is well inside the write time-out, so the call ended because of the reset, not
    // the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    EXPECT_TRUE(aninhado.contains("ocupada")) << aninhado.toStdString();
    EXPECT_FALSE(porta);
}

// The CUPS queue gets each job on lp's stdin, raw, named by argument (no shell in between).
TEST(Porta, CupsQueueGetsTheJobThroughLp)
{
    QTemporaryDir dir;
    // Writes an executable shell script into the temp folder for PATH to find.
    auto script = [&](const QString &nome, const QByteArray &corpo) {
        QFile f(dir.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + corpo);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    // The fake lp writes each argument on its own line to args and appends its stdin to dados,
    // both next to the script.
    script("lp", "d=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" >> \"$d/args\"\ncat >> \"$d/dados\"\n");
    // The fake lpstat succeeds only for -p caixa1, so every other queue counts as missing.
    script("lpstat", "[ \"$1\" = -p ] && [ \"$2\" = caixa1 ]\n");
    const QByteArray pathAntes = qgetenv("PATH");
    // The fakes are put ahead of the old PATH so they win over any real lp.
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + pathAntes);

    PosPrinter p;
    configurar(p, Modelo::EscDaruma);
    p.setPorta("RAW:outra");
    // lpstat fails for outra, so Ativar throws.
    EXPECT_THROW(p.Ativar(), ErroImpressora);
    p.setPorta("RAW:caixa1");
    p.Ativar();
    p.Imprimir(voucher);
    p.AbrirGaveta();
    qputenv("PATH", pathAntes);

    // There are two lp runs, one for the voucher and one for the drawer. Each passes -d caixa1 -o
    // raw as separate arguments.
    EXPECT_EQ(lerArquivo(dir.filePath("args")), "-d\ncaixa1\n-o\nraw\n-d\ncaixa1\n-o\nraw\n");
    // dados holds the stdin of both runs, concatenated.
    EXPECT_EQ(mostrar(lerArquivo(dir.filePath("dados"))), mostrar(p.bytesDoTrabalho(voucher) + hex("1b70")));
}

} // namespace
} // namespace corvane::escpos
