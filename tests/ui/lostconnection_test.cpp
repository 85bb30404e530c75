// The database connection cut from the server side while a dialog of the sale is open: the
// key that makes the sale query shows the lost connection in the general error box, the dialog
// can be left, and the next action, on a new session, sells.

#include "modal.h"
#include "pos/cash/formmenugeral.h"
#include "pos/payment/formpagamento.h"
#include "pos/sale/formacesso.h"
#include "common/ui/forminput.h"
#include "common/ui/widgetprompter.h"
#include "pos/app/widgettillprompts.h"
#include "qtapp.h"
#include "support/postest.h"
#include "support/sessions.h"

#include <QKeyEvent>
#include <cctype>
#include <deque>
#include <functional>

using namespace corvane;

namespace {

const QString kLost =
    QStringLiteral("A conexão com o banco de dados foi perdida e a operação não foi concluída.");
const QString kRiceBarCode = QStringLiteral("7891234000156");

// The real dialogs; the error box and the answers the test gives in advance are recorded.
class Dialogs : public WidgetPrompter, public pos::WidgetTillPrompts {
public:
    Dialogs()
    {
        setPrompter(this);
        pos::setTillPrompts(this);
    }
    ~Dialogs() override
    {
        setPrompter(nullptr);
        pos::setTillPrompts(nullptr);
    }

    std::deque<int> answers; // the next messages, answered without a dialog
    QStringList errors;
    QStringList errorsOver; // the modal dialog open when each error was shown

    int mensagem(const QString &texto, TTipoMensagens tipo) override
    {
        if (answers.empty())
            return WidgetPrompter::mensagem(texto, tipo);
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void showError(const QString &text) override
    {
        errors << text;
        QWidget *modal = QApplication::activeModalWidget();
        errorsOver << (modal ? QString::fromLatin1(modal->metaObject()->className()) : QString());
    }
};

// The sale screen's key handling with no catch of its own: what the logic throws meets only
// the application's guard.
class SaleScreen : public QWidget {
public:
    explicit SaleScreen(pos::Principal &p) : principal_(p) {}

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!principal_.FormKeyDown(e->key(), e->modifiers()))
            QWidget::keyPressEvent(e);
    }

private:
    pos::Principal &principal_;
};

struct Case {
    const char *name;
    const char *dialog; // class of the dialog the key opens
    Qt::Key key; // on the sale screen, with the entry line below
    Qt::KeyboardModifiers modifiers;
    QString entry;
    std::deque<int> replies; // messages answered before the dialog
    bool operatorLoggedIn;
    std::function<void()> typeIn; // types into the dialog, up to the key that queries
    Qt::Key queryKey;
    bool staysOpen; // the dialog's own handler queries: it stays open after the error
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

void login(const char *user)
{
    type(QString::fromLatin1(user));
    type(Qt::Key_Return);
    type(QStringLiteral("1234"));
    type(Qt::Key_Return); // to "Ok"
}

const Case kCases[] = {
    {"operator login",
     "corvane::pos::TFormAcesso",
     Qt::Key_F1,
     Qt::NoModifier,
     {},
     {},
     false,
     [] { login("CAIXA"); },
     Qt::Key_Return,
     true},
    {"supervisor login",
     "corvane::pos::TFormAcessoFiscal",
     Qt::Key_F1,
     Qt::ControlModifier,
     {},
     {},
     true,
     [] { login("FISCAL"); },
     Qt::Key_Return,
     true},
    {"message: Nota legal?",
     "corvane::TFormMens",
     Qt::Key_Return,
     Qt::NoModifier,
     kRiceBarCode,
     {},
     true,
     [] {},
     Qt::Key_Return /* No */,
     false},
    {"input: CPF for Nota legal",
     "corvane::TFormInput",
     Qt::Key_Return,
     Qt::NoModifier,
     kRiceBarCode,
     {mrYes},
     true,
     [] { type(QStringLiteral("52998224725")); },
     Qt::Key_Return,
     false},
};

class LostConnection : public test::PosTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        // One connection, as in the program.
        db::Connection::setLocal(&dm->FDDBCorvane);
    }
    qint64 value(const QString &sql) { return db::EncontraValor(dm->FDDBCorvane, sql).toInt(); }
};

