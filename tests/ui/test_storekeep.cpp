// Storekeep's registration windows as a user works them: the buttons and fields after each
// action, the upper case, a number the reader refuses, the save, and a close that the user
// cancels.

#include "backoffice/forms/formcadastro.h"
#include "backoffice/forms/formrelatorios.h"
#include "common/db/sqlhelpers.h"
#include "qtapp.h"
#include "support/storekeeptest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using namespace corvane::storekeep;

namespace {

class StorekeepWindows : public test::StorekeepTest {
protected:
    void SetUp() override
    {
        StorekeepTest::SetUp();
        db::ExecutaQuery("insert into trib (tribcod, tribdes) values (1, 'ISENTO')");
    }
    template <class T>
    static T *filho(QWidget &w, const QString &nome)
    {
        T *c = w.findChild<T *>(nome);
        EXPECT_NE(c, nullptr) << nome.toStdString();
        return c;
    }
};

// Walks one product from a blank form to a saved row: the buttons and fields after each step, the
// upper case, a refused amount that writes nothing and keeps what was typed, then a valid amount
// that saves.
TEST_F(StorekeepWindows, AProductTypedFromNewToSaved)
{
    TFormProduto w(*dm);
    w.show();
    auto *des = filho<QLineEdit>(w, "Editprodes");
    auto *vl = filho<QLineEdit>(w, "Editprovl");
    // Before Novo, only Novo is usable, so nothing can be saved or typed.
    EXPECT_TRUE(w.bbNovo->isEnabled());
    EXPECT_FALSE(w.bbGravar->isEnabled());
    EXPECT_FALSE(des->isEnabled());

    QTest::mouseClick(w.bbNovo, Qt::LeftButton);
    EXPECT_TRUE(des->isEnabled());
    EXPECT_FALSE(w.bbNovo->isEnabled());
    // The lower-case keystrokes come back upper case, and the apostrophes stay as typed.
    QTest::keyClicks(des, "arroz 'tipo 1'");
    EXPECT_EQ(des->text(), "ARROZ 'TIPO 1'");
    QTest::keyClicks(vl, "1.5");   // not an amount: "." only groups thousands
    filho<QCheckBox>(w, "CBprosta")->click();
    w.CBTributacao->setEditText("1-ISENTO");
    QTest::mouseClick(w.bbGravar, Qt::LeftButton);
    // The first save stops at the amount: one error names the "R$ Venda" field, no row reaches
    // pro, and both fields keep their text.
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(prompts.errors[0], "Valor inválido em \"R$ Venda\".");
    EXPECT_EQ(db::EncontraValor("select count(*) from pro").toInt(), 0);
    EXPECT_EQ(des->text(), "ARROZ 'TIPO 1'");
    EXPECT_EQ(vl->text(), "1.5");

    vl->clear();
    // With a comma as the decimal mark the same amount is accepted and stored as 1.5000.
    QTest::keyClicks(vl, "1,50");
    QTest::mouseClick(w.bbGravar, Qt::LeftButton);
    ASSERT_FALSE(prompts.messages.isEmpty()) << qPrintable(prompts.errors.join('\n'));
    EXPECT_EQ(prompts.messages.last(), "Produto salvo com sucesso!");
    // The row joined by '|': code 1, the upper-case description with its quotes, provl at four
    // decimals, prosta 'A' after the checkbox click, and protribcod 1 taken from the combo text
    // "1-ISENTO".
    EXPECT_EQ(db::EncontraValor("select procod || '|' || prodes || '|' || provl || '|' || prosta || '|' || protribcod from pro")
                  .toString(),
              "1|ARROZ 'TIPO 1'|1.5000|A|1");
    // After the save the form shows the new code and locks its fields, and only then are Alterar
    // and Excluir enabled.
    EXPECT_EQ(filho<QLineEdit>(w, "Editprocod")->text(), "1");
    EXPECT_FALSE(des->isEnabled());
    EXPECT_TRUE(w.bbAlterar->isEnabled());
    EXPECT_TRUE(w.bbExcluir->isEnabled());
}

// Leaving a trib form that has unsaved text asks whether to save. Cancel, or a Yes whose save
// fails, keeps the window and the text. No closes it without writing.
TEST_F(StorekeepWindows, ClosingWithChangesAsksAndCancelKeepsTheWindow)
{
    TFormTrib w(*dm);
    w.show();
    QTest::mouseClick(w.bbNovo, Qt::LeftButton);
    QTest::keyClicks(filho<QLineEdit>(w, "Edittribdes"), "icms");
    // prompts.answers holds the replies the next questions will get; mrCancel answers the save
    // question.
    prompts.answers = {mrCancel};
    QTest::mouseClick(w.bbSair, Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(prompts.messages.last(), "Deseja salvar alterações antes de sair?");
    EXPECT_EQ(filho<QLineEdit>(w, "Edittribdes")->text(), "ICMS");
    // Leaving with a save that is refused (a CST longer than its column) keeps the window and
    // what was typed.
    prompts.answers = {mrYes};
    // setText puts eleven nines in the field and the keystroke adds a twelfth.
    filho<QLineEdit>(w, "Edittribcst")->setText(QString(11, u'9'));
    QTest::keyClicks(filho<QLineEdit>(w, "Edittribcst"), "9");
    // Escape asks the same question as Sair. Here mrYes tries the save, which fails with one
    // error, so the window stays.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(filho<QLineEdit>(w, "Edittribdes")->text(), "ICMS");
    filho<QLineEdit>(w, "Edittribcst")->clear();
    QTest::keyClicks(filho<QLineEdit>(w, "Edittribcst"), "0");
    // mrNo closes without saving, so trib still holds only the row that SetUp inserted.
    prompts.answers = {mrNo};
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(db::EncontraValor("select count(*) from trib").toInt(), 1);
}

} // namespace

namespace {

// Each report button opens its own window from the main window.
TEST_F(StorekeepWindows, TheMainWindowOpensBothReportWindows)
{
    TFormPrincipal w(*dm);
    w.show();
    EXPECT_TRUE(w.bbVendasAcu->isEnabled());
    QTest::mouseClick(w.bbVendasAcu, Qt::LeftButton);
    EXPECT_TRUE(w.FormRelVendasAcu->isVisible());
    QTest::mouseClick(w.bbCurvaABC, Qt::LeftButton);
    EXPECT_TRUE(w.FormRelABCPro->isVisible());
}

} // namespace
