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

QString semAcentos(const QString &texto)
{
    QString saida;
    for (QChar c : texto.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            saida.append(c);
    }
    return saida;
}

// Grams, rounded, of a weight in kg.
qint64 gramas(Currency kg) { return (kg.units() + 5) / 10; }

// "1.250" with the given separator.
QByteArray kgTexto(qint64 g, char separador)
{
    return QByteArray::number(g / 1000) + separador + QByteArray::number(g % 1000).rightJustified(3, '0');
}

} // namespace

ScaleSimulator::ScaleSimulator(Modelo modelo) : modelo_(modelo) {}

ScaleSimulator::~ScaleSimulator()
{
    if (escravo_ >= 0)
        ::close(escravo_);
    if (mestre_ >= 0)
        ::close(mestre_);
}

void ScaleSimulator::setPeso(Currency kg)
{
    std::lock_guard trava(mutex_);
    kg_ = kg < Currency() ? -kg : kg;
    estado_ = kg < Currency() ? Estado::Negativo : Estado::Estavel;
}

void ScaleSimulator::setEstado(Estado estado)
{
    std::lock_guard trava(mutex_);
    estado_ = estado;
}

bool ScaleSimulator::comando(const QString &linha)
{
    QString texto = semAcentos(linha.trimmed().toLower());
    static const std::pair<const char *, Estado> kEstados[] = {
        {"estavel", Estado::Estavel}, {"instavel", Estado::Instavel}, {"negativo", Estado::Negativo},
        {"sobrecarga", Estado::Sobrecarga}, {"mudo", Estado::Mudo},
    };
    for (const auto &[nome, estado] : kEstados) {
        if (texto == QLatin1String(nome)) {
            setEstado(estado);
            return true;
        }
    }
    const std::optional<Currency> kg = Currency::parse(texto.replace(u',', u'.'));
    if (!kg)
        return false;
    setPeso(*kg);
    return true;
}

QString ScaleSimulator::situacao() const
{
    std::lock_guard trava(mutex_);
    switch (estado_) {
    case Estado::Estavel: return QString::fromLatin1(kgTexto(gramas(kg_), ',')) + QStringLiteral(" kg");
    case Estado::Instavel: return QStringLiteral("instável");
    case Estado::Negativo: return QStringLiteral("negativo");
    case Estado::Sobrecarga: return QStringLiteral("sobrecarga");
    case Estado::Mudo: return QStringLiteral("mudo (não responde)");
    }
    return {};
}

QByteArray ScaleSimulator::quadro() const
{
    if (estado_ == Estado::Mudo)
        return {};
    const qint64 g = gramas(kg_);
    const bool cabe = g <= 99999;   // 5 digits, 3 of them decimals
    const Estado estado = estado_ == Estado::Estavel && !cabe ? Estado::Sobrecarga : estado_;
    switch (modelo_) {
    case Modelo::Filizola:
    case Modelo::Toledo: {
        static const char kLetra[] = {0, 'I', 'N', 'S'};
        const QByteArray campo = estado == Estado::Estavel ? QByteArray::number(g).rightJustified(5, '0')
                                                          : QByteArray(5, kLetra[static_cast<int>(estado)]);
        return STX + campo + ETX;
    }
    case Modelo::Toledo8217: {
        if (estado == Estado::Estavel)
            return STX + kgTexto(g, '.').rightJustified(6, '0') + '\r';
        static const char kStatus[] = {0, 0x01, 0x04, 0x02};   // in motion, under zero, over capacity
        return QByteArray("\x02?") + kStatus[static_cast<int>(estado)] + '\r';
    }
    case Modelo::Urano: {
        static const char *const kCampo[] = {nullptr, "IIIII", "NNNNN", "SSSSS"};
        const QByteArray campo = estado == Estado::Estavel ? kgTexto(g, ',') : QByteArray(kCampo[static_cast<int>(estado)]);
        return STX + QByteArray("PESO L: ") + campo.rightJustified(7, ' ') + "kg\r\nTARA:   0,000kg\r\n" + ETX;
    }
    case Modelo::Generica: {
        static const char *const kInicio[] = {"ST,GS,+", "US,GS,+", "ST,GS,-", "OL,GS,+"};
        const qint64 mostrado = estado == Estado::Sobrecarga ? 0 : estado == Estado::Negativo ? std::max<qint64>(g, 100) : g;
        const QByteArray numero = kgTexto(std::min<qint64>(mostrado, 999999), '.');
        return kInicio[static_cast<int>(estado)] + numero.rightJustified(7, ' ') + "kg\r\n";
    }
    case Modelo::Nenhum:
        break;
    }
    return {};
}

