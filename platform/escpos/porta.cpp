/*
 * Turns a printer port string into an address and builds the port object that carries ESC/POS jobs
 * to a device file, a TCP socket, a plain file, a CUPS queue through lp, or the simulator. The
 * device, TCP and CUPS ports derive from PortaQueEspera, which shares one EstadoPorta with every
 * Trabalho the port creates. Each job or opening builds a Trabalho that marks the port busy and
 * runs all its waits through Trabalho::esperar, which blocks in short slices and lets pending
 * events run between them. interpretarPorta picks the type from the string's prefix, and
 * criarPorta maps that type to a class; empty or invalid ports become PortaInvalida, which throws
 * on use.
 */
#include "platform/escpos/porta.h"

#include "platform/escpos/simulador.h"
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

// Deadlines in milliseconds. The first covers connecting, disconnecting, lpstat, lp start-up and
// reaping a killed process. The second is how long a printer may take no bytes before the job
// fails. The third bounds a whole lp run.
constexpr int esperaConexaoMs = 3000;
constexpr int esperaEscritaMs = 10000;
constexpr int esperaLpMs = 30000;
constexpr int fatiaMs = 25; // pending events run at least this often while a port waits

// "/dev/ttyS0:115200" or "/dev/ttyS0:115200:rtscts" (e.caminho holds the whole text). False
// when the suffix is not one of these.
bool lerSufixoSerial(EnderecoPorta &e)
{
    // A path with no colon is a single part and is accepted as it stands, so "/dev/ttyUSB0" keeps
    // velocidade at 0.
    const QStringList partes = e.caminho.split(QLatin1Char(':'));
    if (partes.size() == 1)
        return true;
    // Rejects a fourth field or an empty path before the first colon, e.g. ":9600".
    if (partes.size() > 3 || partes.first().isEmpty())
        return false;
    bool ok = false;
    // Example: "/dev/ttyS0:115200:rtscts" splits into three parts. 115200 must convert and be
    // accepted by serial::baudRate. An empty speed, as in "/dev/ttyS0:", fails toUInt.
    const uint bps = partes[1].toUInt(&ok);
    if (!ok || !serial::baudRate(int(bps)))
        return false;
    // The option is compared case-insensitively, so ":RTSCTS" is accepted too.
    if (partes.size() == 3 && partes[2].compare(QLatin1String("rtscts"), Qt::CaseInsensitive) != 0)
        return false;
    // e is changed only after every check has passed.
    e.caminho = partes.first();
    e.velocidade = int(bps);
    e.rtscts = partes.size() == 3;
    return true;
}

// Events run only when both an application object and an event dispatcher for this thread exist.
// Otherwise the waits simply block slice after slice.
bool eventosPodemRodar()
{
    return QCoreApplication::instance() && QAbstractEventDispatcher::instance();
}

// What a waiting job keeps of its port across the events it lets run: one of them may close the
// printer, destroying the port, or start another job on the same port.
struct EstadoPorta {
    // Cleared by the PortaQueEspera destructor. The shared_ptr lets a waiting Trabalho still read
    // it after the port is gone.
    bool viva = true;
    // Set for the lifetime of one Trabalho, so jobs on a port never overlap.
    bool ocupada = false;
};

// One job (or the opening) on a port. All its waits go through it.
class Trabalho {
public:
    // nome only appears in the message. A throw here skips the destructor, so the running job's
    // busy flag stays set.
    Trabalho(std::shared_ptr<EstadoPorta> estado, const QString &nome) : estado_(std::move(estado))
    {
        if (estado_->ocupada)
            throw ErroImpressora(QStringLiteral("A impressora %1 está ocupada com outro trabalho").arg(nome));
        estado_->ocupada = true;
    }
    // Clears the flag on every exit, including exceptions thrown by the job.
    ~Trabalho() { estado_->ocupada = false; }
    Trabalho(const Trabalho &) = delete;
    Trabalho &operator=(const Trabalho &) = delete;

