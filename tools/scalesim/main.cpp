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

using corvane::scale::Model;
using corvane::scale::ScaleSimulator;

namespace {

// Written only by onSignal and read by the main loop; a volatile sig_atomic_t is the type a signal
// handler may safely write.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

// Prints the help text to the given stream and returns the code, so callers can write return
// usage(...): --help exits 0 on stdout, bad arguments exit 2 on stderr.
int usage(FILE *out, int code)
{
    std::fprintf(out,
                 "Uso: scale-sim [--modelo N] [--peso KG] [--link CAMINHO]\n"
                 "  --modelo N      1 Filizola, 2 Toledo Prix (padrão), 3 Toledo 8217, 4 Urano, 5 genérica contínua\n"
                 "  --peso KG       peso inicial (padrão 0,000) ou estado: instavel, negativo, sobrecarga, mudo\n"
                 "  --link CAMINHO  cria o link simbólico CAMINHO para a porta (ex.: /tmp/corvanepdv-balanca)\n"
                 "Na entrada padrão: um peso (1,250 ou 1.250) ou um estado por linha.\n");
    return code;
}

void fail(const QString &text) { std::fprintf(stderr, "scale-sim: %s\n", text.toLocal8Bit().constData()); }

void report(const ScaleSimulator &sim) { std::fprintf(stderr, "balança: %s\n", sim.status().toLocal8Bit().constData()); }

} // namespace

int main(int argc, char **argv)
{
    int number = 2;
    QString weight = QStringLiteral("0");
    QString link;
    for (int i = 1; i < argc; ++i) {
        const QByteArray option = argv[i];
        if (option == "--help" || option == "-h")
            return usage(stdout, 0);
        // Every option takes a value, so an unknown option, or a known one in last position such
        // as a trailing "--peso", is a usage error.
        if (i + 1 >= argc || (option != "--modelo" && option != "--peso" && option != "--link"))
            return usage(stderr, 2);
        // Pre-incrementing i consumes the value, so the loop resumes at the next option.
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (option == "--modelo") {
            bool ok = false;
            number = value.toInt(&ok);
            // A non-numeric value and a number that modelFromNumber maps to Model::None are both
            // rejected with exit code 2.
            if (!ok || corvane::scale::modelFromNumber(number) == Model::None) {
                fail(QStringLiteral("modelo desconhecido: %1").arg(value));
                return 2;
            }
        } else if (option == "--peso") {
            weight = value;
        } else {
            link = value;
        }
    }

    ScaleSimulator sim(corvane::scale::modelFromNumber(number));
    // The initial weight goes through the same parser as stdin lines, so --peso also accepts a
    // state. It is checked before the port is opened.
    if (!sim.command(weight)) {
        fail(QStringLiteral("peso inválido: %1").arg(weight));
        return 2;
    }
    try {
        sim.open();
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return 1;
    }

    const QByteArray linkPath = QFile::encodeName(link);
    if (!link.isEmpty()) {
        // Replaces a link left by an earlier run; never a file or directory.
        struct stat st {};
        // lstat examines the link itself rather than its target, so a dangling link from a killed
        // run is still recognised and replaced.
        if (::lstat(linkPath.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                fail(QStringLiteral("%1 existe e não é um link simbólico").arg(link));
                return 1;
            }
            ::unlink(linkPath.constData());
        }
        if (::symlink(QFile::encodeName(sim.path()).constData(), linkPath.constData()) != 0) {
            fail(QStringLiteral("não foi possível criar o link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
    }

    // Signals only arrive inside ppoll, so none is lost between the check and the wait.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&blocked, s);
    // The previous mask is saved in waitMask. ppoll installs it only while waiting, so a handler
    // runs only there and g_stop is seen on the next pass of the loop.
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    struct sigaction action {};
    action.sa_handler = onSignal;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);

    // The port path is flushed at once because stdout to a pipe is fully buffered, and a script
    // reading the first line would otherwise block.
    std::printf("%s\n", QFile::encodeName(sim.path()).constData());
    std::fflush(stdout);
    std::fprintf(stderr, "Balança simulada %s em %s%s\n", corvane::scale::modelInfo(sim.model()).name,
                 QFile::encodeName(sim.path()).constData(),
                 link.isEmpty() ? "" : QByteArray(" (link " + linkPath + ")").constData());
    report(sim);

    bool readInput = true;
    QByteArray input;
    while (!g_stop) {
        // serveOnce returns the wait in milliseconds, and a negative value means no deadline. For
        // example, 1500 becomes {1, 500000000}.
        const int timeout = sim.serveOnce();
        pollfd fds[2] = {{sim.fd(), POLLIN, 0}, {STDIN_FILENO, static_cast<short>(readInput ? POLLIN : 0), 0}};
        timespec deadline{timeout / 1000, (timeout % 1000) * 1000000L};
        const int r = ::ppoll(fds, 2, timeout < 0 ? nullptr : &deadline, &waitMask);
        // Timeouts, interrupted waits and traffic on the port only loop back to serveOnce. Stdin
        // is read only when it reported data or a hangup.
        if (r <= 0 || !(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            readInput = false;   // stdin closed: keep serving with the last weight
            continue;
        }
        // Bytes accumulate until a newline, so a line split across reads is parsed whole and a
        // trailing partial line waits for the next read.
        input.append(buf, n);
        for (qsizetype end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
            const QString line = QString::fromLocal8Bit(input.left(end)).trimmed();
            // Drops the line together with its newline before the next search.
            input.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            if (sim.command(line))
                report(sim);
            else
                fail(QStringLiteral("não entendi \"%1\": digite um peso (1,250) ou instavel, negativo, sobrecarga, mudo, estavel").arg(line));
        }
    }

    if (!link.isEmpty()) {
        char target[256];
        // readlink does not terminate the buffer, so n gives the length. The link is removed only
        // while it still points at this run's port, leaving alone a link another run has since
        // taken over.
        const ssize_t n = ::readlink(linkPath.constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n) == QFile::encodeName(sim.path()))
            ::unlink(linkPath.constData());
    }
    return 0;
}