QByteArray ScaleSimulator::responder(QByteArrayView recebido) const
{
    std::lock_guard trava(mutex_);
    return resposta(recebido);
}

QByteArray ScaleSimulator::resposta(QByteArrayView recebido) const
{
    if (estado_ == Estado::Mudo)
        return {};
    const auto pedido = [this](char c) {
        switch (modelo_) {
        case Modelo::Filizola:
        case Modelo::Toledo: return c == ENQ;
        case Modelo::Toledo8217: return c == 'W';
        case Modelo::Urano: return c == ENQ || c == EOT;
        case Modelo::Generica:
        case Modelo::Nenhum: break;
        }
        return false;
    };
    QByteArray resposta;
    for (char c : recebido) {
        if (pedido(c))
            resposta += quadro();
    }
    return resposta;
}

QByteArray ScaleSimulator::quadroContinuo() const
{
    std::lock_guard trava(mutex_);
    return modelo_ == Modelo::Generica && estado_ != Estado::Mudo ? quadro() : QByteArray();
}

void ScaleSimulator::abrir()
{
    const auto falhar = [](const char *passo) {
        throw std::runtime_error(std::string("Pseudo-terminal da balança simulada: ") + passo + ": " + std::strerror(errno));
    };
    mestre_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mestre_ < 0)
        falhar("posix_openpt");
    char nome[128];
    if (::grantpt(mestre_) != 0 || ::unlockpt(mestre_) != 0 || ::ptsname_r(mestre_, nome, sizeof nome) != 0)
        falhar("grantpt/unlockpt/ptsname");
    escravo_ = ::open(nome, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (escravo_ < 0)
        falhar("open");
    // Raw before the till opens it: no echo of the replies back to us, no line buffering.
    termios t{};
    if (::tcgetattr(escravo_, &t) != 0)
        falhar("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(escravo_, TCSANOW, &t) != 0)
        falhar("tcsetattr");
    ::fcntl(mestre_, F_SETFL, ::fcntl(mestre_, F_GETFL) | O_NONBLOCK);
    caminho_ = QString::fromLocal8Bit(nome);
}

void ScaleSimulator::escrever(const QByteArray &dados)
{
    // Nobody reading fills the line; what does not fit is lost, as on a real cable.
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(mestre_, dados.constData() + feito, static_cast<size_t>(dados.size() - feito));
        if (n > 0)
            feito += n;
        else if (!(n < 0 && errno == EINTR))
            return;
    }
}

int ScaleSimulator::atender()
{
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(mestre_, buf, sizeof buf);
        if (n > 0) {
            // Built and written under the lock: no reply with a weight that was already replaced.
            std::lock_guard trava(mutex_);
            escrever(resposta(QByteArrayView(buf, n)));
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    if (modelo_ != Modelo::Generica)
        return -1;
    const auto agora = std::chrono::steady_clock::now();
    if (agora >= proximoQuadro_) {
        std::lock_guard trava(mutex_);
        escrever(quadro());
        proximoQuadro_ = agora + std::chrono::milliseconds(kIntervaloMs);
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(proximoQuadro_ - agora).count());
}

void ScaleSimulator::servir(std::stop_token parar)
{
    while (!parar.stop_requested()) {
        const int espera = atender();
        pollfd p{mestre_, POLLIN, 0};
        ::poll(&p, 1, espera < 0 ? 20 : std::min(espera, 20));
    }
}

} // namespace corvane::scale
