/*
 * These tests drive the access dialog modally through driveModal and type keys into it.
 * StrictPrompter records, and answers from a script, any question the dialog asks, while Logins
 * stands in for the credential check. They check the look of the operator and fiscal kinds, and
 * that Enter moves between fields instead of logging in. They also check that a refused login
 * keeps the dialog open on the field to correct, and that leaving asks first and stays open only
 * on No.
 */
#include "modal.h"
#include "pos/sale/formacesso.h"
#include "pos/app/widgettillprompts.h"
#include "qtapp.h"
#include "strictprompter.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

using namespace corvane;
using corvane::pos::TFormAcessoBase;

namespace {

const QString kGiveUp = QStringLiteral("Tem certeza que deseja desitir da operação?");

// Records the logins tried and answers them from a list (false once the list is used up).
struct Logins {
    QList<std::pair<QString, QString>> tried;
    QList<bool> answers;
    pos::LoginCheck check()
    {
        return [this](const QString &user, const QString &password) {
            tried.append({user, password});
            // Each try consumes one answer, so a login scripted to succeed once is refused on a
            // second try.
            return !answers.isEmpty() && answers.takeFirst();
        };
    }
};

} // namespace

TEST(FormAcesso, BothKindsLookAndLogInWithEnterOnly)
{
    struct Case {
        pos::AccessKind kind;
        QString caption;
        QString heading;
    };
    const QList<Case> cases = {
        {pos::AccessKind::Operador, "Acesso", "OPERADOR"},
        {pos::AccessKind::Fiscal, "Acesso Fiscal", "FISCAL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        StrictPrompter script;   // no question may be asked on a successful login
        Logins logins;
        logins.answers = {true};
        // The first lambda opens the dialog through WidgetTillPrompts. The second runs while the
        // dialog is shown and must leave it closed.
        driveModal<TFormAcessoBase>([&] { pos::WidgetTillPrompts().acesso(c.kind, logins.check()); },
                                    [&](TFormAcessoBase &d) {
                                        EXPECT_EQ(d.windowTitle(), c.caption);
                                        EXPECT_EQ(d.PanelTitulo->text(), c.heading);
                                        EXPECT_EQ(d.size(), QSize(378, 427));
                                        EXPECT_EQ(d.EditLoja->text(), QStringLiteral("Loja 1"));
                                        EXPECT_EQ(d.EditTerminal->text(), QStringLiteral("CAIXA 1"));
                                        EXPECT_FALSE(d.EditLoja->isEnabled());
                                        EXPECT_FALSE(d.EditTerminal->isEnabled());
                                        EXPECT_EQ(d.EditSenha->echoMode(), QLineEdit::Password);
                                        if (c.kind == pos::AccessKind::Fiscal) {
                                            EXPECT_EQ(d.palette().color(QPalette::Window), QColor(230, 230, 204));
                                        }

                                        EXPECT_EQ(QApplication::focusWidget(), d.EditUsuario);
                                        type(QStringLiteral("Maria"));
                                        type(Qt::Key_Return);
                                        // Both Return and Enter move focus forward without
                                        // submitting.
                                        EXPECT_EQ(QApplication::focusWidget(), d.EditSenha);
                                        type(QStringLiteral("s3nh@"));
                                        type(Qt::Key_Enter);
                                        EXPECT_EQ(QApplication::focusWidget(), d.bbOk);
                                        EXPECT_TRUE(logins.tried.isEmpty()) << "Enter in a field logged in";
                                        type(Qt::Key_Return);   // presses "Ok"
                                        EXPECT_FALSE(d.isVisible());
                                        EXPECT_TRUE(d.logado());
                                    });
        // Exactly one try, made when Ok was pressed, with the typed user and password.
        EXPECT_EQ(logins.tried, (QList<std::pair<QString, QString>>{{"Maria", "s3nh@"}}));
        EXPECT_TRUE(script.texts.isEmpty());
    }
}

TEST(FormAcesso, RefusedLoginStaysOpenOnTheFieldToCorrect)
{
    struct Attempt {
        QString user;
        QString password;
        QString field;   // focused, its text selected, after the refusal
    };
    // An empty user refocuses the user field whatever the password is. A user with an empty
    // password goes to the password field, and a wrong pair goes back to the user field. All four
    // reach the check, as the count below shows.
    const QList<Attempt> attempts = {
        {"", "", "EditUsuario"},
        {"", "x", "EditUsuario"},
        {"maria", "", "EditSenha"},
        {"maria", "errada", "EditUsuario"},
    };
    StrictPrompter script;
    Logins logins;
    pos::TFormAcessoFiscal dialog(logins.check());
    driveModal<TFormAcessoBase>([&] { dialog.exec(); }, [&](TFormAcessoBase &d) {
        for (const Attempt &a : attempts) {
            SCOPED_TRACE(("[" + a.user + "] [" + a.password + "]").toStdString());
            d.EditUsuario->setText(a.user);
            d.EditSenha->setText(a.password);
            d.bbOk->click();
            ASSERT_TRUE(d.isVisible());
            auto *field = d.findChild<QLineEdit *>(a.field);
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(field->selectedText(), field->text());
        }
        // The user field still holds "maria" from the last attempt, so only the password changes.
        logins.answers = {true};
        d.EditSenha->setText(QStringLiteral("certa"));
        d.bbOk->setFocus();
        type(Qt::Key_Return);
    });
    EXPECT_EQ(logins.tried.size(), attempts.size() + 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.logado());
    EXPECT_TRUE(script.texts.isEmpty());
}

TEST(FormAcesso, GivingUpAsksAndNoKeepsTheDialog)
{
    // Each way out asks; No keeps the dialog, any other answer closes it without a login.
    struct Case {
        QString how;
        int answer;
    };
    // Only No keeps the dialog open; Cancel, given by Escape on the question, closes it just as
    // Yes does.
    const QList<Case> cases = {
        {"Esc", mrNo},
        {"Esc", mrCancel},   // Esc on the question as well
        {"Esc", mrYes},
        {"Cancelar", mrNo},
        {"Cancelar", mrYes},
        {"Enter on Cancelar", mrYes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how.toStdString() + " " + std::to_string(c.answer));
        StrictPrompter script;
        script.answers = {c.answer};
        Logins logins;
        pos::TFormAcesso dialog(logins.check());
        driveModal<TFormAcessoBase>([&] { dialog.exec(); }, [&](TFormAcessoBase &d) {
            type(QStringLiteral("maria"));
            if (c.how == "Esc") {
                type(Qt::Key_Escape);
            } else if (c.how == "Cancelar") {
                d.bbCancelar->click();
            } else {
                type(Qt::Key_Return);
                // Return leaves the user field, and two Tabs bring focus to Cancelar, which is
                // checked before it is pressed.
                type(Qt::Key_Tab);
                type(Qt::Key_Tab);
                ASSERT_EQ(QApplication::focusWidget(), d.bbCancelar);
                type(Qt::Key_Return);
            }
            EXPECT_EQ(d.isVisible(), c.answer == mrNo);
            if (d.isVisible()) {
                // A second Escape answered Yes closes the dialog so driveModal can return. The
                // first question stays at index 0 for the checks below.
                script.answers = {mrYes};
                type(Qt::Key_Escape);
            }
        });
        EXPECT_EQ(script.texts.value(0), kGiveUp);
        EXPECT_EQ(script.kinds.at(0), Confirmacao);
        EXPECT_TRUE(logins.tried.isEmpty());
        EXPECT_FALSE(dialog.logado());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}