    // Waits until pronto() holds or prazo expires, blocking in fatia(ms) at most fatiaMs at a
    // time and letting the pending events (not user input) run between slices. Returns whether
    // pronto() held. Throws when an event closed the printer: the port is gone then, and neither
    // the callables nor the caller may touch it any more.
    template <typename Pronto, typename Fatia>
    bool esperar(const QDeadlineTimer &prazo, Pronto pronto, Fatia fatia) const
    {
        // pronto is tested before the deadline, so a condition already met returns true even with
        // no time left. It is tested again right after the slice, before events can change
        // anything. Slices are min(remaining, 25): a 60 ms deadline gives slices of about 25, 25
        // and 10.
        for (;;) {
            if (pronto())
                return true;
            const qint64 resta = prazo.remainingTime();
            if (resta <= 0)
                return false;
            fatia(int(std::min<qint64>(resta, fatiaMs)));
            if (pronto())
                return true;
            if (eventosPodemRodar()) {
                // Keyboard and mouse events stay queued. The liveness check comes right after the
                // events run, before pronto or fatia could touch a destroyed port.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (!estado_->viva)
                    throw ErroImpressora(QStringLiteral("Impressora não está ativa"));
            }
        }
    }

private:
    std::shared_ptr<EstadoPorta> estado_;
};

// A port whose jobs wait (see Trabalho).
class PortaQueEspera : public Porta {
public:
    // A job waiting further up the stack holds its own copy of the state, so it sees viva false
    // and throws.
    ~PortaQueEspera() override { estado_->viva = false; }

protected:
    std::shared_ptr<EstadoPorta> estado() const { return estado_; }

private:
    std::shared_ptr<EstadoPorta> estado_ = std::make_shared<EstadoPorta>();
};

// Blocks up to ms for evento on fd; with no descriptor yet, just sleeps ms.
void aguardarDescritor(qintptr fd, short evento, int ms)
{
    // While a socket is still looking up its host it has no descriptor; poll with no descriptors
    // is then a plain sleep.
    if (fd < 0) {
        ::poll(nullptr, 0, ms);
        return;
    }
    pollfd p{int(fd), evento, 0};
    ::poll(&p, 1, ms);
}

// Waits up to ms for a started process to end by itself. Whether it ran and ended.
bool esperarFim(const Trabalho &t, QProcess &p, int ms)
{
    // A process that failed to start is NotRunning at once, so the wait ends immediately and the
    // error check turns the result false.
    const bool fim = t.esperar(
        QDeadlineTimer(ms), [&p] { return p.state() == QProcess::NotRunning; },
        [&p](int fatia) { p.waitForFinished(fatia); });
    return fim && p.error() != QProcess::FailedToStart;
}

// A process still running when it goes out of scope (time-out, printer closed meanwhile) is
// killed and reaped.
struct EncerrarProcesso {
    explicit EncerrarProcesso(QProcess &processo) : p(processo) {}
    EncerrarProcesso(const EncerrarProcesso &) = delete;
    EncerrarProcesso &operator=(const EncerrarProcesso &) = delete;
    // Callers declare this after their QProcess, so it is destroyed first and the kill happens
    // while the process object still exists. Reaping waits at most esperaConexaoMs.
    ~EncerrarProcesso()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(esperaConexaoMs);
        }
    }
    QProcess &p;
};

