/*
 * Tests the TFormMens message box for each TTipoMensagens kind. It checks the caption, the fixed
 * size, the single visible icon, the visible buttons and their positions, and the control that
 * starts with the focus. It also checks what Esc and Enter return. The dialog is opened through
 * WidgetPrompter::mensagem or showMessageDialog and driven with driveModal. Two helpers read the
 * visible buttons and icons back in screen order. A third test checks that the read-only Memo1
 * shows a scroll bar only when the text needs more than seven lines.
 */
#include "common/ui/formmens.h"
#include "modal.h"
#include "common/ui/widgetprompter.h"
#include "qtapp.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

using namespace corvane;

namespace {

struct KindCase {
    TTipoMensagens kinds;
    QString caption;
    QString icon;            // object name of the one icon shown, empty for none
    QStringList buttons;     // visible, left to right
    // Object name of the control focused on opening. The Erro kind has no buttons, so Memo1 gets
    // the focus.
    QString firstFocus;      // object name
    int enterResult;         // Enter without moving the focus; mrNone: Enter does nothing
};

// Collects the visible buttons among the four, sorted by x. Their captions are returned, and their
// x positions are appended to lefts in the same order; lefts must not be null.
QStringList visibleButtonsLeftToRight(TFormMens &dialog, QList<int> *lefts)
{
    QList<QPushButton *> buttons;
    for (QPushButton *b : {dialog.bbSim, dialog.bbNao, dialog.bbCancel, dialog.bbOk}) {
        if (b->isVisible())
            buttons << b;
    }
    // The member order is not the screen order, and captions vary by kind: for ResAEC, bbSim reads
    // "&Alterar" and bbNao reads "&Excluir".
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    QStringList texts;
    for (QPushButton *b : buttons) {
        texts << b->text();
        *lefts << b->x();
    }
    return texts;
}

// Object names of the visible icon labels. ResAC and ResAEC share ImgResAEC.
QStringList visibleIcons(TFormMens &dialog)
{
    QStringList names;
    for (QLabel *img : {dialog.ImgExc, dialog.ImgGrav, dialog.ImgAdv, dialog.ImgInfo, dialog.ImgConf, dialog.ImgResAEC}) {
        if (img->isVisible())
            names << img->objectName();
    }
    return names;
}

} // namespace

TEST(FormMens, EachKindShowsItsRowAndAnswersEscAndEnter)
{
    const QList<KindCase> cases = {
        {Exclusao, "Mensagem Confirma Exclusão", "ImgExc", {"&Sim", "&Não"}, "bbNao", mrNo},
        {Gravacao, "Mensagem Confirma Gravação", "ImgGrav", {"&Sim", "&Não", "&Cancelar"}, "bbCancel", mrCancel},
        {Advertencia, "Mensagem de Advertência", "ImgAdv", {"&OK"}, "bbOk", mrOk},
        {Informacao, "Mensagem de Informação", "ImgInfo", {"&OK"}, "bbOk", mrOk},
        {Confirmacao, "Mensagem de Confirmação", "ImgConf", {"&Sim", "&Não"}, "bbNao", mrNo},
        {ResAC, "Atenção", "ImgResAEC", {"&Alterar", "&Cancelar"}, "bbCancel", mrCancel},
        {ResAEC, "Atenção", "ImgResAEC", {"&Alterar", "&Excluir", "&Cancelar"}, "bbSim", mrYes},
        {Erro, "Mensagem", "", {}, "Memo1", mrNone},
    };
    // Four fixed x slots. The visible buttons fill the rightmost ones: two buttons give mid(2) =
    // {312, 441}, one gives {441}, none gives an empty list.
    const QList<int> slotLefts = {54, 183, 312, 441};
    WidgetPrompter prompter;

    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.caption.toStdString() + " / " + c.firstFocus.toStdString());
        // -1 is also what driveModal's guard returns when it closes a dialog left open.
        int result = -1;
        driveModal<TFormMens>([&] { result = prompter.mensagem(QStringLiteral("Texto"), c.kinds); },
                              [&](TFormMens &d) {
                                  EXPECT_EQ(d.windowTitle(), c.caption);
                                  EXPECT_EQ(d.size(), QSize(572, 210));
                                  EXPECT_EQ(visibleIcons(d), c.icon.isEmpty() ? QStringList() : QStringList{c.icon});
                                  QList<int> lefts;
                                  EXPECT_EQ(visibleButtonsLeftToRight(d, &lefts), c.buttons);
                                  EXPECT_EQ(lefts, slotLefts.mid(slotLefts.size() - lefts.size()));
                                  ASSERT_NE(QApplication::focusWidget(), nullptr);
                                  EXPECT_EQ(QApplication::focusWidget()->objectName(), c.firstFocus);
                                  // Esc returns mrCancel for every kind, even kinds with no
                                  // Cancelar button.
                                  type(Qt::Key_Escape);
                              });
        EXPECT_EQ(result, mrCancel);

        // A second opening checks Enter with the first focus left where the dialog put it.
        driveModal<TFormMens>([&] { result = prompter.mensagem(QStringLiteral("Texto"), c.kinds); },
                              [&](TFormMens &d) {
                                  type(Qt::Key_Return);
                                  // Erro has no button for Enter to press. The dialog must stay
                                  // open, so Esc closes it and the expected result falls back to
                                  // mrCancel.
                                  if (c.enterResult == mrNone) {
                                      EXPECT_TRUE(d.isVisible()) << "Enter closed a dialog without buttons";
                                      type(Qt::Key_Escape);
                                  }
                              });
        EXPECT_EQ(result, c.enterResult == mrNone ? int(mrCancel) : c.enterResult);
    }
}

