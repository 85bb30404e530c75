// The sale screen window on the offscreen platform: its named controls, what it shows after
// the start-up sequence, how it takes keys and what showing it again does, with the dialogs
// scripted.

#include "common/db/sqlhelpers.h"
#include "common/ui/formstatus.h"
#include "pos/app/windows.h"
#include "pos/sale/formprincipal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "support/postest.h"
#include "support/scriptedprompter.h"

#include <QApplication>
#include <QFile>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace corvane;
using namespace corvane::pos;

namespace {

// Records the key presses that reach the application's filters installed before the sale
// screen's own, which runs first: a key the screen has used must not arrive here.
class KeySpy : public QObject {
public:
    KeySpy() { qApp->installEventFilter(this); }
    ~KeySpy() override { qApp->removeEventFilter(this); }
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};

class SaleWindow : public corvane::test::DemoPgTest {
protected:
    void SetUp() override
    {
        db::ExecutaQuery("delete from abertura; update estado set estdes = 'LIVRE'");
        CodigoOperadLogado = 0;
        dm = std::make_unique<TDM>(dir.path());
        till = std::make_unique<Till>(*dm);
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
    std::unique_ptr<Till> till;
};

TEST_F(SaleWindow, ShowsCaixaFechadoAfterLoginWhenTheCashIsClosed)
{
    prompts.logins = {{"CAIXA", "1234"}};
    TFormPrincipal form(*till);
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(form, "MemoPainel")->text(), QString("CAIXA FECHADO"), 5000);
    EXPECT_EQ(child<QLineEdit>(form, "EditMens")->text(), "CTRL+F1 P/ ABRIR CAIXA");
    EXPECT_EQ(child<QLabel>(form, "LabelOperad")->text(), "Operador: CAIXA");
    EXPECT_EQ(child<QLabel>(form, "LabelPDV")->text(), "PDV: 001");
    // Closing a sale issues the fiscal document until F12 unchecks it.
    EXPECT_TRUE(child<QCheckBox>(form, "CBOp")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(form, "CBOp")->isEnabled());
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

