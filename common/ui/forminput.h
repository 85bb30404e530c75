#pragma once
// The single-line input dialog: the caller sets Titulo and Acao, shows it modally, then reads
// Selecionou and EditInput's text. Enter checks the text by Acao; Esc asks before giving up.

#include <QDialog>

class QLabel;
class QLineEdit;

namespace corvane {

// What Enter does with a typed text for an action: accept it, refuse it with a message, or
// (an action without a rule) nothing.
struct InputCheck {
    enum Outcome { Accept, Refuse, Ignore };
    Outcome outcome = Ignore;
    QString message;   // the message of a refusal
};
InputCheck checkInput(const QString &action, const QString &text);

class TFormInput : public QDialog {
    Q_OBJECT
public:
    explicit TFormInput(QWidget *parent = nullptr);

    // Esc (or closing the window) asks whether to give up; on Yes Selecionou becomes false.
    void reject() override;

    QString Titulo;            // shown in Panel1
    QString Acao;              // "CPF", "VENDEDOR", "PESO_QTDE", "CANCELAR_ITEM", "CONFIG"
    bool Selecionou = false;   // true when Enter accepted the text

    QLabel *Panel1;
    QLineEdit *EditInput;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void confirm();
};

} // namespace corvane
