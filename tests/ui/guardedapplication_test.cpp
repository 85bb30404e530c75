// Whatever an event handler throws, in any window, stops at the application object: it is shown
// through the Prompter's error box and the event loop that delivered the event goes on.

#include "common/db/connection.h"
#include "modal.h"
#include "qtapp.h"
#include "strictprompter.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

using namespace corvane;

namespace {

// Records the error box; any other prompt fails the test.
struct ErrorLog : StrictPrompter {
    QStringList errors;
    void showError(const QString &text) override { errors << text; }
};

// A window whose key handler runs what the test gives it.
class KeyWindow : public QWidget {
public:
    std::function<void()> onKey;

protected:
    void keyPressEvent(QKeyEvent *) override { onKey(); }
};

} // namespace

TEST(GuardedApplication, AnyErrorOfAHandlerIsShownOnceAndTheWindowGoesOn)
{
    struct Case {
        const char *name;
        std::function<void()> handler;
        QStringList shown;
    };
    const QList<Case> cases = {
        {"database",
         [] { throw db::DbError(QStringLiteral("duplicate key"), QStringLiteral("23505")); },
         {"duplicate key"}},
        {"std::exception", [] { throw std::runtime_error("Impressora sem papel"); }, {"Impressora sem papel"}},
        {"silent abort", [] { throw SilentAbort{}; }, {}},
        {"anything else", [] { throw 42; }, {QStringLiteral("Erro inesperado.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLog log;
        KeyWindow window;
        int keys = 0;
        window.onKey = [&] {
            if (++keys == 1)
                c.handler();
        };
        window.show();
        QTest::keyClick(&window, Qt::Key_A);
        EXPECT_EQ(log.errors, c.shown);
        QTest::keyClick(&window, Qt::Key_B); // the window still takes keys
        EXPECT_EQ(keys, 2);
        EXPECT_EQ(log.errors, c.shown);
    }
}

TEST(GuardedApplication, ModalDialogOutlivesAnErrorOfItsOwnHandler)
{
    // An error unwinding out of a dialog's event loop left the dialog pointing at its
    // destroyed loop: the program crashed when the dialog was destroyed. Now the error stops
    // at the handler, the dialog stays open, takes the next key and closes normally.
    ErrorLog log;
    int attempts = 0;
    auto dialog = std::make_unique<QDialog>();
    auto *ok = new QPushButton(QStringLiteral("Ok"), dialog.get());
    QObject::connect(ok, &QPushButton::clicked, dialog.get(), [&] {
        if (++attempts == 1)
            throw db::DbError(QStringLiteral("A conexão com o banco de dados foi perdida."), QStringLiteral("08006"));
        dialog->accept();
    });
    int result = -1;
    driveModal<QDialog>([&] { result = dialog->exec(); },
                        [&](QDialog &d) {
                            ok->setFocus();
                            type(Qt::Key_Space);
                            EXPECT_TRUE(d.isVisible());
                            EXPECT_EQ(log.errors, QStringList{"A conexão com o banco de dados foi perdida."});
                            type(Qt::Key_Space);
                        });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(attempts, 2);
    dialog.reset();

    // A window whose close is being decided when its handler fails stays open.
    ErrorLog closing;
    class RefusesToClose : public QWidget {
    protected:
        void closeEvent(QCloseEvent *) override { throw std::runtime_error("Gravação pendente"); }
    } window;
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closing.errors, QStringList{"Gravação pendente"});
}
