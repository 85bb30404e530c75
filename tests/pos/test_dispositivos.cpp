// The till's devices as the start-up configures them: the receipt printer from the till row
// (model, port, fallback file), the drawer voucher as the printer decodes it, and the serial
// scale from the bal row, read through a simulated scale on a pseudo-terminal.

#include "common/db/sqlhelpers.h"
#include "platform/scale/simulator.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/postest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QFile>
#include <QTemporaryDir>
#include <thread>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

// Fixture that writes a sim: printer path under dir into the till row before any test runs
// CarregarACBR, so the first load already picks that port up and impresso() can read back what was
// printed; it also logs in operator code 0 at till "001".
class Devices : public corvane::test::PosTest {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        ExecutaQuery("update pdv set pdvimpressoranfce = :0", "sim:" + dir.filePath("impressora"));
        CodigoOperadLogado = 0;
        NumeroPDVLogado = "001";
    }
    // Reads impressora.txt under the printer folder, or returns an empty string when nothing has
    // been printed yet, so count() on the result gives 0 instead of the read failing.
    QString impresso()
    {
        QFile f(dir.filePath("impressora/impressora.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(Devices, PrinterModelComesFromTheFirstTwoCharacters)
{
    struct Case {
        const char *modelo;
        escpos::Model esperado;
    };
    // Only the leading two characters pick the model: null gives Text, "1 " is enough for
    // EscPosEpson, "10=..." shows both characters are read, and the unlisted "99" still ends as
    // EscPosEpson.
    const Case cases[] = {{nullptr, escpos::Model::Text},
                          {"1 =ppEscPosEpson", escpos::Model::EscPosEpson},
                          {"1 ", escpos::Model::EscPosEpson},
                          {"2 =ppEscBematech", escpos::Model::EscBematech},
                          {"10=ppEscGPrinter", escpos::Model::EscGPrinter},
                          {"99", escpos::Model::EscPosEpson}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modelo ? c.modelo : "null");
        // A null model is written as an SQL null through an empty Value, not as an empty string.
        ExecutaQuery("update pdv set pdvimpressoramodelo = :0", c.modelo ? Value(c.modelo) : Value());
        // Reloaded on every case; whatever the model, the printer stays active with 5 lines
        // between receipts.
        dm->CarregarACBR();
        EXPECT_EQ(dm->impressora.model(), c.esperado);
        EXPECT_TRUE(dm->impressora.isActive());
        EXPECT_EQ(dm->impressora.linesBetweenReceipts(), 5);
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(Devices, UnreachableOrUnnamedPrinterFallsBackToTheFile)
{
    // The ini in dir supplies arquivo_contingencia, the file that the load below is expected to
    // fall back to as a file: port.
    QFile ini(dir.filePath("CorvanePDV.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Impressora]\narquivo_contingencia=" + dir.filePath("ecf.txt") + "\n").toUtf8());
    ini.close();
    // The device path does not exist and the lowercase 'h' draws the ambiente message; the second
    // load uses 'H' and draws only the printer message, so the case of that letter matters.
    ExecutaQuery("update pdv set pdvimpressoranfce = '/dev/nao-existe/lp0', pdvsefazambiente = 'h'");
    dm->CarregarACBR();
    EXPECT_EQ(prompts.messages, QStringList{"-Informe se ambiente homologação ou produção!\r\n"});
    EXPECT_EQ(dm->impressora.port(), "file:" + dir.filePath("ecf.txt"));
    EXPECT_FALSE(dm->satInicializado);
    dm->impressora.print("TESTE");
    EXPECT_TRUE(QFile(dir.filePath("ecf.txt")).size() > 0);

    // No printer name: the message, and the start-up goes on printing to the fallback file.
    ExecutaQuery("update pdv set pdvimpressoranfce = null, pdvsefazambiente = 'H'");
    prompts.messages.clear();
    // Set to true beforehand so the check below shows that the load itself clears it.
    dm->satInicializado = true;
    dm->CarregarACBR();
    EXPECT_EQ(prompts.messages, QStringList{"-Informe o caminho da impressora NFCe!\r\n"});
    EXPECT_TRUE(dm->impressora.isActive());
    EXPECT_EQ(dm->impressora.port(), "file:" + dir.filePath("ecf.txt"));
    EXPECT_FALSE(dm->satInicializado);
}

TEST_F(Devices, DrawerVoucherTwiceThenTheDrawer)
{
    dm->CarregarACBR();
    // These two values reach the voucher as its "Usuario: 7 - CAIXA" line.
    CodigoFiscalLogado = 7;
    OperadLogado = "CAIXA";
    principal->till().MeuAbrirGaveta2("SUPRIMENTO", "DINHEIRO", 25.5);
    const QString texto = impresso();
    EXPECT_EQ(texto.count("* COMPROVANTE SUPRIMENTO"), 2) << qPrintable(texto);
    // 25.5 is printed as "R$ 25,50", with a comma for decimals and two places.
    EXPECT_EQ(texto.count("Valor: R$ 25,50 - DINHEIRO"), 2);
    EXPECT_EQ(texto.count("Usuario: 7 - CAIXA"), 2);
    EXPECT_EQ(texto.count("PDV: 001"), 2);
    EXPECT_EQ(texto.count("[CORTE TOTAL]"), 2) << qPrintable(texto);
    EXPECT_EQ(texto.count("[GAVETA 1]"), 1);
    // The drawer opens only after the cut that ends the second copy.
    EXPECT_LT(texto.lastIndexOf("[CORTE TOTAL]"), texto.indexOf("[GAVETA 1]"));

    // F1 asks the printer whether the drawer is still open.
    EXPECT_FALSE(principal->till().gavetaAberta());
    // Creating the gaveta-aberta file in the printer folder is what turns the drawer status to
    // open.
    QFile(dir.filePath("impressora/gaveta-aberta")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(principal->till().gavetaAberta());

    // Showing the withdrawal with the drawer open leaves the till waiting for F1.
    dm->FDQueryEstado.open();
    // The state query is opened and a till code is set before verificarGavetaAberta is called.
    CodigoPDVLogado = 1;
    principal->verificarGavetaAberta();
    EXPECT_EQ(view.painelText, "GAVETA ABERTA");
    EXPECT_EQ(view.mensText, "F1 p/ próximo cliente");
    EXPECT_TRUE(view.mensReadOnly);
    EXPECT_EQ(principal->till().MeuEstado(), "GAVETA");
}

TEST_F(Devices, ScaleFromTheBalRowReadsTheSimulatedWeight)
{
    scale::ScaleSimulator sim(scale::Model::Toledo);
    sim.open();
    sim.setWeight(*Currency::parse("1.25"));
    // The simulator serves on its own jthread, and leaving the test scope requests stop and joins
    // it.
    std::jthread serve([&sim](std::stop_token stop) { sim.serve(stop); });
    ExecutaQuery("update pdv set pdvusabalanca = 'S'");
    // The bal row points to the simulator's pseudo-terminal, with model '2' and speed 2400.
    ExecutaQuery("update bal set balporta = :0, balbalanca = '2', balvelocidade = 2400", sim.path());
    // FormShow runs with an abertura row for the CAIXA user and a scripted CAIXA/1234 login.
    ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu where usuusuario = 'CAIXA'");
    prompts.logins = {{"CAIXA", "1234"}};
    principal->FormShow();
    principal->MeuAtivar();
    EXPECT_TRUE(dm->balanca.isActive());
    // With 3000 as the argument, the reading must equal exactly the 1.25 set on the simulator.
    EXPECT_DOUBLE_EQ(dm->balanca.readWeightKg(3000), 1.25);

    // A port that is not there: silent apart from the message.
    ExecutaQuery("update bal set balporta = '/dev/nao-existe'");
    // Deactivated first; otherwise the scale opened earlier would still report as active after
    // MeuAtivar.
    dm->balanca.deactivate();
    principal->MeuAtivar();
    EXPECT_FALSE(dm->balanca.isActive());
}

} // namespace
