#include "platform/escpos/porta.h"

#include "platform/escpos/simulador.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::escpos {

namespace {

constexpr int esperaConexaoMs = 3000;
constexpr int esperaEscritaMs = 10000;
constexpr int esperaLpMs = 30000;

// CUPS queue names: printable, no blanks, '/', '#' or '\'; never taken for an option.
bool nomeDeFilaValido(const QString &nome)
{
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

class PortaDispositivo : public Porta {
public:
    explicit PortaDispositivo(const QString &caminho) : caminho_(caminho) {}
    ~PortaDispositivo() override { fechar(); }

    void abrir() override
    {
        fechar();
        const QByteArray nome = QFile::encodeName(caminho_);
        const int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_APPEND;
        fd_ = ::open(nome.constData(), O_RDWR | flags);
        leitura_ = fd_ >= 0;
        if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd_ = ::open(nome.constData(), O_WRONLY | flags);
        if (fd_ < 0)
            throw ErroImpressora(
                QStringLiteral("Não foi possível abrir a porta %1: %2").arg(caminho_, erroDoSistema(errno)));
        struct stat st {};
        caractere_ = ::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode);
        if (::isatty(fd_)) {
            termios t{};
            if (::tcgetattr(fd_, &t) == 0) {
                ::cfmakeraw(&t);
                t.c_cflag |= CLOCAL | CREAD;
                ::tcsetattr(fd_, TCSANOW, &t);
            }
        }
    }

    void fechar() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void enviar(const QByteArray &dados) override
    {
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
            if (!esperar(POLLOUT, esperaEscritaMs))
                throw ErroImpressora(
                    QStringLiteral("A impressora %1 não aceitou os dados (tempo esgotado)").arg(caminho_));
        }
    }

    // FIFOs and regular files standing in for a device would only echo what was written.
    bool podeConsultar() const override { return leitura_ && caractere_; }

    QList<QByteArray> consultar(const QList<QByteArray> &pedidos, int esperaMs) override
    {
        QList<QByteArray> respostas;
        if (!podeConsultar())
            return respostas;
        for (const QByteArray &pedido : pedidos) {
            descartarEntrada();
            enviar(pedido);
            char c = 0;
            if (!esperar(POLLIN, esperaMs) || ::read(fd_, &c, 1) != 1)
                break;
            respostas.append(QByteArray(1, c));
        }
        return respostas;
    }

private:
    bool esperar(short evento, int ms)
    {
        const QDeadlineTimer prazo(ms);
        for (;;) {
            pollfd p{fd_, evento, 0};
            const int r = ::poll(&p, 1, int(prazo.remainingTime()));
            if (r > 0)
                return (p.revents & evento) != 0;
            if (r == 0 || errno != EINTR)
                return false;
        }
    }

    void descartarEntrada()
    {
        if (::isatty(fd_))
            ::tcflush(fd_, TCIFLUSH);
        char lixo[64];
        while (::read(fd_, lixo, sizeof lixo) > 0) {
        }
    }

    QString caminho_;
    int fd_ = -1;
    bool leitura_ = false;
    bool caractere_ = false;
};

// One connection per job: printers listening on 9100 often serve one client at a time and drop
// idle ones.
class PortaTcp : public Porta {
public:
    PortaTcp(const QString &host, quint16 porta) : host_(host), porta_(porta) {}

    void abrir() override { conectar()->disconnectFromHost(); }

    void enviar(const QByteArray &dados) override
    {
        auto s = conectar();
        escrever(*s, dados);
        desconectar(*s);
    }

    bool podeConsultar() const override { return true; }

    QList<QByteArray> consultar(const QList<QByteArray> &pedidos, int esperaMs) override
    {
        QList<QByteArray> respostas;
        auto s = conectar();
        for (const QByteArray &pedido : pedidos) {
            s->readAll();
            escrever(*s, pedido);
            if (!s->bytesAvailable() && !s->waitForReadyRead(esperaMs))
                break;
            respostas.append(s->read(1));
        }
        desconectar(*s);
        return respostas;
    }

private:
    QString nome() const { return QStringLiteral("%1:%2").arg(host_).arg(porta_); }

    std::unique_ptr<QTcpSocket> conectar()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(host_, porta_);
        if (!s->waitForConnected(esperaConexaoMs))
            throw ErroImpressora(
                QStringLiteral("Não foi possível conectar à impressora %1: %2").arg(nome(), s->errorString()));
        return s;
    }

    void escrever(QTcpSocket &s, const QByteArray &dados)
    {
        if (s.write(dados) != dados.size())
            throw ErroImpressora(
                QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(nome(), s.errorString()));
        while (s.bytesToWrite() > 0) {
            if (!s.waitForBytesWritten(esperaEscritaMs))
                throw ErroImpressora(
                    QStringLiteral("Erro ao enviar dados para a impressora %1: %2").arg(nome(), s.errorString()));
        }
    }

    static void desconectar(QTcpSocket &s)
    {
        s.disconnectFromHost();
        if (s.state() != QAbstractSocket::UnconnectedState)
            s.waitForDisconnected(esperaConexaoMs);
    }

    QString host_;
    quint16 porta_;
};

