/*
 * Tests the TFormInput input dialog by opening it through WidgetPrompter::input, or by exec on its
 * own, and typing real keys into it with driveModal. Enter either accepts the text for the
 * dialog's action or shows an Informacao refusal, which leaves the dialog open with the text
 * selected. Esc asks the kGiveUp confirmation and closes only on mrYes. A StrictPrompter records
 * every message text and kind. Any answer it gives must be queued before the key that raises the
 * message.
 */
#include "modal.h"
#include "common/ui/forminput.h"
#include "common/ui/widgetprompter.h"
#include "qtapp.h"
#include "strictprompter.h"

#include <QLabel>
#include <QLineEdit>

using namespace corvane;
using corvane::TFormInput;

namespace {

// The exact confirmation Esc raises. The Esc test expects it recorded once per press, so three
// times.
const QString kGiveUp = QStringLiteral("Tem certeza que deseja desistir da operação?");

} // namespace

TEST(FormInput, EnterChecksTheTextByAction)
{
    // One Enter check: the action decides which rule applies to the typed text.
    struct Case {
        QString action;
        QString text;
        QString refusal;   // empty: Enter accepts
    };
    const QString cpf = QStringLiteral("CNPJ/CPF inválido.");
    const QString badAmount = QStringLiteral("Digite o valor corretamente.");
    // A CPF case passes when empty or when the number checks out; changing only the last digit
    // refuses it. A PESO_QTDE case needs a positive amount with a comma decimal and at most six
    // characters once trimmed, so "1234,5" passes and "5000001" is refused. VENDEDOR,
    // CANCELAR_ITEM and CONFIG take any text here.
    const QList<Case> cases = {
        {"CPF", "", ""},                       // no number given
        {"CPF", "52998224725", ""},
        {"CPF", "11222333000181", ""},         // a CNPJ
        {"CPF", "52998224724", cpf},
        {"CPF", "11222333000182", cpf},
        {"CPF", "5299822472", cpf},            // 10 digits
        {"CPF", "529.982.247-25", cpf},        // punctuation is not accepted
        {"PESO_QTDE", "1,5", ""},
        {"PESO_QTDE", "-2", badAmount},         // nothing weighs less than nothing
        {"PESO_QTDE", "12,3,4", badAmount},
        {"PESO_QTDE", "1,2345", ""},
        {"PESO_QTDE", "1234,5", ""},           // 6 characters
        {"PESO_QTDE", " 1,5", ""},             // blanks around it do not count
        {"PESO_QTDE", "0", badAmount},
        {"PESO_QTDE", "0,000", badAmount},
        {"PESO_QTDE", "abc", badAmount},
        {"PESO_QTDE", "", badAmount},
        {"PESO_QTDE", "5000001", badAmount},   // 7 characters
        {"PESO_QTDE", "1.5", badAmount},       // the decimal separator is the comma
        {"PESO_QTDE", "1.234", ""},            // a whole thousands group, as every amount is read
        {"VENDEDOR", "", ""},
        {"CANCELAR_ITEM", "abc", ""},
        {"CONFIG", "x", ""},
    };
    // One WidgetPrompter serves every case. Each case gets a fresh StrictPrompter, so no case sees
    // messages recorded by another.
    WidgetPrompter widgets;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.action + " [" + c.text + "]").toStdString());
        StrictPrompter script;
        InputResult result;
        driveModal<TFormInput>([&] { result = widgets.input(QStringLiteral("Informe"), c.action); },
                               [&](TFormInput &d) {
                                   EXPECT_EQ(d.Panel1->text(), QStringLiteral("Informe"));
                                   ASSERT_EQ(QApplication::focusWidget(), d.EditInput);
                                   // The refusal box opens inside the Return keystroke, so its
                                   // single mrOk answer must already be queued when the key is
                                   // typed.
                                   if (!c.refusal.isEmpty())
                                       script.answers = {mrOk};
                                   type(c.text);
                                   type(Qt::Key_Return);
                                   if (c.refusal.isEmpty())
                                       return;
                                   // A refused entry keeps the dialog open, so the script closes
                                   // it with Rejected to let input return.
                                   ASSERT_TRUE(d.isVisible());
                                   EXPECT_EQ(script.texts, QStringList{c.refusal});
                                   EXPECT_EQ(script.kinds, std::vector<TTipoMensagens>{Informacao});
                                   EXPECT_EQ(QApplication::focusWidget(), d.EditInput);
                                   // The whole text is left selected, so the next typing replaces
                                   // it.
                                   EXPECT_EQ(d.EditInput->selectedText(), c.text);
                                   d.done(QDialog::Rejected);
                               });
        // The typed text comes back even when the dialog was closed with Rejected after a refusal;
        // only selecionou tells the outcome.
        EXPECT_EQ(result.selecionou, c.refusal.isEmpty());
        EXPECT_EQ(result.text, c.text);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(script.texts.isEmpty());
        }
    }
}

