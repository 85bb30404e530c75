// The report launcher: parameter entries, the viewer's exact argument lists, the viewer setting
// and what the user is told when the viewer cannot start.

#include "common/report/relatoriojasper.h"
#include "support/scriptedprompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {

// Found by the test framework through the argument's namespace.
void PrintTo(const ReportCommand &c, std::ostream *os)
{
    *os << c.program.toStdString() << " [" << c.arguments.join(QStringLiteral("|")).toStdString() << "]";
}

namespace {

class ReportLauncher : public testing::Test {
protected:
    void writeIni(const QByteArray &content)
    {
        QFile f(dir.filePath(QStringLiteral("CorvanePDV.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QStringList java(const QString &jar) const
    {
        return {QStringLiteral("-jar"), folder() + jar, QStringLiteral("Corvane")};
    }
    QString folder() const { return dir.path(); }
    void touch(const QString &relative, bool executable = false)
    {
        QFile f(dir.filePath(relative));
        ASSERT_TRUE(QDir(folder()).mkpath(QFileInfo(f.fileName()).path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir;
    test::ScriptedPrompter prompts;
};

TEST_F(ReportLauncher, ArgumentListsOfTheReports)
{
    const QString reports = folder() + QStringLiteral("/relatorios/");
    // The jar where each program keeps it: it is run whenever it is there.
    touch("jasperviewer/jasperviewer.jar");
    touch("jasperviewer.jar");
    const QDateTime lateEvening(QDate(2024, 5, 31), QTime(23, 59, 58));

    TRelatorioVisualizador fech(QStringLiteral("pdv_dem_fech_80mm"), folder());
    fech.addParametro(QStringLiteral("P_ABERT"), 42);

    // The back office keeps the jar directly in its folder.
    TRelatorioVisualizador acum(QStringLiteral("pdv_venda_acumulada_80mm"), folder() + u'/', QString());
    acum.addParametro(QStringLiteral("P_DTDE"), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    acum.addParametro(QStringLiteral("P_DTATE"), lateEvening);
    acum.addParametro(QStringLiteral("P_APR"), -1);

    TRelatorioVisualizador abc(QStringLiteral("pdv_curva_abc_80mm"), folder(), QString());
    abc.addParametro(QStringLiteral("P_DTDE"), QDate(2024, 1, 2));
    abc.addParametro(QStringLiteral("P_DTATE"), lateEvening);

    TRelatorioVisualizador noParameters(QStringLiteral("lista"), folder());
    noParameters.addParametro(QStringLiteral("P_TEXTO"), QString());
    noParameters.addParametro(QStringLiteral("P_NOME"), "ABC");

    struct Case {
        TRelatorioVisualizador *report;
        TFormatoSaida format;
        ReportCommand expected;
    } cases[] = {
        {&fech, tsVisualizacao,
         {"java", java("/jasperviewer/jasperviewer.jar") << reports + "pdv_dem_fech_80mm" << "VIS" << "N" << "P_ABERT=42"}},
        {&acum, tsPDF,
         {"java", java("/jasperviewer.jar") << reports + "pdv_venda_acumulada_80mm" << "PDF" << "N" << "P_DTDE=2024-05-01"
                                            << "P_DTATE=2024-05-31" << "P_APR=-1"}},
        {&abc, tsXLS,
         {"java", java("/jasperviewer.jar") << reports + "pdv_curva_abc_80mm" << "XLS" << "N" << "P_DTDE=2024-01-02"
                                            << "P_DTATE=2024-05-31"}},
        // Empty text goes as "0"; the printer format has no code and stays an empty argument.
        {&noParameters, tsImpressora,
         {"java", java("/jasperviewer/jasperviewer.jar") << reports + "lista" << "" << "N" << "P_TEXTO=0" << "P_NOME=ABC"}},
    };
    for (const Case &c : cases) {
        const auto *r = c.report;
        EXPECT_EQ(r->command(r->arquivo(), r->parametros(), "N", TRelatorioVisualizador::TFormatoSaidaToStr(c.format)),
                  c.expected)
            << r->arquivo().toStdString();
    }

    // Without parameters the line ends with the validation flag.
    const TRelatorioVisualizador empty(QStringLiteral("vazio"), folder());
    EXPECT_EQ(empty.command(empty.arquivo(), empty.parametros(), "N", "HTML").arguments.mid(3),
              (QStringList{reports + "vazio", "HTML", "N"}));
}

TEST_F(ReportLauncher, TheViewerSettingReplacesProgramAndJar)
{
    const TRelatorioVisualizador r(QStringLiteral("pdv_dem_fech_80mm"), folder());
    const QString reportPath = folder() + QStringLiteral("/relatorios/pdv_dem_fech_80mm");

    // Without the setting: our viewer, from the program's folder when it is there, else by name
    // on the PATH; the jar first when it is installed.
    writeIni("[Relatorio]\ncomando=\n");
    EXPECT_EQ(r.viewer(), (QStringList{"corvane-relatorios"}));
    touch("corvane-relatorios", true);
    EXPECT_EQ(r.viewer(), (QStringList{folder() + "/corvane-relatorios"}));
    touch("jasperviewer/jasperviewer.jar");
    EXPECT_EQ(r.viewer(), (QStringList{"java", "-jar", folder() + "/jasperviewer/jasperviewer.jar"}));

    writeIni("[relatorio]\nCOMANDO=/opt/viewer/bin/viewer\n");
    EXPECT_EQ(r.command(r.arquivo(), {"P_ABERT=7"}, "N", "VIS"),
              (ReportCommand{"/opt/viewer/bin/viewer", {"Corvane", reportPath, "VIS", "N", "P_ABERT=7"}}));

    // Quotes keep a path with blanks in one argument; nothing else is interpreted.
    writeIni("[Relatorio]\ncomando=java -Xmx256m -jar \"/opt/meu viewer/v.jar\" $HOME;rm\n");
    EXPECT_EQ(r.viewer(), (QStringList{"java", "-Xmx256m", "-jar", "/opt/meu viewer/v.jar", "$HOME;rm"}));
}

TEST_F(ReportLauncher, AViewerThatCannotStartIsReported)
{
    TRelatorioVisualizador r(QStringLiteral("pdv_dem_fech_80mm"), folder());
    r.addParametro(QStringLiteral("P_ABERT"), 1);

    writeIni("[Relatorio]\ncomando=/nao/existe/visualizador\n");
    EXPECT_FALSE(r.executar(tsVisualizacao));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(
        "Não foi possível abrir o relatório: o programa \"/nao/existe/visualizador\" não foi encontrado."))
        << prompts.messages[0].toStdString();

    // The program is there, the jar it should run is not.
    writeIni("[Relatorio]\ncomando=/bin/true -jar jasperviewer/jasperviewer.jar\n");
    EXPECT_FALSE(r.executar(tsVisualizacao));
    EXPECT_EQ(prompts.messages.value(1), "Não foi possível abrir o relatório: o visualizador "
                                         "\"jasperviewer/jasperviewer.jar\" não foi encontrado.");

    // With the jar in place (relative to the program's folder) the viewer starts, silently.
    touch("jasperviewer/jasperviewer.jar");
    EXPECT_TRUE(r.executar(tsVisualizacao));
    EXPECT_EQ(prompts.messages.size(), 2);

    // A bare name is looked up on the PATH.
    EXPECT_FALSE(TRelatorioVisualizador::findProgram("true", folder()).isEmpty());
    EXPECT_TRUE(TRelatorioVisualizador::findProgram("corvane-nao-existe", folder()).isEmpty());
}

} // namespace
} // namespace corvane
