/*
 * Drives a serial scale over a raw termios descriptor. Ativar checks the settings, opens and locks
 * the port, applies the model's framing and speed, verifies what the port really took, and only
 * then stores the descriptor and model in fd_ and modeloAtivo_. LePeso discards stale input, sends
 * the request and polls in short slices, appending bytes and handing the whole buffer to
 * decodificar until it gives a weight or the deadline passes. For models with an alternative
 * request, usaAlternativa_ remembers which request answered.
 */
#include "platform/scale/balanca.h"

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

using Relogio = std::chrono::steady_clock;

constexpr int kFatiaMs = 25;                 // events run at least this often while waiting
constexpr qsizetype kMaxRecebido = 4096;     // a streaming scale's backlog beyond this is dropped

[[noreturn]] void falhar(const QString &mensagem) { throw std::runtime_error(mensagem.toStdString()); }

QString descricaoErro(int erro) { return QString::fromLocal8Bit(std::strerror(erro)); }

[[noreturn]] void falharAbertura(const QString &porta, int erro)
{
    // Each case throws, so none falls through to the next.
    switch (erro) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        falhar(QStringLiteral("A porta da balança %1 não existe").arg(porta));
    case EACCES:
    case EPERM:
        falhar(QStringLiteral("Sem permissão para abrir a porta da balança %1 (o usuário precisa pertencer ao grupo dialout)")
                   .arg(porta));
    case EBUSY:
        falhar(QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(porta));
    default:
        falhar(QStringLiteral("Não foi possível abrir a porta da balança %1: %2").arg(porta, descricaoErro(erro)));
    }
}

// Compares every setting a reading depends on except character size and parity, which mesmoQuadro
// checks on its own so a pseudo-terminal that drops them can still be accepted.
bool mesmaLinha(const termios &a, const termios &b)
{
    constexpr tcflag_t kEntrada = IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK;
    constexpr tcflag_t kLocal = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    constexpr tcflag_t kControle = CSTOPB | CREAD | CRTSCTS;
    return cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b)
        && (a.c_iflag & kEntrada) == (b.c_iflag & kEntrada) && (a.c_lflag & kLocal) == (b.c_lflag & kLocal)
        && (a.c_oflag & OPOST) == (b.c_oflag & OPOST) && (a.c_cflag & kControle) == (b.c_cflag & kControle);
}

bool mesmoQuadro(const termios &a, const termios &b)
{
    constexpr tcflag_t kQuadro = CSIZE | PARENB | PARODD;
    return (a.c_cflag & kQuadro) == (b.c_cflag & kQuadro);
}

// Unix98 pseudo-terminal slaves (/dev/pts/N): majors 136 to 143.
bool pseudoTerminal(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// Rounded up and never negative: 0.3 ms left gives 1, so poll still waits, and a passed deadline
// gives 0.
int msAte(Relogio::time_point limite)
{
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite - Relogio::now()).count();
    return static_cast<int>(std::max<decltype(resta)>(resta, 0));
}

} // namespace

Balanca::~Balanca() { Desativar(); }

void Balanca::setPorta(const QString &porta) { porta_ = porta; }

void Balanca::setModelo(int numero) { modelo_ = modeloDoNumero(numero); }

void Balanca::setVelocidade(int baud) { velocidade_ = baud; }

void Balanca::Ativar()
{
    // Closing first, with fd_ set only at the end, means any throw below leaves the scale
    // inactive.
    Desativar();
    if (modelo_ == Modelo::Nenhum)
        falhar(QStringLiteral("Modelo de balança não definido"));
    const QString porta = porta_.trimmed();
    if (porta.isEmpty())
        falhar(QStringLiteral("Porta da balança não definida"));
    const ModeloInfo &info = infoModelo(modelo_);
    // A rate that serial::baudRate does not map is refused before the port is opened.
    const int baud = velocidade_ > 0 ? velocidade_ : info.velocidadePadrao;
    const std::optional<speed_t> velocidade = serial::baudRate(baud);
    if (!velocidade)
        falhar(QStringLiteral("Velocidade da balança não suportada: %1").arg(baud));

    // O_NONBLOCK makes later reads and writes return EAGAIN instead of blocking, which enviar and
    // LePeso rely on; O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(porta).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        falharAbertura(porta, errno);
    // Every failure after open goes through desistir, which closes the descriptor, and with it the
    // flock, before throwing.
    const auto desistir = [fd](const QString &mensagem) {
        ::close(fd);
        falhar(mensagem);
    };
    if (!::isatty(fd))
        desistir(QStringLiteral("%1 não é uma porta serial").arg(porta));
    // Two readers on one scale would take each other's replies.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        desistir(QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(porta));
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        desistir(QStringLiteral("Não foi possível ler a configuração da porta da balança %1: %2").arg(porta, descricaoErro(errno)));
    serial::configure(t, info.frame(), velocidade);
    // Judged by what the port holds afterwards: glibc reports EINVAL when a pseudo-terminal
    // drops the data bits and parity (it carries bytes, not frames) and nothing else changed.
    const int falhou = ::tcsetattr(fd, TCSANOW, &t) != 0 ? errno : 0;
    termios obtido{};
    if (::tcgetattr(fd, &obtido) != 0 || !mesmaLinha(obtido, t))
        desistir(QStringLiteral("Não foi possível configurar a porta da balança %1: %2")
                     .arg(porta, descricaoErro(falhou ? falhou : EINVAL)));
    if (!mesmoQuadro(obtido, t) && !pseudoTerminal(fd))
        desistir(QStringLiteral("A porta da balança %1 não aceita %2 bits de dados %3")
                     .arg(porta)
                     .arg(info.bitsDados)
                     .arg(info.paridade == 'E'   ? QStringLiteral("com paridade par")
                          : info.paridade == 'O' ? QStringLiteral("com paridade ímpar")
                                                 : QStringLiteral("sem paridade")));
    ::tcflush(fd, TCIOFLUSH);
    // The port was flushed in both directions just above, and usaAlternativa_ restarts with the
    // primary request.
    fd_ = fd;
    modeloAtivo_ = modelo_;
    usaAlternativa_ = false;
}

