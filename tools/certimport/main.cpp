// cert-import: installs an A1 signing certificate in the till's certificate store.
//   tools/cert-import FILE.pfx [--store FOLDER]
// Asks for the file's password once with echo off, or reads one line of stdin when it is not a
// terminal. The store keeps the key without that password, in a folder only this user can read:
// CORVANE_CERT_STORE, or ~/.local/share/CorvanePDV/certificados, the till's own default.

#include "platform/nfce/certificate.h"

#include <QDateTime>
#include <QFile>

#include <openssl/crypto.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

using corvane::nfce::CertificateError;
using corvane::nfce::CertificateInfo;
using corvane::nfce::CertificateStore;

namespace {

// Terminal settings saved by readPassword before echo is turned off; restoreAndDie writes them
// back from the signal handler.
termios g_saved {};

// Ctrl+C while the password is typed gives the terminal its echo back.
void restoreAndDie(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    // Putting the default action back before raising lets the process end by that same signal
    // instead of entering this handler again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Returns the code it is given, so callers can write return usage(...). Help goes to stdout with
// 0, and errors go to stderr with 2.
int usage(FILE *out, int code)
{
    std::fprintf(out,
                 "Uso: cert-import ARQUIVO.pfx [--store PASTA]\n"
                 "Instala o certificado digital A1 (PKCS#12) na pasta de certificados do PDV.\n"
                 "  --store PASTA  pasta de certificados (padrão: %s)\n"
                 "A senha do arquivo é pedida uma vez, sem eco; sem terminal, é lida da primeira linha da entrada.\n",
                 QFile::encodeName(CertificateStore::defaultFolder()).constData());
    return code;
}

// Prints the message with the tool's prefix on stderr and returns exit status 1.
int fail(const QString &text)
{
    std::fprintf(stderr, "cert-import: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// One line of stdin into buffer; its length, or -1 when it does not fit.
int readLine(std::array<char, 1024> &buffer)
{
    // Reads one byte at a time, so nothing after the newline is taken from stdin. It stops at a
    // newline, end of input or a read error.
    std::size_t n = 0;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        // One slot is always kept free, so at most 1023 characters fit. The 1024th returns -1 and
        // leaves the rest of the line unread.
        if (n + 1 >= buffer.size())
            return -1;
        buffer[n++] = c;
    }
    // A trailing carriage return is dropped, so CRLF input gives the same password.
    if (n > 0 && buffer[n - 1] == '\r')
        --n;
    return int(n);
}

int readPassword(std::array<char, 1024> &buffer)
{
    // Without a terminal, or when its settings can't be read, the line is read plainly with no
    // prompt and no echo change.
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return readLine(buffer);
    std::fputs("Senha do certificado: ", stderr);
    std::fflush(stderr);
    termios quiet = g_saved;
    // Echo goes off but ECHONL stays on, so the Enter still moves the cursor and later output
    // starts on a new line.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    // The handlers are installed before echo is turned off, so a signal during typing restores the
    // terminal.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(s, restoreAndDie);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const int n = readLine(buffer);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    // Once the terminal is back, the signals get their default actions again.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(s, SIG_DFL);
    return n;
}

// Shows a UTC instant as the local calendar day, e.g. 31/12/2025.
QString date(const QDateTime &utc) { return utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")); }

} // namespace

int main(int argc, char **argv)
{
    QString file, folder;
    // Accepts --store FOLDER or --store=FOLDER (mid(8) skips "--store="), and the first bare
    // argument as the file. A second file, an unknown option or a --store with nothing after it
    // gives exit 2.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(stdout, 0);
        if (arg == "--store" && i + 1 < argc)
            folder = QFile::decodeName(argv[++i]);
        else if (arg.startsWith("--store="))
            folder = QFile::decodeName(arg.mid(8));
        else if (!arg.startsWith("-") && file.isEmpty())
            file = QFile::decodeName(arg);
        else
            return usage(stderr, 2);
    }
    if (file.isEmpty())
        return usage(stderr, 2);
    if (folder.isEmpty())
        folder = CertificateStore::defaultFolder();

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("não foi possível ler %1: %2").arg(file, in.errorString()));
    // The certificate file is read whole before the password is asked, so a bad path fails without
    // a prompt.
    const QByteArray pkcs12 = in.readAll();

    std::array<char, 1024> buffer {};
    const int length = readPassword(buffer);
    // When the password is too long, the buffer is still wiped before the tool exits with status
    // 1.
    if (length < 0) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        return fail(QStringLiteral("senha longa demais."));
    }
    // The password is copied out and the fixed buffer wiped at once; from here on only the
    // QByteArray holds it.
    QByteArray password(buffer.data(), length);
    OPENSSL_cleanse(buffer.data(), buffer.size());

    CertificateInfo info;
    try {
        // import reports problems by throwing CertificateError. The password is wiped on both the
        // error path and the success path.
        info = CertificateStore(folder).import(pkcs12, password);
    } catch (const CertificateError &e) {
        OPENSSL_cleanse(password.data(), std::size_t(password.size()));
        return fail(QString::fromUtf8(e.what()));
    }
    OPENSSL_cleanse(password.data(), std::size_t(password.size()));

    // Both sides are UTC, so the VENCIDO mark doesn't depend on the local time zone.
    const bool vencido = info.notAfter < QDateTime::currentDateTimeUtc();
    std::printf("Certificado instalado.\n"
                "  Titular:  %s\n"
                "  CNPJ:     %s\n"
                "  Série:    %s\n"
                "  Validade: %s a %s%s\n"
                "  Pasta:    %s\n"
                "No Menu Fiscal (Ctrl+F1), aba Configurações, escolha-o no campo Certificado.\n",
                info.subject.toUtf8().constData(),
                info.cnpj.isEmpty() ? "(não informado no certificado)" : info.cnpj.toUtf8().constData(),
                info.serial.toUtf8().constData(), date(info.notBefore).toUtf8().constData(),
                date(info.notAfter).toUtf8().constData(), vencido ? " (VENCIDO)" : "",
                QFile::encodeName(folder).constData());
    return 0;
}