// CUPS queue names: printable, no blanks, '/', '#' or '\'; never taken for an option.
bool nomeDeFilaValido(const QString &nome)
{
    // A name starting with '-' would reach lp as an option. Example: "Caixa Loja" fails on its
    // space and the port becomes Invalida.
    if (nome.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : nome) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('#') ||
            c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

QString erroDoSistema(int codigo)
{
    return qt_error_string(codigo);
}

class PortaDispositivo : public PortaQueEspera {
public:
    PortaDispositivo(const QString &caminho, int velocidade, bool rtscts)
        : caminho_(caminho), velocidade_(velocidade), rtscts_(rtscts)
    {
    }
    // Runs before the base destructor, which then marks the state dead.
    ~PortaDispositivo() override { fechar(); }

    void abrir() override
    {
        // Closing first lets abrir be called again without leaking the previous descriptor.
        fechar();
        const QByteArray nome = QFile::encodeName(caminho_);
        // With O_NONBLOCK, reads and writes return EAGAIN instead of blocking, so every wait goes
        // through poll. O_NOCTTY keeps a terminal from becoming the process's controlling
        // terminal.
        const int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_APPEND;
        fd_ = ::open(nome.constData(), O_RDWR | flags);
        // leitura_ records whether replies can be read; the write-only fallback leaves it false.
        leitura_ = fd_ >= 0;
        // Only permission or read-only errors fall back to write-only. Others, such as a missing
        // device, throw with the first open's errno.
        if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd_ = ::open(nome.constData(), O_WRONLY | flags);
        if (fd_ < 0)
            throw ErroImpressora(
                QStringLiteral("Não foi possível abrir a porta %1: %2").arg(caminho_, erroDoSistema(errno)));
        struct stat st {};
        // Together with leitura_, this decides podeConsultar.
        caractere_ = ::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode);
        // Terminals are set to 8N1, with RTS/CTS when it was asked for. A failure to read or set
        // the attributes is fatal only when a speed was given. With speed 0 the port stays open
        // with its existing settings.
        if (::isatty(fd_)) {
            termios t{};
            bool configurada = ::tcgetattr(fd_, &t) == 0;
            if (configurada) {
                serial::configure(t, {8, 'N', 1, rtscts_}, serial::baudRate(velocidade_));
                configurada = ::tcsetattr(fd_, TCSANOW, &t) == 0;
            }
            if (!configurada && velocidade_ > 0) {
                // errno is saved because fechar's close may overwrite it.
                const int erro = errno;
                fechar();
                throw ErroImpressora(
                    QStringLiteral("Não foi possível configurar a porta %1: %2").arg(caminho_, erroDoSistema(erro)));
            }
        }
    }

    void fechar() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Resetting to -1 makes a second fechar, or the destructor after a failed abrir, do
        // nothing.
        fd_ = -1;
    }

    void enviar(const QByteArray &dados) override
    {
        const Trabalho t(estado(), caminho_);
        escrever(t, dados);
    }

    // FIFOs and regular files standing in for a device would only echo what was written.
    bool podeConsultar() const override { return leitura_ && caractere_; }

    QList<QByteArray> consultar(const QList<QByteArray> &pedidos, int esperaMs) override
    {
        QList<QByteArray> respostas;
        // No Trabalho is taken, so a device that cannot answer never blocks another job.
        if (!podeConsultar())
            return respostas;
        const Trabalho t(estado(), caminho_);
        for (const QByteArray &pedido : pedidos) {
            // Drops bytes left from earlier traffic so they are not taken as this request's reply.
            descartarEntrada();
            escrever(t, pedido);
            char c = 0;
            // Ends at the first missing reply: a time-out, an error or hang-up, or a read that
            // yields no byte. The caller sees how far it got from the list's length.
            if (!esperar(t, POLLIN, esperaMs) || ::read(fd_, &c, 1) != 1)
                break;
            respostas.append(QByteArray(1, c));
        }
        return respostas;
    }

