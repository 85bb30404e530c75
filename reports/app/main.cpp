// corvane-relatorios: the report viewer. Started by the report launcher of both programs with
// the product's name, the report's path, the output format, the validation flag and KEY=value
// parameters; reads its database from conf.ini.

#include "reports/app/formrelatorio.h"
#include "reports/core/saida.h"
#include "reports/core/visualizador.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace corvane::relatorios;

int main(int argc, char *argv[])
{
    // --lote needs no display: without a platform chosen, none is looked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        std::any_of(argv + 1, argv + argc, [](const char *a) { return std::strcmp(a, "--lote") == 0; }))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-relatorios"));
    QStringList argumentos = QApplication::arguments().mid(1);
    // --lote: no window and no desktop; messages on standard error, files' paths on standard output.
    const bool lote = argumentos.contains(QStringLiteral("--lote"));

    Interface ui;
    ui.erro = [&](const QString &texto) {
        if (lote)
            std::fprintf(stderr, "%s\n", qPrintable(texto));
        else
            QMessageBox::warning(nullptr, QStringLiteral("Relatório"), texto);
    };
    ui.aviso = [&](const QString &texto) {
        if (lote)
            std::fprintf(stdout, "%s\n", qPrintable(texto));
        else
            QMessageBox::information(nullptr, QStringLiteral("Relatório gravado"), texto);
    };
    ui.abrir = [&](const QString &arquivo) {
        return !lote && QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo));
    };
    ui.mostrar = [&](const Relatorio &r, const Pedido &p) {
        if (lote) {
            ui.erro(QStringLiteral("A visualização (VIS) precisa de uma tela: use PDF, HTML ou XLS com --lote."));
            return 1;
        }
        TFormRelatorio janela(r, p);
        janela.abrir = ui.abrir;
        janela.mensagem = [&](const QString &texto, bool erro) {
            if (erro)
                QMessageBox::warning(&janela, QStringLiteral("Relatório"), texto);
            else
                QMessageBox::information(&janela, QStringLiteral("Relatório gravado"), texto);
        };
        janela.show();
        return QApplication::exec();
    };
    ui.imprimir = [&](const Relatorio &r) -> QString {
        const QPrinterInfo padrao = QPrinterInfo::defaultPrinter();
        if (padrao.isNull())
            return QStringLiteral("Nenhuma impressora padrão instalada neste computador.");
        QPrinter printer(padrao, QPrinter::HighResolution);
        printer.setDocName(r.titulo);
        Bobina(r).imprimir(&printer);
        return {};
    };
    return executar(argumentos, ui);
}
