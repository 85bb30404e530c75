#pragma once
// The viewer's run, without its windows: read the request and conf.ini, connect, fill the
// report and hand it to the output the request asks for. Files go to the chosen folder under
// names that never overwrite an earlier one.

#include "reports/core/pedido.h"
#include "reports/core/relatorio.h"

#include <QDateTime>
#include <functional>

namespace corvane::relatorios {

// What the program around it provides (windows, the desktop, the printer).
struct Interface {
    std::function<void(const QString &)> erro;                       // a message for the user
    std::function<void(const QString &)> aviso;                      // an information for the user
    std::function<bool(const QString &)> abrir;                      // the file with the desktop's program
    std::function<int(const Relatorio &, const Pedido &)> mostrar;   // VIS: the window; its exit code
    std::function<QString(const Relatorio &)> imprimir;              // the printer; empty or why not
};

// Exit codes: 0 done, 1 the report could not be made, 2 the command line is wrong.
int executar(const QStringList &argumentos, Interface &ui);

// The folder for the files: --pasta, else "Relatorios" in the user's documents folder.
QString pastaSaida(const Pedido &p);
// A new file in pasta for the report: "<nome>_<yyyyMMdd-HHmmss>.<extensao>", "-2", "-3", ...
// added when that name is taken.
QString novoArquivo(const QString &pasta, const QString &nome, const QString &extensao, const QDateTime &agora);
// Writes the report in a file format (PDF, HTML or XLSX) and gives the file's path; throws
// ErroRelatorio when it cannot.
QString gravar(const Relatorio &r, Formato formato, const QString &pasta);

} // namespace corvane::relatorios
