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
    void showError(const QString &texto) override { errors << texto; }
};

// A window whose key handler runs what the test gives it.
class Janela : public QWidget {
public:
    std::function<void()> aoTeclar;

protected:
    void keyPressEvent(QKeyEvent *) override { aoTeclar(); }
};

} // namespace

TEST(GuardedApplication, AnyErrorOfAHandlerIsShownOnceAndTheWindowGoesOn)
{
    struct Caso {
        const char *nome;
        std::function<void()> lanca;
        QStringList mostrado;
    };
    const QList<Caso> casos = {
        {"database",
         [] { throw db::DbError(QStringLiteral("duplicate key"), QStringLiteral("23505")); },
         {"duplicate key"}},
        {"std::exception", [] { throw std::runtime_error("Impressora sem papel"); }, {"Impressora sem papel"}},
        {"silent abort", [] { throw SilentAbort{}; }, {}},
        {"anything else", [] { throw 42; }, {QStringLiteral("Erro inesperado.")}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ErrorLog log;
        Janela janela;
        int teclas = 0;
        janela.aoTeclar = [&] {
            if (++teclas == 1)
                c.lanca();
        };
        janela.show();
        QTest::keyClick(&janela, Qt::Key_A);
        EXPECT_EQ(log.errors, c.mostrado);
        QTest::keyClick(&janela, Qt::Key_B); // the window still takes keys
        EXPECT_EQ(teclas, 2);
        EXPECT_EQ(log.errors, c.mostrado);
    }
}

TEST(GuardedApplication, ModalDialogOutlivesAnErrorOfItsOwnHandler)
{
    // An error unwinding out of a dialog's event loop left the dialog pointing at its
    // destroyed loop: the program crashed when the dialog was destroyed. Now the error stops
    // at the handler, the dialog stays open, takes the next key and closes normally.
    ErrorLog log;
    int tentativas = 0;
    auto dialog = std::make_unique<QDialog>();
    auto *ok = new QPushButton(QStringLiteral("Ok"), dialog.get());
    QObject::connect(ok, &QPushButton::clicked, dialog.get(), [&] {
        if (++tentativas == 1)
            throw db::DbError(QStringLiteral("A conexão com o banco de dados foi perdida."), QStringLiteral("08006"));
        dialog->accept();
    });
    int resultado = -1;
    driveModal<QDialog>([&] { resultado = dialog->exec(); },
                        [&](QDialog &d) {
                            ok->setFocus();
                            type(Qt::Key_Space);
                            EXPECT_TRUE(d.isVisible());
                            EXPECT_EQ(log.errors, QStringList{"A conexão com o banco de dados foi perdida."});
                            type(Qt::Key_Space);
                        });
    EXPECT_EQ(resultado, QDialog::Accepted);
    EXPECT_EQ(tentativas, 2);
    dialog.reset();

    // A window whose close is being decided when its handler fails stays open.
    ErrorLog fechando;
    class Recusa : public QWidget {
    protected:
        void closeEvent(QCloseEvent *) override { throw std::runtime_error("Gravação pendente"); }
    } janela;
    janela.show();
    EXPECT_FALSE(janela.close());
    EXPECT_TRUE(janela.isVisible());
    EXPECT_EQ(fechando.errors, QStringList{"Gravação pendente"});
}