// Neither Return nor the keypad Enter closes the dialog for an action with no rule, and no message
// is shown.
TEST(FormInput, AnActionWithoutARuleNeverClosesOnEnter)
{
    StrictPrompter script;
    InputResult result;
    driveModal<TFormInput>([&] { result = WidgetPrompter().input(QStringLiteral("?"), QStringLiteral("OUTRA")); },
                           [&](TFormInput &d) {
                               type(QStringLiteral("123"));
                               type(Qt::Key_Return);
                               type(Qt::Key_Enter);
                               EXPECT_TRUE(d.isVisible());
                               EXPECT_TRUE(script.texts.isEmpty());
                               d.done(QDialog::Rejected);
                           });
    EXPECT_FALSE(result.selecionou);
}

// The third argument to input fills the edit before the dialog appears. Both mrNo and mrCancel
// keep the dialog open; only mrYes closes it.
TEST(FormInput, EscGivesUpOnlyWhenConfirmed)
{
    StrictPrompter script;
    InputResult result;
    driveModal<TFormInput>(
        [&] { result = WidgetPrompter().input(QStringLiteral("Quantidade"), QStringLiteral("PESO_QTDE"), "3"); },
        [&](TFormInput &d) {
            EXPECT_EQ(d.EditInput->text(), QStringLiteral("3"));
            // No, then Esc on the question itself: both keep the dialog.
            script.answers = {mrNo, mrCancel};
            type(Qt::Key_Escape);
            EXPECT_TRUE(d.isVisible());
            type(Qt::Key_Escape);
            EXPECT_TRUE(d.isVisible());
            script.answers = {mrYes};
            type(Qt::Key_Escape);
            EXPECT_FALSE(d.isVisible());
        });
    EXPECT_FALSE(result.selecionou);
    EXPECT_EQ(script.texts, QStringList(3, kGiveUp));
    EXPECT_EQ(script.kinds, std::vector<TTipoMensagens>(3, Confirmacao));
}

// Each exec must set Selecionou afresh rather than keep the value from the previous close.
TEST(FormInput, GivingUpAfterAnAcceptedEntryClearsSelecionou)
{
    // The same dialog object shown twice: Selecionou follows the last close.
    StrictPrompter script;
    // Titulo and Acao are set directly before exec, with no WidgetPrompter in between.
    TFormInput dialog;
    dialog.Titulo = QStringLiteral("Vendedor");
    dialog.Acao = QStringLiteral("VENDEDOR");
    // VENDEDOR accepts empty text, so Return alone closes the first run with Selecionou true.
    driveModal<TFormInput>([&] { dialog.exec(); }, [&](TFormInput &) { type(Qt::Key_Return); });
    EXPECT_TRUE(dialog.Selecionou);
    script.answers = {mrYes};
    driveModal<TFormInput>([&] { dialog.exec(); }, [&](TFormInput &) { type(Qt::Key_Escape); });
    EXPECT_FALSE(dialog.Selecionou);
}