private:
    void escrever(const Trabalho &t, const QByteArray &dados)
    {
        // Partial writes advance feito, and EINTR retries at once. A full buffer (EAGAIN) or a
        // zero-byte write waits for POLLOUT. Each wait has a fresh deadline, so esperaEscritaMs
        // limits time without progress, not the whole job.
        qsizetype feito = 0;
        while (feito < dados.size()) {
            const ssize_t n = ::write(fd_, dados.constData() + feito, size_t(dados.size() - feito));
            if (n > 0) {
                feito += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                throw ErroImpressora(QStringLiteral("Erro ao enviar dados para a impressora %1: %2")
                                         .arg(caminho_, erroDoSistema(errno)));
            if (!esperar(t, POLLOUT, esperaEscritaMs))
                throw ErroImpressora(
                    QStringLiteral("A impressora %1 não aceitou os dados (tempo esgotado)").arg(caminho_));
        }
    }

    // False on time-out, or when the device reports an error or hang-up instead.
    bool esperar(const Trabalho &t, short evento, int ms) const
    {
        // r holds the last poll result. EINTR is turned into 0 so the wait goes on. Any other poll
        // error ends the wait at once and returns false.
        const int fd = fd_;
        int r = 0;
        short recebido = 0;
        t.esperar(
            QDeadlineTimer(ms), [&r] { return r != 0; },
            [&](int fatia) {
                pollfd p{fd, evento, 0};
                r = ::poll(&p, 1, fatia);
                if (r < 0 && errno == EINTR)
                    r = 0;
                recebido = p.revents;
            });
        return r > 0 && (recebido & evento) != 0;
    }

    void descartarEntrada()
    {
        // tcflush empties the driver's input queue. The read loop relies on O_NONBLOCK and stops
        // when nothing is left (EAGAIN) or at end of file.
        if (::isatty(fd_))
            ::tcflush(fd_, TCIFLUSH);
        char lixo[64];
        while (::read(fd_, lixo, sizeof lixo) > 0) {
        }
    }

    QString caminho_;
    // 0 when no speed followed the path.
    int velocidade_;
    bool rtscts_;
    int fd_ = -1;
    bool leitura_ = false;
    bool caractere_ = false;
};

// One connection per job: printers listening on 9100 often serve one client at a time and drop
// idle ones.
class PortaTcp : public PortaQueEspera {
public:
    // Only stores the target; nothing connects until abrir or a job.
    PortaTcp(const QString &host, quint16 porta) : host_(host), porta_(porta) {}

    void abrir() override
    {
        const Trabalho t(estado(), nome());
        // Only proves that a connection can be made. The socket is dropped at the end of the
        // statement without waiting for the disconnect.
        conectar(t)->disconnectFromHost();
    }

    void enviar(const QByteArray &dados) override
    {
        const Trabalho t(estado(), nome());
        // Waiting for the disconnect gives the socket time to write out what it still holds before
        // it is destroyed.
        auto s = conectar(t);
        escrever(t, *s, dados);
        desconectar(t, *s);
    }

    bool podeConsultar() const override { return true; }

    QList<QByteArray> consultar(const QList<QByteArray> &pedidos, int esperaMs) override
    {
        QList<QByteArray> respostas;
        const Trabalho t(estado(), nome());
        auto s = conectar(t);
        for (const QByteArray &pedido : pedidos) {
            // Discards bytes left from the previous request, so each reply is read fresh.
            s->readAll();
            escrever(t, *s, pedido);
            // Stops waiting when a byte arrives or the connection drops. Each request gets its own
            // esperaMs.
            t.esperar(
                QDeadlineTimer(esperaMs),
                [&s] { return s->bytesAvailable() > 0 || s->state() != QAbstractSocket::ConnectedState; },
                [&s](int fatia) { s->waitForReadyRead(fatia); });
            if (s->bytesAvailable() <= 0)
                break;
            // Only the first byte is the reply; any extra bytes are discarded by the next readAll.
            respostas.append(s->read(1));
        }
        desconectar(t, *s);
        return respostas;
    }

private:
    // For example "impressora:9100", used in messages and as the busy-port name.
    QString nome() const { return QStringLiteral("%1:%2").arg(host_).arg(porta_); }

