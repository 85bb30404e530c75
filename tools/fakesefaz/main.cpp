// corvane-fake-sefaz: a state authoriser's NFC-e web services on 127.0.0.1 (tools/fake-sefaz).
// Prints its base address on one line of stdout when ready and runs until SIGTERM or SIGINT.
// While it runs, lines on stdin change how it answers authorisations:
//   scenario NAME [NAME...]   the names queued, one per authorisation, then the default
//   default NAME              the default
//   delay MS                  a wait before each answer
//   evento 135|155|501        how cancellation events are answered
//   consulta-atrasada on|off  queries by key answer the authorisation of a cancelled document

#include "tools/fakesefaz/server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

using corvane::fakesefaz::EventScenario;
using corvane::fakesefaz::Scenario;
using corvane::fakesefaz::Server;

namespace {

// Prints the help text to out and returns code, so callers can write `return usage(...)`: 0 on
// stdout for --help, 2 on stderr for a bad option.
int usage(FILE *out, int code)
{
    std::fprintf(out,
                 "Uso: fake-sefaz [opções]\n"
                 "Serviços de NFC-e (4.00) de uma SEFAZ de teste em https://127.0.0.1, com certificado de cliente.\n"
                 "  --dir PASTA          onde guarda sua CA, seu certificado e as notas autorizadas\n"
                 "                       (padrão: ~/.local/share/CorvanePDV/fake-sefaz)\n"
                 "  --trust-dir PASTA    copia a CA do servidor para a pasta de confiança do PDV\n"
                 "  --client-cert ARQ    CA ou certificado de cliente aceito (PEM ou DER; repetível);\n"
                 "                       sem nenhum, aceita qualquer certificado de cliente válido\n"
                 "  --port N             porta (padrão: uma livre)\n"
                 "  --csc-file ARQ       o CSC (token do QR Code), lido do arquivo\n"
                 "  --csc CSC            o CSC na linha de comando (prefira --csc-file)\n"
                 "  --id-csc N           identificador do CSC (padrão: 000001)\n"
                 "  --ambiente 1|2       1 produção, 2 homologação (padrão: 2)\n"
                 "  --scenario NOME      como responde às autorizações (padrão: batch104)\n"
                 "  --delay MS           espera antes de cada resposta\n"
                 "  --tls13              aceita TLS 1.3 (padrão: só TLS 1.2)\n"
                 "Cenários: batch104 authorise denied110 late150 duplicate204 duplicate539 rejection613\n"
                 "          ncm778 timeout refuse hang\n"
                 "Pronto, escreve o endereço base numa linha da saída. Comandos na entrada:\n"
                 "  scenario NOME [NOME...] | default NOME | delay MS\n"
                 "  evento 135|155|501       como responde aos cancelamentos: 135 registra, 155 registra fora\n"
                 "                           de prazo (a nota fica cancelada), 501 recusa por prazo\n"
                 "  consulta-atrasada on|off a consulta por chave responde a autorização (100) mesmo de uma\n"
                 "                           nota cancelada\n");
    return code;
}

// Writes one line to stderr with the program's prefix and always returns exit status 1.
int fail(const QString &text)
{
    std::fprintf(stderr, "fake-sefaz: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// A stdin command; false when it is not one.
bool command(Server &server, const QString &line)
{
    // simplified() collapses runs of whitespace, so "delay    50" still gives two words; every
    // command needs a verb and at least one argument.
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return false;
    // evento takes exactly one argument; a code outside the three listed changes nothing and
    // reports the line as unknown.
    if (words.size() == 2 && words[0] == u"evento") {
        static const QHash<QString, EventScenario> events = {{QStringLiteral("135"), EventScenario::Register135},
                                                             {QStringLiteral("155"), EventScenario::Late155},
                                                             {QStringLiteral("501"), EventScenario::Refuse501}};
        const auto it = events.constFind(words[1]);
        if (it == events.cend())
            return false;
        server.setEventScenario(*it);
        return true;
    }
    // Only the literal words on and off are taken.
    if (words.size() == 2 && words[0] == u"consulta-atrasada") {
        if (words[1] != u"on" && words[1] != u"off")
            return false;
        server.setStaleQuery(words[1] == u"on");
        return true;
    }
    // Reads only the second word; a non-number or negative value is refused, and 0 turns the wait
    // off.
    if (words[0] == u"delay") {
        bool ok = false;
        const int ms = words[1].toInt(&ok);
        if (!ok || ms < 0)
            return false;
        server.setDelay(ms);
        return true;
    }
    // Every word after the verb must name a scenario, so one unknown name rejects the whole line
    // and the queue is never set by half.
    QList<Scenario> list;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const auto s = corvane::fakesefaz::scenarioFromName(words[i]);
        if (!s)
            return false;
        list.append(*s);
    }
    // Replaces the whole queue; each name is then used by one authorisation, in order, before the
    // default applies again.
    if (words[0] == u"scenario") {
        server.setScenarios(list);
        return true;
    }
    // default needs exactly one name.
    if (words[0] == u"default" && list.size() == 1) {
        server.setScenario(list[0]);
        return true;
    }
    return false;
}

} // namespace

// Reads the options, starts the server, prints its address, then waits on stdin and the stop
// signals in one poll loop until SIGTERM or SIGINT.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Server::Settings s;
    s.dir = QDir::homePath() + QStringLiteral("/.local/share/CorvanePDV/fake-sefaz");
    s.idCsc = QStringLiteral("000001");
    QString trustDir;
    Scenario scenario = Scenario::Batch104;
    int delay = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Options that take a value are tested only after this, so "--port" as the last argument
        // ends with usage and status 2, while --tls13 and --help need nothing after them.
        const bool hasValue = i + 1 < args.size();
        // Advances i, so the loop skips the value it consumed.
        auto value = [&] { return args[++i]; };
        if (a == u"--help" || a == u"-h")
            return usage(stdout, 0);
        if (a == u"--tls13") {
            s.tls13 = true;
            continue;
        }
        if (!hasValue)
            return usage(stderr, 2);
        bool ok = true;
        if (a == u"--dir") {
            s.dir = value();
        } else if (a == u"--trust-dir") {
            trustDir = value();
        } else if (a == u"--client-cert") {
            s.trustedClientCas.append(value());
        } else if (a == u"--port") {
            // toUInt rejects signs and non-digits; 0 passes and lets the kernel pick a free port
            // at bind time.
            const uint port = value().toUInt(&ok);
            ok = ok && port <= 65535;
            s.port = quint16(port);
        } else if (a == u"--csc") {
            s.csc = value();
        } else if (a == u"--csc-file") {
            QFile f(value());
            if (!f.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("não foi possível ler o arquivo do CSC."));
            // Trimmed so a trailing newline in the file is not part of the CSC.
            s.csc = QString::fromUtf8(f.readAll()).trimmed();
        } else if (a == u"--id-csc") {
            s.idCsc = value();
        } else if (a == u"--ambiente") {
            s.tpAmb = value().toInt(&ok);
            ok = ok && (s.tpAmb == 1 || s.tpAmb == 2);
        } else if (a == u"--scenario") {
            const auto sc = corvane::fakesefaz::scenarioFromName(value());
            ok = sc.has_value();
            if (ok)
                scenario = *sc;
        } else if (a == u"--delay") {
            delay = value().toInt(&ok);
            ok = ok && delay >= 0;
        } else {
            return usage(stderr, 2);
        }
        // One check covers every option whose value failed to parse or fell out of range.
        if (!ok)
            return fail(QStringLiteral("valor inválido para %1.").arg(a));
    }
    // Only a warning: the server still starts and answers 464 to each QR code 2.00.
    if (s.csc.isEmpty())
        std::fprintf(stderr, "fake-sefaz: sem CSC, todo QR Code 2.00 será recusado (464).\n");
    s.log = [](const QString &line) { std::fprintf(stderr, "fake-sefaz: %s\n", line.toLocal8Bit().constData()); };

    // SIGTERM and SIGINT are read here, never delivered to the server's threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before Server::start creates any thread, since new threads inherit this mask; the
    // blocked signals then stay pending for the signalfd instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int sigfd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (sigfd < 0)
        return fail(QStringLiteral("signalfd"));

    Server server(s);
    try {
        server.start();
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // Applied after start, which reloads the records but leaves scenario and delay alone.
    server.setScenario(scenario);
    server.setDelay(delay);
    if (!trustDir.isEmpty()) {
        const QString target = QDir(trustDir).filePath(QStringLiteral("fake-sefaz-ca.pem"));
        // The old file is removed first because QFile::copy does not overwrite an existing target.
        QFile::remove(target);
        if (!QDir().mkpath(trustDir) || !QFile::copy(server.caFile(), target))
            return fail(QStringLiteral("não foi possível copiar a CA para %1.").arg(trustDir));
    }
    std::fprintf(stderr, "fake-sefaz: CA do servidor em %s; cenário %s\n", QFile::encodeName(server.caFile()).constData(),
                 corvane::fakesefaz::scenarioName(scenario).toLatin1().constData());
    // std::endl flushes, so a parent reading this pipe gets the address as soon as the server is
    // ready.
    std::cout << server.url().toStdString() << std::endl;

    bool readStdin = true;
    QByteArray pending;
    for (;;) {
        // Once stdin has ended its slot holds -1, which poll ignores, so the loop then waits only
        // for a stop signal.
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {readStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Any event on the signalfd ends the loop; the signal itself is never read.
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            char buf[1024];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            // End of input or a read error stops reading stdin; the server keeps running until a
            // signal arrives.
            if (n <= 0) {
                readStdin = false;
                continue;
            }
            pending.append(buf, n);
            qsizetype nl;
            // Only complete lines are run; a partial line waits in pending for the next read.
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
                pending.remove(0, nl + 1);
                if (!line.isEmpty() && !command(server, line))
                    std::fprintf(stderr, "fake-sefaz: comando desconhecido: %s\n", line.toLocal8Bit().constData());
            }
            // A partial line that grows past 4096 bytes without a newline is thrown away.
            if (pending.size() > 4096)
                pending.clear();
        }
    }
    // Joins the acceptor and every worker before the process exits.
    server.stop();
    ::close(sigfd);
    return 0;
}
