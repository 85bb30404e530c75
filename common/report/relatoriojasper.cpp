/*
 * Builds and starts the external report viewer. TRelatorioJasper gathers the report name and its
 * KEY=VALUE entries. TRelatorioVisualizador picks the viewer in viewer(), turns everything into a
 * ReportCommand through buildCommand, and checks with checkCommand that the program and any jar
 * exist. Only then does it start the viewer detached in the program's folder. A failure at either
 * step is told to the user with Mensagem, which needs an installed Prompter, and executar returns
 * false.
 */
#include "common/report/relatoriojasper.h"

#include "common/prompt/prompter.h"
#include "common/util/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace corvane {

namespace {

const QString kProduct = QStringLiteral("Corvane");
const QString kIni = QStringLiteral("CorvanePDV.ini");
const QString kViewer = QStringLiteral("corvane-relatorios");

// Drops every trailing slash but keeps a lone "/": "a/b//" becomes "a/b" and "/" stays "/". The
// paths built later add their own "/".
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

TRelatorioJasper::TRelatorioJasper(QString arquivo) : fArquivo(std::move(arquivo)) {}

void TRelatorioJasper::addParametro(const QString &key, const QString &valor)
{
    fListaParametros << key + u'=' + (valor.isEmpty() ? QStringLiteral("0") : valor);
}

void TRelatorioJasper::addParametro(const QString &key, int valor) { addParametro(key, QString::number(valor)); }

void TRelatorioJasper::addParametro(const QString &key, qint64 valor) { addParametro(key, QString::number(valor)); }

void TRelatorioJasper::addParametro(const QString &key, const QDate &valor)
{
    addParametro(key, valor.toString(QStringLiteral("yyyy-MM-dd")));
}

void TRelatorioJasper::addParametro(const QString &key, const QDateTime &valor) { addParametro(key, valor.date()); }

// An empty pasta falls back to the running program's folder before the slashes are stripped, so
// pasta_ ends in "/" only when it is the root.
TRelatorioVisualizador::TRelatorioVisualizador(QString arquivo, QString pasta, QString pastaJar)
    : TRelatorioJasper(std::move(arquivo)),
      pasta_(withoutTrailingSlash(pasta.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(pasta))),
      pastaJar_(std::move(pastaJar))
{
}

// tsImpressora, and any value outside the enumeration, falls through to the empty code.
QString TRelatorioVisualizador::TFormatoSaidaToStr(TFormatoSaida formato)
{
    switch (formato) {
    case tsVisualizacao:
        return QStringLiteral("VIS");
    case tsPDF:
        return QStringLiteral("PDF");
    case tsXLS:
        return QStringLiteral("XLS");
    case tsHTML:
        return QStringLiteral("HTML");
    case tsImpressora:
        break;
    }
    return {};
}

QString TRelatorioVisualizador::caminhoJar() const
{
    // With pastaJar_ empty the jar sits directly in pasta_; otherwise pasta "/pdv" with
    // "jasperviewer" gives "/pdv/jasperviewer/jasperviewer.jar".
    const QString pasta = pastaJar_.isEmpty() ? pasta_ : pasta_ + u'/' + pastaJar_;
    return pasta + QStringLiteral("/jasperviewer.jar");
}

QStringList TRelatorioVisualizador::viewer() const
{
    // The ini is opened on every call, and from pasta_, not from the running program's folder.
    const IniFile ini(pasta_ + u'/' + kIni);
    // splitCommand keeps quoted words together, so a setting with a quoted path containing spaces
    // still yields that path as one word.
    const QStringList configured = QProcess::splitCommand(ini.readString("Relatorio", "comando", QString()));
    if (!configured.isEmpty())
        return configured;
    if (QFileInfo(caminhoJar()).isFile())
        return {QStringLiteral("java"), QStringLiteral("-jar"), caminhoJar()};
    // Each candidate contains "/", so findProgram resolves it in that folder and requires an
    // executable file; pasta_ is tried before the running program's folder.
    for (const QString &folder : {pasta_, QCoreApplication::applicationDirPath()}) {
        const QString ours = findProgram(folder + u'/' + kViewer, folder);
        if (!ours.isEmpty())
            return {ours};
    }
    return {kViewer};   // on the PATH, or reported missing
}

ReportCommand TRelatorioVisualizador::buildCommand(const QStringList &viewer, const QString &folder,
                                                   const QString &report, const QString &format,
                                                   const QString &validate, const QStringList &parameters)
{
    ReportCommand c;
    // value(0) gives an empty program for an empty viewer list instead of failing, and mid(1) is
    // then empty too.
    c.program = viewer.value(0);
    c.arguments = viewer.mid(1);
    // Each parameter entry stays one argument, so values with spaces need no quoting.
    c.arguments << kProduct << withoutTrailingSlash(folder) + QStringLiteral("/relatorios/") + report << format
                << validate << parameters;
    return c;
}

ReportCommand TRelatorioVisualizador::command(const QString &report, const QStringList &parameters,
                                              const QString &validate, const QString &format) const
{
    return buildCommand(viewer(), pasta_, report, format, validate, parameters);
}

// A name without "/" is searched on the PATH only, never in folder; a path with "/" is resolved
// against folder unless it is already absolute.
QString TRelatorioVisualizador::findProgram(const QString &program, const QString &folder)
{
    if (program.isEmpty())
        return {};
    if (!program.contains(u'/'))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(QDir(folder).absoluteFilePath(program));
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

QString TRelatorioVisualizador::checkCommand(const ReportCommand &cmd, const QString &folder)
{
    if (findProgram(cmd.program, folder).isEmpty())
        return QStringLiteral("Não foi possível abrir o relatório: o programa \"%1\" não foi encontrado.\n"
                              "Instale-o ou informe o visualizador de relatórios em %2, seção [Relatorio], "
                              "chave comando.")
            .arg(cmd.program, kIni);
    // Only the first "-jar" is checked, and its jar path is resolved against folder just as the
    // program is.
    const qsizetype jar = cmd.arguments.indexOf(QStringLiteral("-jar"));
    if (jar >= 0) {
        const QString jarFile = cmd.arguments.value(jar + 1);
        if (!QFileInfo(QDir(folder).absoluteFilePath(jarFile)).isFile())
            return QStringLiteral("Não foi possível abrir o relatório: o visualizador \"%1\" não foi encontrado.")
                .arg(jarFile);
    }
    return {};
}

bool TRelatorioVisualizador::abrirJasper(const QString &rel, const QStringList &parametros,
                                         const QString &valida_parametros, const QString &formato_saida)
{
    const ReportCommand c = command(rel, parametros, valida_parametros, formato_saida);
    const QString missing = checkCommand(c, pasta_);
    if (!missing.isEmpty()) {
        Mensagem(missing, Advertencia);
        return false;
    }
    QProcess process;
    // The program is started by its resolved absolute path, the same lookup checkCommand has just
    // passed, so a bare name is found on the PATH here too.
    process.setProgram(findProgram(c.program, pasta_));
    process.setArguments(c.arguments);
    // The viewer reads conf.ini from its working folder: the program's.
    process.setWorkingDirectory(pasta_);
    // startDetached returns once the process is launched; the viewer outlives this QProcess, and
    // its exit is never seen here.
    if (!process.startDetached()) {
        Mensagem(QStringLiteral("Não foi possível abrir o relatório: %1").arg(process.errorString()), Advertencia);
        return false;
    }
    return true;
}

bool TRelatorioVisualizador::executar(TFormatoSaida formato)
{
    // Every report run through executar passes "N" as the validation flag.
    return abrirJasper(fArquivo, fListaParametros, QStringLiteral("N"), TFormatoSaidaToStr(formato));
}

} // namespace corvane
