// The cash closing screen on a copy of the demo shop: its buttons and keys for an open and a
// closed period, and a refused settling that leaves nothing behind.

#include "common/db/sqlhelpers.h"
#include "pos/cash/caixa.h"
#include "pos/cash/fechamento.h"
#include "pos/cash/formfechcx.h"
#include "pos/cash/menugeral.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "support/cashclosingtest.h"

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

using namespace corvane::test;

TEST_F(CashClosing, ScreenButtonsAndKeysForAnOpenAndAClosedPeriod)
{
    const int closedPeriod = period("2024-03-01 08:00:00", "2024-03-01 18:00:00");
    mv(closedPeriod, "ABERTURA", "10");
    const int openPeriod = period("2024-03-02 08:00:00");
    mv(openPeriod, "ABERTURA", "100");
    sale(openPeriod, "50", kCaixa, "DINHEIRO", "DH");
    dm->FDQueryAbertura.open();
    dm->FDQueryMv.open();
    QFile ini(dir.filePath("CorvanePDV.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Relatorio]\ncomando=/nao/existe/visualizador\n");
    ini.close();

    TFormFechCX form(principal->till());
    form.show();
    EXPECT_EQ(form.windowTitle(), "Fechamento");
    ASSERT_EQ(form.CBAberturaHistorico->count(), 2);
    EXPECT_EQ(form.CBAberturaHistorico->currentIndex(), 0);   // the newest period, open
    EXPECT_TRUE(form.bbImpr->isVisible());
    EXPECT_TRUE(form.bbAbrirGaveta->isVisible());
    EXPECT_TRUE(form.bbAcertar->isVisible());
    EXPECT_EQ(form.lbTotalAcerto->text(), "R$ 150,00");
    ASSERT_EQ(form.DBGrid5->rowCount(), 1);
    EXPECT_EQ(form.DBGrid5->horizontalHeaderItem(0)->text(), "Finalizadoras");
    EXPECT_EQ(form.DBGrid5->item(0, 0)->text(), "DINHEIRO - DINHEIRO");
    EXPECT_EQ(form.DBGrid5->item(0, 1)->text(), "150,00");
    EXPECT_TRUE(form.DBGrid5->item(0, 1)->textAlignment() & Qt::AlignRight);

    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_EQ(vouchers, QStringList{"FECHAMENTO DO CAIXA|DINHEIRO|0.00"});

    // A closed period hides the drawer and the settling.
    form.CBAberturaHistorico->setCurrentIndex(1);
    EXPECT_TRUE(form.bbImpr->isVisible());
    EXPECT_FALSE(form.bbAbrirGaveta->isVisible());
    EXPECT_FALSE(form.bbAcertar->isVisible());
    EXPECT_EQ(form.EditDtFechamento->text(), "01/03/2024 18:00:00");
    EXPECT_EQ(form.lbTotalAcerto->text(), "R$ 10,00");
    EXPECT_EQ(form.DBGrid5->rowCount(), 0);

    // F2 prints the chosen period; a viewer that is not there is told, not hidden.
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F2);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("/nao/existe/visualizador")) << prompts.messages[0].toStdString();

    // Esc asks first; No keeps the screen.
    prompts.answers = {mrNo};
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_Escape);
    EXPECT_EQ(prompts.messages.last(), "Tem certeza que deseja desistir da operação?");
    EXPECT_TRUE(form.isVisible());

    // F4 with its button hidden settles the data module's current period, the open one; the
    // screen closes, the menu is told to close and the till is freed (no cash open now).
    prompts.answers = {mrYes, mrOk};
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F4);
    EXPECT_EQ(prompts.messages.mid(prompts.messages.size() - 2),
              (QStringList{"Tem certeza que deseja fechar Caixa?", "Caixa fechado."}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.FecharMenu);
    EXPECT_EQ(view.painelText, "CAIXA FECHADO");
    EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is not null", openPeriod));
}

