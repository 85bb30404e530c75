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

const QString kProduto = QStringLiteral("Corvane");
const QString kIni = QStringLiteral("CorvanePDV.ini");

QString semBarraFinal(QString pasta)
{
    while (pasta.size() > 1 && pasta.endsWith(u'/'))
        pasta.chop(1);
    return pasta;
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

TRelatorioVisualizador::TRelatorioVisualizador(QString arquivo, QString pasta, QString pastaJar)
    : TRelatorioJasper(std::move(arquivo)),
      pasta_(semBarraFinal(pasta.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(pasta))),
      pastaJar_(std::move(pastaJar))
{
}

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
    const QString pasta = pastaJar_.isEmpty() ? pasta_ : pasta_ + u'/' + pastaJar_;
    return pasta + QStringLiteral("/jasperviewer.jar");
}

QStringList TRelatorioVisualizador::visualizador() const
{
    const IniFile ini(pasta_ + u'/' + kIni);
    const QStringList configurado = QProcess::splitCommand(ini.readString("Relatorio", "comando", QString()));
    if (!configurado.isEmpty())
        return configurado;
    return {QStringLiteral("java"), QStringLiteral("-jar"), caminhoJar()};
}

ComandoRelatorio TRelatorioVisualizador::montarComando(const QStringList &visualizador, const QString &pasta,
                                                       const QString &rel, const QString &formato_saida,
                                                       const QString &valida_parametros, const QStringList &parametros)
{
    ComandoRelatorio c;
    c.program = visualizador.value(0);
    c.arguments = visualizador.mid(1);
    c.arguments << kProduto << semBarraFinal(pasta) + QStringLiteral("/relatorios/") + rel << formato_saida
                << valida_parametros << parametros;
    return c;
}

ComandoRelatorio TRelatorioVisualizador::comando(const QString &rel, const QStringList &parametros,
                                                 const QString &valida_parametros, const QString &formato_saida) const
{
    return montarComando(visualizador(), pasta_, rel, formato_saida, valida_parametros, parametros);
}

QString TRelatorioVisualizador::localizarPrograma(const QString &program, const QString &pasta)
{
    if (program.isEmpty())
        return {};
    if (!program.contains(u'/'))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(QDir(pasta).absoluteFilePath(program));
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

QString TRelatorioVisualizador::verificarComando(const ComandoRelatorio &comando, const QString &pasta)
{
    if (localizarPrograma(comando.program, pasta).isEmpty())
        return QStringLiteral("Não foi possível abrir o relatório: o programa \"%1\" não foi encontrado.\n"
                              "Instale-o ou informe o visualizador de relatórios em %2, seção [Relatorio], "
                              "chave comando.")
            .arg(comando.program, kIni);
    const qsizetype jar = comando.arguments.indexOf(QStringLiteral("-jar"));
    if (jar >= 0) {
        const QString arquivo = comando.arguments.value(jar + 1);
        if (!QFileInfo(QDir(pasta).absoluteFilePath(arquivo)).isFile())
            return QStringLiteral("Não foi possível abrir o relatório: o visualizador \"%1\" não foi encontrado.")
                .arg(arquivo);
    }
    return {};
}

bool TRelatorioVisualizador::abrirJasper(const QString &rel, const QStringList &parametros,
                                         const QString &valida_parametros, const QString &formato_saida)
{
    const ComandoRelatorio c = comando(rel, parametros, valida_parametros, formato_saida);
    const QString falta = verificarComando(c, pasta_);
    if (!falta.isEmpty()) {
        Mensagem(falta, Advertencia);
        return false;
    }
    QProcess processo;
    processo.setProgram(localizarPrograma(c.program, pasta_));
    processo.setArguments(c.arguments);
    // The viewer reads conf.ini from its working folder: the program's.
    processo.setWorkingDirectory(pasta_);
    if (!processo.startDetached()) {
        Mensagem(QStringLiteral("Não foi possível abrir o relatório: %1").arg(processo.errorString()), Advertencia);
        return false;
    }
    return true;
}

bool TRelatorioVisualizador::executar(TFormatoSaida formato)
{
    return abrirJasper(fArquivo, fListaParametros, QStringLiteral("N"), TFormatoSaidaToStr(formato));
}

} // namespace corvane