TEST_P(LostConnection, ErrorBoxShownDialogLeftAndTheNextSaleSells)
{
    const Case &c = GetParam();
    recordVouchers();
    startFreeTill();
    if (!c.operatorLoggedIn)
        pos::CodigoOperadLogado = 0;

    SaleScreen screen(*principal);
    screen.show();
    {
        Dialogs dialogs;
        dialogs.answers = c.replies;
        view.mensText = c.entry;
        driveModal<QDialog>([&] { QTest::keyClick(&screen, c.key, c.modifiers); },
                            [&](QDialog &d) {
                                EXPECT_EQ(d.metaObject()->className(), std::string(c.dialog));
                                test::terminateSessions(database().name());
                                c.typeIn();
                                type(c.queryKey);
                                if (!c.staysOpen)
                                    return; // the sale queries once the dialog has closed
                                // The error reached the box over the dialog, which is still there.
                                ASSERT_TRUE(d.isVisible());
                                EXPECT_EQ(dialogs.errorsOver, QStringList{c.dialog});
                                dialogs.answers = {mrYes}; // "Tem certeza que deseja desitir...?"
                                type(Qt::Key_Escape);
                                EXPECT_FALSE(d.isVisible());
                            });
        ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join(u'|').toStdString();
        EXPECT_TRUE(dialogs.errors[0].contains(kLost)) << dialogs.errors[0].toStdString();
        EXPECT_TRUE(dialogs.answers.empty());
    }

    // The next action gets a new session: the operator logs in if the failure left nobody, and
    // the product sells.
    setPrompter(&prompts);
    pos::setTillPrompts(&prompts);
    if (pos::CodigoOperadLogado <= 0) {
        prompts.logins = {{"CAIXA", "1234"}};
        QTest::keyClick(&screen, Qt::Key_F1);
        ASSERT_EQ(view.painelText, "CAIXA LIVRE");
    }
    view.mensText = kRiceBarCode;
    QTest::keyClick(&screen, Qt::Key_Return);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(u'|').toStdString();
    EXPECT_EQ(value("select count(*) from item"), 1);
    EXPECT_EQ(value("select count(*) from cupom"), 1);
}

INSTANTIATE_TEST_SUITE_P(SaleDialogs, LostConnection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The payment screen and the general menu: a key whose action queries a database that went away
// shows the error box over the open window, which stays; the next key, on a new session, works.
TEST_F(LostConnection, PaymentScreenAndMenuSurviveIt)
{
    recordVouchers();
    startFreeTill();
    SaleScreen screen(*principal);
    screen.show();
    Dialogs dialogs;
    principal->exibirPagamento = [&screen](pos::Pagamento &p) {
        pos::TFormPagamento form(p, &screen);
        form.exec();
    };
    dialogs.answers = {mrNo};   // "Nota legal?"
    view.mensText = kRiceBarCode;
    QTest::keyClick(&screen, Qt::Key_Return);
    ASSERT_EQ(value("select count(*) from item"), 1);

    driveModal<QDialog>([&] { QTest::keyClick(&screen, Qt::Key_F5); },
                        [&](QDialog &d) {
                            EXPECT_EQ(d.metaObject()->className(), std::string("corvane::pos::TFormPagamento"));
                            test::terminateSessions(database().name());
                            type(QStringLiteral("30,00"));
                            type(Qt::Key_F1);
                            EXPECT_TRUE(d.isVisible());
                            EXPECT_EQ(dialogs.errors.size(), 1);
                            type(Qt::Key_F1);   // the same amount, on a new session: paid
                        });
    ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.errors[0].contains(kLost)) << dialogs.errors[0].toStdString();
    EXPECT_EQ(value("select count(*) from pag"), 1);
    EXPECT_EQ(db::EncontraValor(dm->FDDBCorvane, "select cupsta from cupom").toString(), "FECHADO");

    QTest::keyClick(&screen, Qt::Key_F1);
    dialogs.errors.clear();
    driveModal<QDialog>([&] {
                            pos::TFormMenuGeral menu(principal->till(), &screen);
                            menu.exec();
                        },
                        [&](QDialog &d) {
                            test::terminateSessions(database().name());
                            type(Qt::Key_F2);   // asks whether the cash is open
                            EXPECT_TRUE(d.isVisible());
                            EXPECT_EQ(dialogs.errors.size(), 1);
                            type(Qt::Key_Escape);
                        });
    ASSERT_EQ(dialogs.errors.size(), 1) << dialogs.errors.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.errors[0].contains(kLost)) << dialogs.errors[0].toStdString();
    EXPECT_EQ(value("select count(*) from abertura where abertfimhorario is null"), 1);
}

} // namespace
