#pragma once
// The two login dialogs: TFormAcesso (operator) and TFormAcessoFiscal (supervisor). The
// window only collects the user and password; the caller's logar checks them (and shows its
// own messages) and the dialog closes when it returns true.

#include "common/prompt/prompter.h"
#include "pos/till/prompts.h"

#include <QDialog>
#include <functional>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::pos {

using LoginCheck = std::function<bool(const QString &usuario, const QString &senha)>;

class TFormAcessoBase : public QDialog {
    Q_OBJECT
public:
    TFormAcessoBase(AccessKind kind, LoginCheck logar, QWidget *parent = nullptr);

    AccessKind kind() const { return kind_; }
    // True once logar accepted the typed user and password.
    bool logado() const { return logado_; }

    // "Ok": calls logar with the typed user and password; closes when it returns true,
    // otherwise puts the cursor back on the field to correct.
    void Logar();
    // Esc, "Cancelar" or the window's close box: closes unless the cashier answers No to
    // the give-up question.
    void reject() override;

    QLabel *PanelTitulo;     // "OPERADOR" / "FISCAL"
    QLineEdit *EditLoja;     // fixed, disabled
    QLineEdit *EditTerminal; // fixed, disabled
    QLineEdit *EditUsuario;
    QLineEdit *EditSenha;
    QPushButton *bbOk;
    QPushButton *bbCancelar;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool handleKey(QWidget *target, QKeyEvent *key);

    AccessKind kind_;
    LoginCheck logar_;
    bool logado_ = false;
};

// Operator login.
class TFormAcesso : public TFormAcessoBase {
    Q_OBJECT
public:
    explicit TFormAcesso(LoginCheck logar, QWidget *parent = nullptr)
        : TFormAcessoBase(AccessKind::Operador, std::move(logar), parent)
    {
    }
};

// Supervisor ("fiscal") login, asked anew for every action that needs one.
class TFormAcessoFiscal : public TFormAcessoBase {
    Q_OBJECT
public:
    explicit TFormAcessoFiscal(LoginCheck logar, QWidget *parent = nullptr)
        : TFormAcessoBase(AccessKind::Fiscal, std::move(logar), parent)
    {
    }
};

} // namespace corvane::pos
