// corvane-scale-sim: a serial scale on a pseudo-terminal, for running the till without one.
//   tools/scale-sim [--modelo N] [--peso KG] [--link PATH]
// Prints the port to give the till (bal.balporta) on the first line of stdout, then answers as
// the chosen model. Lines typed on stdin change the weight ("1,250", "1.250") or the state
// ("instavel", "negativo", "sobrecarga", "mudo", "estavel"). Ends on SIGINT/SIGTERM/SIGHUP.

#include "platform/scale/simulator.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using corvane::scale::Modelo;
using corvane::scale::ScaleSimulator;

namespace {

volatile std::sig_atomic_t g_parar = 0;

void aoSinal(int) { g_parar = 1; }

int uso(FILE *saida, int codigo)
{
    std::fprintf(saida,
                 "Uso: scale-sim [--modelo N] [--peso KG] [--link CAMINHO]\n"
                 "  --modelo N      1 Filizola, 2 Toledo Prix (padrão), 3 Toledo 8217, 4 Urano, 5 genérica contínua\n"
                 "  --peso KG       peso inicial (padrão 0,000) ou estado: instavel, negativo, sobrecarga, mudo\n"
                 "  --link CAMINHO  cria o link simbólico CAMINHO para a porta (ex.: /tmp/corvanepdv-balanca)\n"
                 "Na entrada padrão: um peso (1,250 ou 1.250) ou um estado por linha.\n");
    return codigo;
}

void erro(const QString &texto) { std::fprintf(stderr, "scale-sim: %s\n", texto.toLocal8Bit().constData()); }

void informar(const ScaleSimulator &sim) { std::fprintf(stderr, "balança: %s\n", sim.situacao().toLocal8Bit().constData()); }

} // namespace

int main(int argc, char **argv)
{
    int numero = 2;
    QString peso = QStringLiteral("0");
    QString link;
    for (int i = 1; i < argc; ++i) {
        const QByteArray opcao = argv[i];
        if (opcao == "--help" || opcao == "-h")
            return uso(stdout, 0);
        if (i + 1 >= argc || (opcao != "--modelo" && opcao != "--peso" && opcao != "--link"))
            return uso(stderr, 2);
        const QString valor = QString::fromLocal8Bit(argv[++i]);
        if (opcao == "--modelo") {
            bool ok = false;
            numero = valor.toInt(&ok);
            if (!ok || corvane::scale::modeloDoNumero(numero) == Modelo::Nenhum) {
                erro(QStringLiteral("modelo desconhecido: %1").arg(valor));
                return 2;
            }
        } else if (opcao == "--peso") {
            peso = valor;
        } else {
            link = valor;
        }
    }

    ScaleSimulator sim(corvane::scale::modeloDoNumero(numero));
    if (!sim.comando(peso)) {
        erro(QStringLiteral("peso inválido: %1").arg(peso));
        return 2;
    }
    try {
        sim.abrir();
    } catch (const std::exception &e) {
        erro(QString::fromUtf8(e.what()));
        return 1;
    }

    const QByteArray caminhoLink = QFile::encodeName(link);
    if (!link.isEmpty()) {
        // Replaces a link left by an earlier run; never a file or directory.
        struct stat st {};
        if (::lstat(caminhoLink.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                erro(QStringLiteral("%1 existe e não é um link simbólico").arg(link));
                return 1;
            }
            ::unlink(caminhoLink.constData());
        }
        if (::symlink(QFile::encodeName(sim.caminho()).constData(), caminhoLink.constData()) != 0) {
            erro(QStringLiteral("não foi possível criar o link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
    }

    // Signals only arrive inside ppoll, so none is lost between the check and the wait.
    sigset_t bloqueados, durante;
    sigemptyset(&bloqueados);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&bloqueados, s);
    sigprocmask(SIG_BLOCK, &bloqueados, &durante);
    struct sigaction acao {};
    acao.sa_handler = aoSinal;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &acao, nullptr);

    std::printf("%s\n", QFile::encodeName(sim.caminho()).constData());
    std::fflush(stdout);
    std::fprintf(stderr, "Balança simulada %s em %s%s\n", corvane::scale::infoModelo(sim.modelo()).nome,
                 QFile::encodeName(sim.caminho()).constData(),
                 link.isEmpty() ? "" : QByteArray(" (link " + caminhoLink + ")").constData());
    informar(sim);

    bool lerEntrada = true;
    QByteArray entrada;
    while (!g_parar) {
        const int espera = sim.atender();
        pollfd fds[2] = {{sim.descritor(), POLLIN, 0}, {STDIN_FILENO, static_cast<short>(lerEntrada ? POLLIN : 0), 0}};
        timespec limite{espera / 1000, (espera % 1000) * 1000000L};
        const int r = ::ppoll(fds, 2, espera < 0 ? nullptr : &limite, &durante);
        if (r <= 0 || !(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            lerEntrada = false;   // stdin closed: keep serving with the last weight
            continue;
        }
        entrada.append(buf, n);
        for (qsizetype fim = entrada.indexOf('\n'); fim >= 0; fim = entrada.indexOf('\n')) {
            const QString linha = QString::fromLocal8Bit(entrada.left(fim)).trimmed();
            entrada.remove(0, fim + 1);
            if (linha.isEmpty())
                continue;
            if (sim.comando(linha))
                informar(sim);
            else
                erro(QStringLiteral("não entendi \"%1\": digite um peso (1,250) ou instavel, negativo, sobrecarga, mudo, estavel").arg(linha));
        }
    }

    if (!link.isEmpty()) {
        char alvo[256];
        const ssize_t n = ::readlink(caminhoLink.constData(), alvo, sizeof alvo - 1);
        if (n > 0 && QByteArray(alvo, n) == QFile::encodeName(sim.caminho()))
            ::unlink(caminhoLink.constData());
    }
    return 0;
}