TEST(FormMens, EnterPressesTheFocusedButtonOrFromTheMemoSimThenOk)
{
    struct Case {
        TTipoMensagens kinds;
        QString focus;
        Qt::Key key;
        int result;
    };
    // From Memo1, Enter gives mrYes when a Sim button is shown and mrOk otherwise. From a button,
    // Enter presses that button.
    const QList<Case> cases = {
        {Confirmacao, "Memo1", Qt::Key_Return, mrYes},
        {Informacao, "Memo1", Qt::Key_Enter, mrOk},      // the keypad's Enter too
        {ResAEC, "Memo1", Qt::Key_Return, mrYes},        // "&Alterar" sits on the Sim button
        {Gravacao, "bbNao", Qt::Key_Return, mrNo},
        {Exclusao, "bbSim", Qt::Key_Enter, mrYes},
        {ResAEC, "bbNao", Qt::Key_Return, mrNo},         // "&Excluir"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focus.toStdString() + " " + std::to_string(c.kinds));
        int result = -1;
        // Calls showMessageDialog directly with no parent instead of going through a prompter.
        driveModal<TFormMens>([&] { result = showMessageDialog(nullptr, QStringLiteral("Texto"), c.kinds); },
                              [&](TFormMens &d) {
                                  auto *target = d.findChild<QWidget *>(c.focus);
                                  ASSERT_NE(target, nullptr);
                                  // The focus is moved before the key, so Enter acts on this
                                  // control rather than the first focus.
                                  target->setFocus();
                                  type(c.key);
                              });
        EXPECT_EQ(result, c.result);
    }
}

TEST(FormMens, MemoScrollsOnlyBeyondSevenLines)
{
    const QString longLine = QStringLiteral("palavra ").repeated(200);
    struct Case {
        QString text;
        bool scrolls;
    };
    // Seven lines fit without a scroll bar and eight do not. CR LF counts as one break, and a lone
    // CR also breaks the line. A single long paragraph scrolls once wrapped, and empty text does
    // not.
    const QList<Case> cases = {
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7"), false},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"), true},
        {QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7"), false},   // CR LF is one break
        {QStringLiteral("1\r2\r3\r4\r5\r6\r7\r8"), true},
        {longLine, true},                                              // one paragraph, wrapped
        {QString(), false},
    };
    for (const Case &c : cases) {
        // Only the first 40 characters name the case, which keeps the long line readable in
        // failure output.
        SCOPED_TRACE(c.text.left(40).toStdString());
        int result = -1;
        driveModal<TFormMens>([&] { result = showMessageDialog(nullptr, c.text, Informacao); },
                              [&](TFormMens &d) {
                                  EXPECT_EQ(d.Memo1->verticalScrollBar()->isVisible(), c.scrolls);
                                  // The memo is read-only for every text.
                                  EXPECT_TRUE(d.Memo1->isReadOnly());
                                  type(Qt::Key_Escape);
                              });
        EXPECT_EQ(result, mrCancel);
    }
}
