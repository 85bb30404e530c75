#pragma once
// The TEF client's message to the operator: the text and an OK button that, given a display
// time, counts the seconds down and closes the window when they are over.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace corvane::pos {

// Whole seconds left of a display time after a number of one-second ticks, a started second
// counting whole: 3000 ms shows 3, 2, 1 and is over at the third tick; 2500 ms shows 3 as well
// and 400 ms shows 1.
int segundosRestantes(int tempoMs, int tiques);

class TFormExibeMensagem : public QDialog {
    Q_OBJECT
public:
    // tempoMs 1 or more: the countdown starts when the window shows; otherwise it waits for OK.
    TFormExibeMensagem(const QString &mensagem, int tempoMs, QWidget *parent = nullptr);

    // exec(): mrOk (OK or the end of the countdown) or mrCancel (Esc, the close box).
    void reject() override;

    bool contando() const;

    QLabel *lMensagem;
    QPushButton *btOK;
    QTimer *tmContagem;   // one tick a second

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tique();
    void parar();

    int tempoMs_;
    int tiques_ = 0;
};

} // namespace corvane::pos