    // What changes with each line repaints alone: the boxes paint every pixel (and still say so
    // after the style polishes them again, as a read-only change does), the panel, the total
    // and the tape fill their background.
    form.setMensReadOnly(true);
    form.setMensReadOnly(false);
    for (const char *name : {"EditMens", "EditVolume", "EditQtde", "EditVlUnit", "EditSubTotal"})
        EXPECT_TRUE(child<QLineEdit>(form, name)->testAttribute(Qt::WA_OpaquePaintEvent)) << name;
    EXPECT_TRUE(child<QLabel>(form, "MemoPainel")->autoFillBackground());
    EXPECT_TRUE(child<QLineEdit>(form, "EditTotal")->autoFillBackground());
    EXPECT_TRUE(tape->viewport()->autoFillBackground());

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

// Each key press is dispatched once. An action that ends silently (no open cash) or with an
// error (the general error box) has used its key as much as one that completes: the key goes
// no further, to the entry line, its parents or other filters, where it would run again. A
// key the screen leaves alone reaches the entry line once.
TEST_F(SaleWindow, EachKeyIsHandledOnce)
{
    KeySpy spy;
    prompts.logins = {{"CAIXA", "1234"}};
    TFormPrincipal form(*till);
    form.show();
    auto *painel = child<QLabel>(form, "MemoPainel");
    auto *mens = child<QLineEdit>(form, "EditMens");
    QTRY_COMPARE_WITH_TIMEOUT(painel->text(), QString("CAIXA FECHADO"), 5000);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto rowsIn = [](const char *table) {
        return db::EncontraValor(QStringLiteral("select count(*) from %1").arg(QLatin1String(table)), QString())
            .toInt();
    };
    const auto receipts = rowsIn("cupom");

    // The cash closed: product 1 is found, and opening a receipt for it stops silently. The
    // screen keeps saying why; the entry line's prompt is not looked up as a product.
    mens->clear();
    QTest::keyClicks(mens, "1");
    ASSERT_EQ(mens->text(), "1");
    spy.keys.clear();
    QTest::keyClick(mens, Qt::Key_Return);
    EXPECT_EQ(painel->text(), "CAIXA FECHADO");
    EXPECT_EQ(mens->text(), "CTRL+F1 P/ ABRIR CAIXA");
    EXPECT_EQ(rowsIn("cupom"), receipts);
    EXPECT_TRUE(spy.keys.isEmpty()) << spy.keys.size();

    // An error reaches the error box once.
    db::ExecutaQuery("alter table pdv rename to pdv_fora");
    QTest::keyClick(mens, Qt::Key_F3);
    db::ExecutaQuery("alter table pdv_fora rename to pdv");
    EXPECT_EQ(prompts.errors.size(), 1) << prompts.errors.join(" | ").toStdString();
    EXPECT_TRUE(spy.keys.isEmpty()) << spy.keys.size();

    // With the cash open, Enter sells one line, and a digit is typed once.
    db::ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu "
                     "where usuusuario = 'CAIXA'");
    QTest::keyClick(mens, Qt::Key_F1);
    ASSERT_EQ(painel->text(), "CAIXA LIVRE");
    const auto items = rowsIn("item");
    QTest::keyClicks(mens, "1");
    QTest::keyClick(mens, Qt::Key_Return);
    EXPECT_EQ(rowsIn("item"), items + 1);
    EXPECT_EQ(rowsIn("cupom"), receipts + 1);
    EXPECT_EQ(spy.keys, QList<int>{Qt::Key_1});
}

// Restoring the window from the task bar (or showing it again) is no new start: only the first
// showing checks the schema, whose progress shows in the entry line, and logs in.
TEST_F(SaleWindow, ShowingTheWindowAgainDoesNotStartItAgain)
{
    prompts.logins = {{"CAIXA", "1234"}};
    TFormPrincipal form(*till);
    form.show();
    auto *painel = child<QLabel>(form, "MemoPainel");
    auto *mens = child<QLineEdit>(form, "EditMens");
    QTRY_COMPARE_WITH_TIMEOUT(painel->text(), QString("CAIXA FECHADO"), 5000);
    ASSERT_EQ(prompts.accessCount, 1);

    form.setWindowState(Qt::WindowMinimized);
    form.setWindowState(Qt::WindowNoState);
    form.hide();
    form.show();
    QTest::qWait(50);
    EXPECT_EQ(mens->text(), "CTRL+F1 P/ ABRIR CAIXA");
    EXPECT_EQ(painel->text(), "CAIXA FECHADO");
    EXPECT_EQ(prompts.accessCount, 1);
}

// Typed at the real window: without an operator nothing is sold and F1 asks for the login again;
// the drawer never opens from a closed receipt offered by Ctrl+F4.
TEST_F(SaleWindow, NoSaleWithoutOperatorAndNoDrawerFromAnOldReceipt)
{
    db::ExecutaQuery("update pdv set pdvimpressoranfce = :0", "sim:" + dir.filePath("impressora"));
    db::ExecutaQuery("insert into abertura (abertinihorario, abertoperadcod) select now(), usucod from usu "
                     "where usuusuario = 'CAIXA'");
    db::ExecutaQuery("insert into cupom (cuplojacod, cuppdvcod, cupsta, cuptotal, cuppago, cupinihorario, cupfimhorario) "
                     "values (1, 1, 'FECHADO', 10, 50, now(), now())");
    prompts.logins.clear();   // the operator gives the login up
    TFormPrincipal form(*till);
    form.show();
    auto *painel = child<QLabel>(form, "MemoPainel");
    auto *mens = child<QLineEdit>(form, "EditMens");
    QTRY_COMPARE_WITH_TIMEOUT(mens->text(), QString("F1 p/ Login"), 5000);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto receipts = [] { return db::EncontraValor(QStringLiteral("select count(*) from cupom"), QString()).toInt(); };
    const auto before = receipts();

    mens->clear();
    QTest::keyClicks(mens, "1");
    QTest::keyClick(mens, Qt::Key_Return);
    EXPECT_EQ(painel->text(), QStringLiteral("ERRO - LOGIN INVÁLIDO"));
    EXPECT_EQ(receipts(), before);

    prompts.logins = {{"CAIXA", "1234"}};
    QTest::keyClick(mens, Qt::Key_F1);
    EXPECT_EQ(painel->text(), "CAIXA LIVRE");
    EXPECT_EQ(child<QLabel>(form, "LabelOperad")->text(), "Operador: CAIXA");

    // Ctrl+F4 offers the closed receipt, refused; F5 then shows no change and opens no drawer.
    QTest::keyClick(mens, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(prompts.messages.last(), "Cupom já finalizado, favor utilizar a tecla F8 para realizar o cancelamento.");
    QTest::keyClick(mens, Qt::Key_F5);
    EXPECT_EQ(painel->text(), "CAIXA LIVRE");
    QFile printed(dir.filePath("impressora/impressora.txt"));
    EXPECT_FALSE(printed.open(QIODevice::ReadOnly) && printed.readAll().contains("[GAVETA"));
    prompts.answers = {mrYes};
    form.close();
}

// The issuer's steps reach the real status window: built on the first step with a text, shown
// without blocking, hidden at Idle and kept.
TEST_F(SaleWindow, StatusWindowFollowsTheIssuersSteps)
{
    TFormPrincipal form(*till);
    wireWindows(form);
    const auto janelas = [] {
        QList<TFormStatus *> w;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<TFormStatus *>(top))
                w << s;
        return w;
    };
    dm->NFCeStatusChange(nfce::Status::Idle);
    EXPECT_TRUE(janelas().isEmpty());

    dm->NFCeStatusChange(nfce::Status::Recepcao);
    ASSERT_EQ(janelas().size(), 1);
    TFormStatus *status = janelas().first();
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(status->isModal());
    EXPECT_EQ(status->lblStatus->text(), "Enviando dados da NFe...");

    dm->NFCeStatusChange(nfce::Status::EnvioWebService);
    EXPECT_EQ(status->lblStatus->text(), "Enviando dados da NFe...");
    dm->NFCeStatusChange(nfce::Status::Idle);
    EXPECT_FALSE(status->isVisible());
    dm->NFCeStatusChange(nfce::Status::Consulta);
    EXPECT_EQ(janelas(), QList<TFormStatus *>{status});
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->lblStatus->text(), "Consultando NFe...");
}

} // namespace
