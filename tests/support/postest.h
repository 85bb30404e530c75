#pragma once
// A till on a fresh copy of the demo shop for each test: the data module on that database, the
// sale screen's logic with a recording view, scripted dialogs, and the drawer vouchers recorded
// as "ACAO|FINALIZADORA|VALOR". Also the one QApplication of widget tests.

#include "pos/sale/principal.h"
#include "pos/startup/datamodule.h"
#include "support/pgtest.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace corvane::test {

inline QApplication &qtApp()
{
    static int argc = 1;
    static char name[] = "test_pos";
    static char *argv[] = {name, nullptr};
    static QApplication *a = qobject_cast<QApplication *>(QCoreApplication::instance())
                                 ? qobject_cast<QApplication *>(QCoreApplication::instance())
                                 : new QApplication(argc, argv);
    return *a;
}

class PosTest : public PgTest {
protected:
    static void SetUpTestSuite() {}
    void SetUp() override
    {
        setUpDatabase(true);
        dm = std::make_unique<pos::TDM>(dir.path());
        dm->FDDBCorvane.open(database().settings());
        principal = std::make_unique<pos::Principal>(*dm, view);
    }
    void TearDown() override { TearDownTestSuite(); }
    // Drawer vouchers recorded instead of printed.
    void gravarComprovantes()
    {
        principal->MeuAbrirGaveta2 = [this](const QString &acao, const QString &fin, double valor) {
            vouchers << QStringLiteral("%1|%2|%3").arg(acao, fin).arg(valor, 0, 'f', 2);
        };
    }

    QTemporaryDir dir;
    ScriptedPrompter prompts;
    RecordingView view;
    std::unique_ptr<pos::TDM> dm;
    std::unique_ptr<pos::Principal> principal;
    QStringList vouchers;
};

} // namespace corvane::test