    std::unique_ptr<QTcpSocket> conectar(const Trabalho &t)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(host_, porta_);
        // Without an event loop a single blocking wait of up to esperaConexaoMs is used.
        if (!eventosPodemRodar()) {
            // Nothing else could run meanwhile anyway.
            if (!s->waitForConnected(esperaConexaoMs))
                throw ErroImpressora(
                    QStringLiteral("Não foi possível conectar à impressora %1: %2").arg(nome(), s->errorString()));
            return s;
        }
        // waitForConnected in slices would give up the attempt at each slice's end and would look
        // a host name up blocking: the socket's own notifiers and the asynchronous lookup move
        // the connection on while the events run.
        const auto conectando = [&s] {
            const QAbstractSocket::SocketState e = s->state();
            return e == QAbstractSocket::HostLookupState || e == QAbstractSocket::ConnectingState;
        };
        // Polling the descriptor for writability wakes the slice when the connection completes.
        // Before the lookup ends it just sleeps.
        t.esperar(
            QDeadlineTimer(esperaConexaoMs), [&] { return !conectando(); },
            [&s](int fatia) { aguardarDescritor(s->socketDescriptor(), POLLOUT, fatia); });
        // Still resolving or connecting at the deadline, so the attempt is aborted and reported as
        // a time-out.
        if (conectando()) {
            s->abort();
            throw ErroImpressora(QStringLiteral("Não foi possível conectar à impressora %1: %2")
                                     .arg(nome(), QAbstractSocket::tr("Socket operation timed out")));
        }
        // Covers a refused connection or a failed lookup, which leave the socket in another state.
        if (s->state() != QAbstractSocket::ConnectedState)
            throw ErroImpressora(
                QStringLiteral("Não foi possível conectar à impressora %1: %2").arg(nome(), s->errorString()));
        return s;
    }

    // Hands the bytes to the system; fails after esperaEscritaMs without progress.
    void escrever(const Trabalho &t, QTcpSocket &s, const QByteArray &dados)
    {
        // Counted by the signal: a socket closed on an error drops what it still held, and the
        // events running meanwhile may write some of it.
        qint64 escritos = 0;
        // contagem is the context of the connection, so the connection is removed when escrever
        // returns and the lambda never outlives escritos.
        QObject contagem;
        QObject::connect(&s, &QIODevice::bytesWritten, &contagem, [&escritos](qint64 n) { escritos += n; });
        // write only buffers the data in Qt; a short count means the socket refused it.
        if (s.write(dados) != dados.size())
            throw ErroImpressora(
                QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(nome(), s.errorString()));
        // Example: a 5000-byte job reported as 4096 and then 904 takes two rounds. A round without
        // progress, or a dropped connection with bytes left, throws.
        while (escritos < dados.size()) {
            const qint64 antes = escritos;
            const auto andou = [&] { return escritos > antes || s.state() != QAbstractSocket::ConnectedState; };
            t.esperar(QDeadlineTimer(esperaEscritaMs), andou, [&s](int fatia) { s.waitForBytesWritten(fatia); });
            if (escritos == antes || (escritos < dados.size() && s.state() != QAbstractSocket::ConnectedState))
                throw ErroImpressora(
                    QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(nome(), s.errorString()));
        }
    }

    static void desconectar(const Trabalho &t, QTcpSocket &s)
    {
        s.disconnectFromHost();
        // A time-out here is not an error; the socket is then simply destroyed by the caller.
        t.esperar(
            QDeadlineTimer(esperaConexaoMs), [&s] { return s.state() == QAbstractSocket::UnconnectedState; },
            [&s](int fatia) { s.waitForDisconnected(fatia); });
    }

    QString host_;
    quint16 porta_;
};

class PortaArquivo : public Porta {
public:
    explicit PortaArquivo(const QString &caminho) : arquivo_(caminho) {}

    void abrir() override
    {
        // Closing first lets abrir reopen the file. Append mode keeps earlier jobs.
        arquivo_.close();
        if (!arquivo_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw ErroImpressora(QStringLiteral("Não foi possível abrir o arquivo %1: %2")
                                     .arg(arquivo_.fileName(), arquivo_.errorString()));
    }

    void fechar() override { arquivo_.close(); }

    void enviar(const QByteArray &dados) override
    {
        // The flush after each job makes the bytes reach the file now. A short write or a failed
        // flush throws.
        if (arquivo_.write(dados) != dados.size() || !arquivo_.flush())
            throw ErroImpressora(
                QStringLiteral("Erro ao gravar %1: %2").arg(arquivo_.fileName(), arquivo_.errorString()));
    }

private:
    QFile arquivo_;
};

class PortaCups : public PortaQueEspera {
public:
    explicit PortaCups(const QString &fila) : fila_(fila) {}