void Balanca::Desativar()
{
    // Does nothing without an open port, so the destructor and Ativar can always call it.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Balanca::enviar(const QByteArray &dados, int timeoutMs)
{
    const auto limite = Relogio::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype enviado = 0;
    // Loops over partial writes. On EAGAIN it waits for room until the deadline and gives false
    // when poll times out; EINTR retries; any other error, or a write of 0 bytes, gives false.
    while (enviado < dados.size()) {
        const ssize_t n = ::write(fd_, dados.constData() + enviado, static_cast<size_t>(dados.size() - enviado));
        if (n > 0) {
            enviado += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, msAte(limite)) == 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

Peso Balanca::LePeso(int timeoutMs)
{
    // processEvents below can run code that calls LePeso again; the nested call gets Erro instead
    // of reading the same port, and Fim clears lendo_ on every return.
    if (lendo_)
        return Peso{Leitura::Erro, {}};
    if (fd_ < 0)
        return Peso{};
    lendo_ = true;
    struct Fim {
        bool &lendo;
        ~Fim() { lendo = false; }
    } fim{lendo_};

    // Copied so that a Desativar or Ativar run by an event handler is noticed at the check after
    // processEvents.
    const int fd = fd_;
    const ModeloInfo &info = infoModelo(modeloAtivo_);
    // A negative timeout counts as 0: the request is still sent, then the loop returns at once
    // with no reading.
    const auto espera = std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto inicio = Relogio::now();
    const auto limite = inicio + espera;
    const bool temAlternativa = !info.alternativa.isEmpty();
    const bool comecaPelaAlternativa = temAlternativa && usaAlternativa_;
    bool alternouPedido = false;

    // A late reply to an earlier reading, or a streaming scale's backlog, is not this reading.
    ::tcflush(fd, TCIFLUSH);
    if (!enviar(comecaPelaAlternativa ? info.alternativa : info.requisicao, timeoutMs))
        return Peso{Leitura::Erro, {}};

    QByteArray recebido;
    for (;;) {
        const int resta = msAte(limite);
        if (resta <= 0)
            return Peso{};
        // Only when nothing at all has arrived by half the timeout, 1500 ms of 3000, is the other
        // request sent, and only once; one stray byte is enough to prevent it.
        if (temAlternativa && !alternouPedido && recebido.isEmpty() && Relogio::now() >= inicio + espera / 2) {
            alternouPedido = true;
            if (!enviar(comecaPelaAlternativa ? info.requisicao : info.alternativa, resta))
                return Peso{Leitura::Erro, {}};
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, std::min(resta, kFatiaMs));
        if (r < 0 && errno != EINTR)
            return Peso{Leitura::Erro, {}};
        if (r > 0) {
            bool leuAlgo = false;
            char buf[512];
            // Drains everything available; the loop ends on EAGAIN, end of file or an error.
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    recebido.append(buf, n);
                    leuAlgo = true;
                } else if (!(n < 0 && errno == EINTR)) {
                    break;
                }
            }
            // A device unplugged or a pseudo-terminal whose other side closed.
            if (!leuAlgo && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return Peso{Leitura::Erro, {}};
            // Past 4096 bytes only the newest 1024 are kept: 4600 bytes lose their first 3576.
            if (recebido.size() > kMaxRecebido)
                recebido.remove(0, recebido.size() - kMaxRecebido / 4);
            // The whole buffer is decoded again on each pass, so a reply split across reads is
            // found once its last byte arrives. A weight found after the switch makes the second
            // request the one sent first next time.
            if (std::optional<Peso> peso = decodificar(modeloAtivo_, recebido)) {
                if (alternouPedido)
                    usaAlternativa_ = !comecaPelaAlternativa;
                return *peso;
            }
        }
        // Without a QCoreApplication the wait only polls.
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (fd_ != fd)
                return Peso{};   // deactivated meanwhile
        }
    }
}

double Balanca::LePesoValor(int timeoutMs)
{
    const Peso peso = LePeso(timeoutMs);
    // A failed reading and a real 0 kg both give 0.0; callers that must tell them apart use
    // LePeso.
    return peso.leitura == Leitura::Ok ? peso.kg.toDouble() : 0.0;
}

} // namespace corvane::scale