class PortaArquivo : public Porta {
public:
    explicit PortaArquivo(const QString &caminho) : arquivo_(caminho) {}

    void abrir() override
    {
        arquivo_.close();
        if (!arquivo_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw ErroImpressora(QStringLiteral("Não foi possível abrir o arquivo %1: %2")
                                     .arg(arquivo_.fileName(), arquivo_.errorString()));
    }

    void fechar() override { arquivo_.close(); }

    void enviar(const QByteArray &dados) override
    {
        if (arquivo_.write(dados) != dados.size() || !arquivo_.flush())
            throw ErroImpressora(
                QStringLiteral("Erro ao gravar %1: %2").arg(arquivo_.fileName(), arquivo_.errorString()));
    }

private:
    QFile arquivo_;
};

class PortaCups : public Porta {
public:
    explicit PortaCups(const QString &fila) : fila_(fila) {}

    void abrir() override
    {
        lp_ = QStandardPaths::findExecutable(QStringLiteral("lp"));
        if (lp_.isEmpty())
            throw ErroImpressora(
                QStringLiteral("Impressora %1 indisponível: o comando lp (CUPS) não está instalado").arg(fila_));
        const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
        if (lpstat.isEmpty())
            return;
        QProcess p;
        p.start(lpstat, {QStringLiteral("-p"), fila_});
        if (!p.waitForFinished(esperaConexaoMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(esperaConexaoMs);
            throw ErroImpressora(QStringLiteral("Impressora %1 não encontrada no sistema").arg(fila_));
        }
    }

    void enviar(const QByteArray &dados) override
    {
        QProcess p;
        p.start(lp_, {QStringLiteral("-d"), fila_, QStringLiteral("-o"), QStringLiteral("raw")});
        if (!p.waitForStarted(esperaConexaoMs))
            throw ErroImpressora(QStringLiteral("Não foi possível executar lp: %1").arg(p.errorString()));
        p.write(dados);
        p.closeWriteChannel();
        if (!p.waitForFinished(esperaLpMs)) {
            p.kill();
            p.waitForFinished(esperaConexaoMs);
            throw ErroImpressora(QStringLiteral("O envio para a impressora %1 não terminou").arg(fila_));
        }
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
    explicit PortaInvalida(const QString &texto) : texto_(texto) {}
    void abrir() override
    {
        throw ErroImpressora(texto_.isEmpty() ? QStringLiteral("Porta da impressora não definida")
                                              : QStringLiteral("Porta da impressora inválida: %1").arg(texto_));
    }
    void enviar(const QByteArray &) override { abrir(); }

private:
    QString texto_;
};

} // namespace

EnderecoPorta interpretarPorta(const QString &porta)
{
    QString s = porta.trimmed();
    if (s.startsWith(QLatin1String("RAW:"), Qt::CaseInsensitive))
        s = s.mid(4).trimmed();
    EnderecoPorta e;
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
            const qsizetype dp = resto.indexOf(QLatin1Char(':'));
            e.host = dp < 0 ? resto : resto.left(dp);
            if (dp >= 0)
                portaTexto = resto.mid(dp + 1);
        }
        if (!portaTexto.isEmpty()) {
            bool ok = false;
            const uint n = portaTexto.toUInt(&ok);
            if (!ok || n == 0 || n > 65535)
                e.tipo = TipoPorta::Invalida;
            e.portaTcp = quint16(n);
        }
        if (e.host.isEmpty())
            e.tipo = TipoPorta::Invalida;
        return e;
    }
    if (prefixo("sim:") || prefixo("file:")) {
        const bool sim = prefixo("sim:");
        e.caminho = s.mid(sim ? 4 : 5);
        e.tipo = e.caminho.isEmpty() ? TipoPorta::Invalida : sim ? TipoPorta::Simulador : TipoPorta::Arquivo;
        return e;
    }
    e.caminho = s;
    if (s.startsWith(QLatin1String("/dev/")))
        e.tipo = TipoPorta::Dispositivo;
    else if (s.startsWith(QLatin1Char('/')))
        e.tipo = TipoPorta::Arquivo;
    else
        e.tipo = nomeDeFilaValido(s) ? TipoPorta::Cups : TipoPorta::Invalida;
    return e;
}

std::unique_ptr<Porta> criarPorta(const EnderecoPorta &e, Familia familia, int colunas)
{
    switch (e.tipo) {
    case TipoPorta::Dispositivo:
        return std::make_unique<PortaDispositivo>(e.caminho);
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
