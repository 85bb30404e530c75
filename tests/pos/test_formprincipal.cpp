// The sale screen window on the offscreen platform: its named controls and what it shows after
// the start-up sequence, with the dialogs scripted.

#include "common/db/sqlhelpers.h"
#include "pos/sale/formprincipal.h"
#include "pos/startup/datamodule.h"
#include "pos/startup/funcao.h"
#include "support/postest.h"
#include "support/scriptedprompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace corvane;
using namespace corvane::pos;

namespace {

class SaleWindow : public corvane::test::DemoPgTest {
protected:
    void SetUp() override
    {
        corvane::test::qtApp();
        db::ExecutaQuery("delete from abertura; update estado set estdes = 'LIVRE'");
        CodigoOperadLogado = 0;
        dm = std::make_unique<TDM>(dir.path());
        dm->FDDBCorvane.open(database().settings());
    }
    template <class W> W *child(QWidget &form, const char *name)
    {
        W *w = form.findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTemporaryDir dir;
    corvane::test::ScriptedPrompter prompts;
    std::unique_ptr<TDM> dm;
};

TEST_F(SaleWindow, ShowsCaixaFechadoAfterLoginWhenTheCashIsClosed)
{
    prompts.logins = {{"CAIXA", "1234"}};
    TFormPrincipal form(*dm);
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(form, "MemoPainel")->text(), QString("CAIXA FECHADO"), 5000);
    EXPECT_EQ(child<QLineEdit>(form, "EditMens")->text(), "CTRL+F1 P/ ABRIR CAIXA");
    EXPECT_EQ(child<QLabel>(form, "LabelOperad")->text(), "Operador: CAIXA");
    EXPECT_EQ(child<QLabel>(form, "LabelPDV")->text(), "PDV: 001");
    // No fiscal document is issued yet: the box stays unchecked and out of reach.
    EXPECT_FALSE(child<QCheckBox>(form, "CBOp")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(form, "CBOp")->isEnabled());
    for (const char *name : {"EditVolume", "EditQtde", "EditVlUnit", "EditSubTotal", "EditTotal"})
        EXPECT_TRUE(child<QLineEdit>(form, name)->isReadOnly()) << name;
    for (const char *name : {"cbOffline", "cbExibirErroNFCe"})
        child<QCheckBox>(form, name);
    child<QLabel>(form, "lbTotal");
    child<QLabel>(form, "LabelCupom");

    // The tape holds 48 columns of a fixed-pitch font.
    auto *tape = child<QTextEdit>(form, "MemoBobina");
    EXPECT_TRUE(QFontInfo(tape->font()).fixedPitch());
    EXPECT_GE(tape->viewport()->width(), QFontMetrics(tape->font()).horizontalAdvance(QString(48, u'-')));

    // Tape lines keep their blanks.
    form.appendBobina("ABERTURA:  100,00    ABERTURA");
    form.appendBobina("<b>x</b> & y");
    EXPECT_EQ(tape->toPlainText(), "ABERTURA:  100,00    ABERTURA\n<b>x</b> & y");

    // F12 reaches the form before the entry line: it toggles the fiscal-document box.
    db::ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu where usuusuario = 'CAIXA'");
    form.activateWindow();
    QTest::keyClick(child<QLineEdit>(form, "EditMens"), Qt::Key_F1);
    EXPECT_EQ(child<QLabel>(form, "MemoPainel")->text(), "CAIXA LIVRE");
    QTest::keyClick(child<QLineEdit>(form, "EditMens"), Qt::Key_F12);
    EXPECT_FALSE(child<QCheckBox>(form, "CBOp")->isChecked());
    prompts.answers = {mrYes};
    form.close();
}

} // namespace
