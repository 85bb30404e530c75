#pragma once
// A till on a fresh copy of the demo shop for each test: the data module on that database, the
// sale screen's logic with a recording view, scripted dialogs, and the drawer vouchers recorded
// as "ACAO|FINALIZADORA|VALOR".

#include "common/db/sqlhelpers.h"
#include "pos/sale/principal.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"
#include "support/pgtest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace corvane::test {

class PosTest : public PgTest {
protected:
    static void SetUpTestSuite() {}
    void SetUp() override
    {
        setUpDatabase(true);
        dm = std::make_unique<pos::TDM>(dir.path());
        till = std::make_unique<pos::Till>(*dm);
        dm->FDDBCorvane.open(database().settings());
        principal = std::make_unique<pos::Principal>(*till, view);
    }
    void TearDown() override { TearDownTestSuite(); }
    // Drawer vouchers recorded instead of printed.
    void recordVouchers()
    {
        principal->till().MeuAbrirGaveta2 = [this](const QString &action, const QString &payment, double amount) {
            vouchers << QStringLiteral("%1|%2|%3").arg(action, payment).arg(amount, 0, 'f', 2);
        };
    }

    // The demo till printing to the simulator in the test's folder, its cash open and CAIXA
    // logged in: the till is free.
    void startFreeTill()
    {
        db::ExecutaQuery("update pdv set pdvimpressoranfce = :0", "sim:" + dir.filePath("impressora"));
        db::ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu "
                         "where usuusuario = 'CAIXA'");
        pos::CodigoOperadLogado = 0;
        pos::CodigoFiscalLogado = 0;
        prompts.logins = {{"CAIXA", "1234"}};
        principal->FormShow();
        principal->MeuAtivar();
        ASSERT_EQ(view.painelText, "CAIXA LIVRE");
        // The sales of these tests close without the fiscal document (F12 at the free till).
        view.op = false;
    }
    // Types a line and presses Enter; "Nota legal?" is answered No unless queued otherwise.
    void enter(const QString &text)
    {
        view.mensText = text;
        principal->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
    }

    QTemporaryDir dir;
    ScriptedPrompter prompts;
    RecordingView view;
    std::unique_ptr<pos::TDM> dm;
    std::unique_ptr<pos::Till> till;
    std::unique_ptr<pos::Principal> principal;
    QStringList vouchers;
};

} // namespace corvane::test