    void abrir() override
    {
        // lp is required. lpstat is optional: without it the queue's existence is not checked.
        lp_ = QStandardPaths::findExecutable(QStringLiteral("lp"));
        if (lp_.isEmpty())
            throw ErroImpressora(
                QStringLiteral("Impressora %1 indisponível: o comando lp (CUPS) não está instalado").arg(fila_));
        const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
        if (lpstat.isEmpty())
            return;
        const Trabalho t(estado(), fila_);
        QProcess p;
        const EncerrarProcesso encerrar{p};
        p.start(lpstat, {QStringLiteral("-p"), fila_});
        // A time-out, a failed start, a crash or a non-zero exit from "lpstat -p QUEUE" all count
        // as an unknown queue.
        if (!esperarFim(t, p, esperaConexaoMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw ErroImpressora(QStringLiteral("Impressora %1 não encontrada no sistema").arg(fila_));
    }

    void enviar(const QByteArray &dados) override
    {
        const Trabalho t(estado(), fila_);
        QProcess p;
        const EncerrarProcesso encerrar{p};
        p.start(lp_, {QStringLiteral("-d"), fila_, QStringLiteral("-o"), QStringLiteral("raw")});
        // Waits only for the process to leave the Starting state.
        const bool iniciou = t.esperar(
            QDeadlineTimer(esperaConexaoMs), [&p] { return p.state() != QProcess::Starting; },
            [&p](int fatia) { p.waitForStarted(fatia); });
        if (!iniciou || p.error() == QProcess::FailedToStart)
            throw ErroImpressora(QStringLiteral("Não foi possível executar lp: %1").arg(p.errorString()));
        if (p.state() == QProcess::Running) { // an lp that already ended fails below
            p.write(dados);
            // Closing stdin gives lp end of file, so it takes the whole job and exits.
            p.closeWriteChannel();
        }
        // On a time-out, throwing destroys encerrar, which kills lp.
        if (!esperarFim(t, p, esperaLpMs))
            throw ErroImpressora(QStringLiteral("O envio para a impressora %1 não terminou").arg(fila_));
        // The message carries lp's own trimmed stderr.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw ErroImpressora(QStringLiteral("Erro ao imprimir em %1: %2")
                                     .arg(fila_, QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    }

private:
    QString fila_;
    QString lp_;
};

class PortaInvalida : public Porta {
public:
    // An empty texto_ means no port was set.
    explicit PortaInvalida(const QString &texto) : texto_(texto) {}
    void abrir() override
    {
        throw ErroImpressora(texto_.isEmpty() ? QStringLiteral("Porta da impressora não definida")
                                              : QStringLiteral("Porta da impressora inválida: %1").arg(texto_));
    }
    // A job fails with the same message whether or not abrir was called.
    void enviar(const QByteArray &) override { abrir(); }

private:
    QString texto_;
};

} // namespace

EnderecoPorta interpretarPorta(const QString &porta)
{
    // Example: " RAW: tcp:host " becomes "tcp:host". The prefix match ignores case.
    QString s = porta.trimmed();
    if (s.startsWith(QLatin1String("RAW:"), Qt::CaseInsensitive))
        s = s.mid(4).trimmed();
    EnderecoPorta e;
    // Keeps the text untrimmed for messages.
    e.original = porta;
    if (s.isEmpty())
        return e;
    auto prefixo = [&s](const char *p) { return s.startsWith(QLatin1String(p), Qt::CaseInsensitive); };
    if (prefixo("tcp:")) {
        QString resto = s.mid(4);
        if (resto.startsWith(QLatin1String("//")))
            resto = resto.mid(2);
        e.tipo = TipoPorta::Tcp;
        QString portaTexto;
        // "[HOST]:9101" gives the bracketed host and port text "9101". A missing ']' or anything
        // after ']' other than ':' makes the port invalid.
        if (resto.startsWith(QLatin1Char('['))) { // [IPv6]:port
            const qsizetype fim = resto.indexOf(QLatin1Char(']'));
            if (fim < 0) {
                e.tipo = TipoPorta::Invalida;
                return e;
            }
            e.host = resto.mid(1, fim - 1);
            const QString depois = resto.mid(fim + 1);
            if (!depois.isEmpty()) {
                if (!depois.startsWith(QLatin1Char(':'))) {
                    e.tipo = TipoPorta::Invalida;
                    return e;
                }
                portaTexto = depois.mid(1);
            }
        } else {
            // The first colon splits host from port. An unbracketed IPv6 literal therefore leaves
            // colons in the port text, which fails toUInt.
            const qsizetype dp = resto.indexOf(QLatin1Char(':'));
            e.host = dp < 0 ? resto : resto.left(dp);
            if (dp >= 0)
                portaTexto = resto.mid(dp + 1);
        }
        // An empty port text, as in "tcp:host:", keeps 9100. A port outside 1..65535 makes the
        // address invalid.
        if (!portaTexto.isEmpty()) {
            bool ok = false;
            const uint n = portaTexto.toUInt(&ok);
            if (!ok || n == 0 || n > 65535)
                e.tipo = TipoPorta::Invalida;
            e.portaTcp = quint16(n);
        }
        // For example "tcp::9100".
        if (e.host.isEmpty())
            e.tipo = TipoPorta::Invalida;
        return e;
    }
    if (prefixo("sim:") || prefixo("file:")) {
        // The prefixes ignore case. An empty rest, as in "sim:", is invalid.
        const bool sim = prefixo("sim:");
        e.caminho = s.mid(sim ? 4 : 5);
        e.tipo = e.caminho.isEmpty() ? TipoPorta::Invalida : sim ? TipoPorta::Simulador : TipoPorta::Arquivo;
        return e;
    }
    // The whole text becomes the path. lerSufixoSerial may cut a /dev/tty path back to the part
    // before its first colon.
    e.caminho = s;
    if (s.startsWith(QLatin1String("/dev/")))
        e.tipo = !s.startsWith(QLatin1String("/dev/tty")) || lerSufixoSerial(e) ? TipoPorta::Dispositivo
                                                                                : TipoPorta::Invalida;
    else if (s.startsWith(QLatin1Char('/')))
        e.tipo = TipoPorta::Arquivo;
    else
        e.tipo = nomeDeFilaValido(s) ? TipoPorta::Cups : TipoPorta::Invalida;
    return e;
}

std::unique_ptr<Porta> criarPorta(const EnderecoPorta &e, Familia familia, int colunas)
{
    // familia and colunas are only passed to the simulator. Vazia gets an empty text, which gives
    // the "not defined" message. Invalida leaves the switch and gets the original text.
    switch (e.tipo) {
    case TipoPorta::Dispositivo:
        return std::make_unique<PortaDispositivo>(e.caminho, e.velocidade, e.rtscts);
    case TipoPorta::Tcp:
        return std::make_unique<PortaTcp>(e.host, e.portaTcp);
    case TipoPorta::Simulador:
        return std::make_unique<PortaSimulador>(e.caminho, familia, colunas);
    case TipoPorta::Arquivo:
        return std::make_unique<PortaArquivo>(e.caminho);
    case TipoPorta::Cups:
        return std::make_unique<PortaCups>(e.caminho);
    case TipoPorta::Vazia:
        return std::make_unique<PortaInvalida>(QString());
    case TipoPorta::Invalida:
        break;
    }
    return std::make_unique<PortaInvalida>(e.original);
}

} // namespace corvane::escpos
