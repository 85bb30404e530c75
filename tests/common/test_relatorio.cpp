// The report launcher: parameter entries, the viewer's exact argument lists, the viewer setting
// and what the user is told when the viewer cannot start.

#include "common/report/relatoriojasper.h"
#include "support/scriptedprompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {

// Found by the test framework through the argument's namespace.
void PrintTo(const ComandoRelatorio &c, std::ostream *os)
{
    *os << c.program.toStdString() << " [" << c.arguments.join(QStringLiteral("|")).toStdString() << "]";
}

namespace {

class Relatorio : public testing::Test {
protected:
    void escreverIni(const QByteArray &texto)
    {
        QFile f(dir.filePath(QStringLiteral("CorvanePDV.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto);
    }
    QStringList java(const QString &jar) const
    {
        return {QStringLiteral("-jar"), pasta() + jar, QStringLiteral("Corvane")};
    }
    QString pasta() const { return dir.path(); }

    QTemporaryDir dir;
    test::ScriptedPrompter prompts;
};

TEST_F(Relatorio, ArgumentListsOfTheReports)
{
    const QString rel = pasta() + QStringLiteral("/relatorios/");
    const QDateTime tarde(QDate(2024, 5, 31), QTime(23, 59, 58));

    TRelatorioVisualizador fech(QStringLiteral("pdv_dem_fech_80mm"), pasta());
    fech.addParametro(QStringLiteral("P_ABERT"), 42);

    // The back office keeps the jar directly in its folder.
    TRelatorioVisualizador acum(QStringLiteral("pdv_venda_acumulada_80mm"), pasta() + u'/', QString());
    acum.addParametro(QStringLiteral("P_DTDE"), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    acum.addParametro(QStringLiteral("P_DTATE"), tarde);
    acum.addParametro(QStringLiteral("P_APR"), -1);

    TRelatorioVisualizador abc(QStringLiteral("pdv_curva_abc_80mm"), pasta(), QString());
    abc.addParametro(QStringLiteral("P_DTDE"), QDate(2024, 1, 2));
    abc.addParametro(QStringLiteral("P_DTATE"), tarde);

    TRelatorioVisualizador semParametros(QStringLiteral("lista"), pasta());
    semParametros.addParametro(QStringLiteral("P_TEXTO"), QString());
    semParametros.addParametro(QStringLiteral("P_NOME"), "ABC");

    struct Caso {
        TRelatorioVisualizador *relatorio;
        TFormatoSaida formato;
        ComandoRelatorio esperado;
    } casos[] = {
        {&fech, tsVisualizacao,
         {"java", java("/jasperviewer/jasperviewer.jar") << rel + "pdv_dem_fech_80mm" << "VIS" << "N" << "P_ABERT=42"}},
        {&acum, tsPDF,
         {"java", java("/jasperviewer.jar") << rel + "pdv_venda_acumulada_80mm" << "PDF" << "N" << "P_DTDE=2024-05-01"
                                            << "P_DTATE=2024-05-31" << "P_APR=-1"}},
        {&abc, tsXLS,
         {"java", java("/jasperviewer.jar") << rel + "pdv_curva_abc_80mm" << "XLS" << "N" << "P_DTDE=2024-01-02"
                                            << "P_DTATE=2024-05-31"}},
        // Empty text goes as "0"; the printer format has no code and stays an empty argument.
        {&semParametros, tsImpressora,
         {"java", java("/jasperviewer/jasperviewer.jar") << rel + "lista" << "" << "N" << "P_TEXTO=0" << "P_NOME=ABC"}},
    };
    for (const Caso &c : casos) {
        const auto *r = c.relatorio;
        EXPECT_EQ(r->comando(r->arquivo(), r->parametros(), "N", TRelatorioVisualizador::TFormatoSaidaToStr(c.formato)),
                  c.esperado)
            << r->arquivo().toStdString();
    }

    // Without parameters the line ends with the validation flag.
    const TRelatorioVisualizador vazio(QStringLiteral("vazio"), pasta());
    EXPECT_EQ(vazio.comando(vazio.arquivo(), vazio.parametros(), "N", "HTML").arguments.mid(3),
              (QStringList{rel + "vazio", "HTML", "N"}));
}

TEST_F(Relatorio, TheViewerSettingReplacesProgramAndJar)
{
    const TRelatorioVisualizador r(QStringLiteral("pdv_dem_fech_80mm"), pasta());
    const QString rel = pasta() + QStringLiteral("/relatorios/pdv_dem_fech_80mm");

    escreverIni("[Relatorio]\ncomando=\n");
    EXPECT_EQ(r.visualizador(), (QStringList{"java", "-jar", pasta() + "/jasperviewer/jasperviewer.jar"}));

    escreverIni("[relatorio]\nCOMANDO=/opt/viewer/bin/viewer\n");
    EXPECT_EQ(r.comando(r.arquivo(), {"P_ABERT=7"}, "N", "VIS"),
              (ComandoRelatorio{"/opt/viewer/bin/viewer", {"Corvane", rel, "VIS", "N", "P_ABERT=7"}}));

    // Quotes keep a path with blanks in one argument; nothing else is interpreted.
    escreverIni("[Relatorio]\ncomando=java -Xmx256m -jar \"/opt/meu viewer/v.jar\" $HOME;rm\n");
    EXPECT_EQ(r.visualizador(), (QStringList{"java", "-Xmx256m", "-jar", "/opt/meu viewer/v.jar", "$HOME;rm"}));
}

TEST_F(Relatorio, AViewerThatCannotStartIsReported)
{
    TRelatorioVisualizador r(QStringLiteral("pdv_dem_fech_80mm"), pasta());
    r.addParametro(QStringLiteral("P_ABERT"), 1);

    escreverIni("[Relatorio]\ncomando=/nao/existe/visualizador\n");
    EXPECT_FALSE(r.executar(tsVisualizacao));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(
        "Não foi possível abrir o relatório: o programa \"/nao/existe/visualizador\" não foi encontrado."))
        << prompts.messages[0].toStdString();

    // The program is there, the jar it should run is not.
    escreverIni("[Relatorio]\ncomando=/bin/true -jar jasperviewer/jasperviewer.jar\n");
    EXPECT_FALSE(r.executar(tsVisualizacao));
    EXPECT_EQ(prompts.messages.value(1), "Não foi possível abrir o relatório: o visualizador "
                                         "\"jasperviewer/jasperviewer.jar\" não foi encontrado.");

    // With the jar in place (relative to the program's folder) the viewer starts, silently.
    ASSERT_TRUE(QDir(pasta()).mkdir("jasperviewer"));
    QFile(dir.filePath("jasperviewer/jasperviewer.jar")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(r.executar(tsVisualizacao));
    EXPECT_EQ(prompts.messages.size(), 2);

    // A bare name is looked up on the PATH.
    EXPECT_FALSE(TRelatorioVisualizador::localizarPrograma("true", pasta()).isEmpty());
    EXPECT_TRUE(TRelatorioVisualizador::localizarPrograma("corvane-nao-existe", pasta()).isEmpty());
}

} // namespace
} // namespace corvane