TEST_F(CashClosing, EnterMovesTheFocusAndRefusedSettlingKeepsTheScreen)
{
    period("2024-03-02 08:00:00", "2024-03-02 18:00:00");
    dm->FDQueryAbertura.open();

    TFormFechCX form(principal->till());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.CBAberturaHistorico->setFocus();
    QTest::keyClick(form.CBAberturaHistorico, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form.bbImpr);
    EXPECT_TRUE(prompts.messages.isEmpty());   // Enter pressed nothing

    // No cash open: F4 says so and the screen stays.
    QTest::keyClick(form.bbImpr, Qt::Key_F4);
    EXPECT_EQ(prompts.messages, QStringList{"Caixa não está aberto!"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.FecharMenu);
}

// Settling writes the closing movement, the period's end and the settling of every movement.
// Whichever of them the database refuses, none stays: the period is open, nothing is settled,
// the error reaches the error box, the screen stays, the data module shows what the database
// holds, and the settling can be done again.
TEST_F(CashClosing, ARefusedStatementLeavesNothingOfTheSettling)
{
    ExecutaQuery("create function refuse() returns trigger language plpgsql as "
                 "$$ begin raise exception 'gravação recusada'; end $$");
    const struct {
        const char *step, *table, *trigger;
    } cases[] = {
        {"closing movement", "mv", "before insert on mv for each row when (new.mvtipo = 'FECHAMENTO')"},
        {"period's end", "abertura", "before update on abertura for each row when (new.abertfimhorario is not null)"},
        {"settling", "mv", "before update on mv for each row when (new.mvdtacerto is not null)"},
    };
    int day = 10;
    for (const auto &refusal : cases) {
        SCOPED_TRACE(refusal.step);
        const int p = period(QByteArray("2024-03-" + QByteArray::number(day++) + " 08:00:00").constData());
        mv(p, "ABERTURA", "100");
        sale(p, "50", kCaixa, "DINHEIRO", "DH");
        dm->FDQueryAbertura.open();
        dm->FDQueryMv.open();
        ExecutaQuery(QStringLiteral("create trigger refuse %1 execute function refuse()").arg(refusal.trigger));
        prompts.errors.clear();

        TFormFechCX form(principal->till());
        form.show();
        prompts.answers = {mrYes};
        QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F4);
        ASSERT_EQ(prompts.errors.size(), 1);
        EXPECT_TRUE(prompts.errors[0].contains("gravação recusada")) << prompts.errors[0].toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.FecharMenu);

        EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is null "
                              "and abertfimfiscalcod is null", p));
        EXPECT_FALSE(Encontrou("select 1 from mv where mvtipo = 'FECHAMENTO'"));
        EXPECT_FALSE(Encontrou("select 1 from mv where mvdtacerto is not null or mvacertofiscalcod is not null"));
        EXPECT_EQ(dm->FDQueryAbertura.field("abertcod").toInt(), p);
        EXPECT_TRUE(dm->FDQueryAbertura.field("abertfimhorario").isEmpty());
        for (dm->FDQueryMv.first(); !dm->FDQueryMv.eof(); dm->FDQueryMv.next())
            EXPECT_NE(dm->FDQueryMv.field("mvtipo").toString(), "FECHAMENTO");
        EXPECT_TRUE(MenuGeral(principal->till()).podeFecharCaixa());

        // Once the database takes it, the same screen settles the period whole.
        ExecutaQuery(QStringLiteral("drop trigger refuse on %1").arg(refusal.table));
        prompts.answers = {mrYes, mrOk};
        QTest::keyClick(form.CBAberturaHistorico, Qt::Key_F4);
        EXPECT_EQ(prompts.messages.last(), "Caixa fechado.");
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(Encontrou("select 1 from abertura where abertcod = :0 and abertfimhorario is not null", p));
        EXPECT_EQ(EncontraValor("select mvvalor from mv where mvtipo = 'FECHAMENTO' and mvabertcod = :0", p).toCurrency(),
                  c("150"));
        EXPECT_FALSE(Encontrou("select 1 from mv where mvabertcod = :0 and mvdtacerto is null", p));
        ExecutaQuery("delete from mv");   // the next case starts from its own period alone
    }
}

} // namespace
