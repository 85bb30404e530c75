#pragma once
// The report launcher shared by both programs: a report name with its parameters, handed to the
// external report viewer, which fills the compiled report from the database and shows it.
//
// The viewer is started detached, with an argument list (no shell):
//   <viewer> Corvane <folder>/relatorios/<report> <format> N KEY=VALUE ...
// where <viewer> is the command set in CorvanePDV.ini, section Relatorio, key comando; else
// "java -jar <folder>/jasperviewer/jasperviewer.jar" when that jar is there (the back office
// keeps it directly in its folder); else our own viewer, corvane-relatorios, from the program's
// folder, the running program's folder or the PATH. The viewer runs in the program's folder,
// where it finds its database settings (conf.ini).

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

enum TFormatoSaida { tsVisualizacao, tsPDF, tsXLS, tsHTML, tsImpressora };

class TRelatorioJasper {
public:
    explicit TRelatorioJasper(QString arquivo);
    virtual ~TRelatorioJasper() = default;

    // Each call adds one "KEY=VALUE" entry, in order. An empty text is passed as "0"; a date
    // or date-time as "yyyy-MM-dd" (the time of day is dropped).
    void addParametro(const QString &key, const QString &valor);
    void addParametro(const QString &key, const char *valor) { addParametro(key, QString::fromUtf8(valor)); }
    void addParametro(const QString &key, int valor);
    void addParametro(const QString &key, qint64 valor);
    void addParametro(const QString &key, const QDate &valor);
    void addParametro(const QString &key, const QDateTime &valor);

    const QString &arquivo() const { return fArquivo; }
    const QStringList &parametros() const { return fListaParametros; }

protected:
    QString fArquivo;
    QStringList fListaParametros;
};

// A program and its arguments, as QProcess starts them.
struct ReportCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const ReportCommand &, const ReportCommand &) = default;
};

class TRelatorioVisualizador : public TRelatorioJasper {
public:
    // pasta: the program's folder (empty: the running program's). pastaJar: the sub-folder of
    // pasta holding jasperviewer.jar: "jasperviewer" in the POS, empty in the back office.
    explicit TRelatorioVisualizador(QString arquivo, QString pasta = {},
                                    QString pastaJar = QStringLiteral("jasperviewer"));

    // Starts the viewer on this report; false when it could not be started (the reason was
    // shown with Mensagem). Returns at once: the viewer runs on its own.
    bool executar(TFormatoSaida formato);
    bool abrirJasper(const QString &rel, const QStringList &parametros, const QString &valida_parametros,
                     const QString &formato_saida);

    static QString TFormatoSaidaToStr(TFormatoSaida formato);

    const QString &pasta() const { return pasta_; }
    QString caminhoJar() const;
    // The viewer's program and its leading arguments: the setting Relatorio/comando of
    // CorvanePDV.ini in the program's folder, split as a command line (quotes group words, no
    // shell); when it is missing or empty, "java -jar <jar>" if the jar is there, else
    // corvane-relatorios.
    QStringList viewer() const;
    // The whole command for one report.
    ReportCommand command(const QString &report, const QStringList &parameters, const QString &validate,
                          const QString &format) const;

    // The command line itself, without reading any setting: the viewer's words, then
    // "Corvane", the report's path, the format code, the validation flag and each parameter
    // entry as its own argument. An empty format code stays an (empty) argument of its own.
    static ReportCommand buildCommand(const QStringList &viewer, const QString &folder, const QString &report,
                                      const QString &format, const QString &validate, const QStringList &parameters);
    // Why the command cannot run (its program or the jar after "-jar" is missing), in words for
    // the user; empty when it can. Relative paths are taken from folder (the viewer's working
    // folder); a bare program name is looked up on the PATH.
    static QString checkCommand(const ReportCommand &cmd, const QString &folder);
    // The program's absolute path; empty when it is not found or not executable.
    static QString findProgram(const QString &program, const QString &folder);

private:
    QString pasta_;
    QString pastaJar_;
};

} // namespace corvane
