/*
 * Shows a message with an OK button. Given a display time, a one-second timer started at show
 * counts down on the button label, and the last tick closes the dialog with mrOk. A mouse press on
 * the window or the message, or a key on OK, stops the count and leaves the dialog waiting. Hiding
 * the dialog stops the timer too.
 */
#include "pos/payment/formexibemensagem.h"

#include "common/prompt/prompter.h"
#include "common/ui/screen.h"
#include "pos/payment/tefjanelas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

constexpr int kLargura = 520;
constexpr int kAltura = 150;   // a message of one line

} // namespace

int segundosRestantes(int tempoMs, int tiques)
{
    // Rounds up to whole seconds: the division gives the full seconds, and any remainder adds one.
    // A tempoMs of 0 or less gives 0.
    const int segundos = tempoMs / 1000 + (tempoMs % 1000 > 0 ? 1 : 0);
    // qMax stops the result going below zero if more ticks arrive than there are seconds.
    return qMax(0, segundos - tiques);
}

TFormExibeMensagem::TFormExibeMensagem(const QString &mensagem, int tempoMs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      tmContagem(new QTimer(this)), tempoMs_(tempoMs)
{
    setWindowTitle(QStringLiteral("Mensagem"));

    lMensagem = new QLabel(linhasDoCliente(mensagem), this);
    lMensagem->setObjectName(QStringLiteral("lMensagem"));
    lMensagem->setAlignment(Qt::AlignCenter);
    lMensagem->setWordWrap(true);
    QFont mensagemFonte = font();
    mensagemFonte.setPixelSize(19);
    mensagemFonte.setBold(true);
    lMensagem->setFont(mensagemFonte);
    // With this filter, a click on the text also stops the countdown.
    lMensagem->installEventFilter(this);

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    QFont botaoFonte = btOK->font();
    botaoFonte.setPixelSize(15);
    botaoFonte.setBold(true);
    btOK->setFont(botaoFonte);
    btOK->setMinimumSize(110, 36);
    btOK->setDefault(true);
    // A key on OK stops the countdown, and the filter returns false so the key still reaches the
    // button.
    btOK->installEventFilter(this);
    connect(btOK, &QPushButton::clicked, this, [this] { done(mrOk); });

    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btOK);
    botoes->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(lMensagem, 1);
    layout->addLayout(botoes);

    // One more text line for every line break of the message.
    setFixedSize(kLargura, kAltura + linhasExtras(mensagem) * lMensagem->fontMetrics().height());

    tmContagem->setInterval(1000);
    connect(tmContagem, &QTimer::timeout, this, &TFormExibeMensagem::tique);
    btOK->setFocus();
}

bool TFormExibeMensagem::contando() const
{
    return tmContagem->isActive();
}

void TFormExibeMensagem::showEvent(QShowEvent *event)
{
    centerOnScreen(this);
    // A display time below 1 leaves the timer idle. Resetting tiques_ makes a second showing count
    // from the start again.
    if (tempoMs_ >= 1) {
        tiques_ = 0;
        btOK->setText(QStringLiteral("OK (%1)").arg(segundosRestantes(tempoMs_, tiques_)));
        tmContagem->start();
    }
    QDialog::showEvent(event);
}

void TFormExibeMensagem::tique()
{
    // With 3000 ms, the first tick shows 2, the second shows 1, and the third reaches 0 and
    // closes.
    const int restantes = segundosRestantes(tempoMs_, ++tiques_);
    if (restantes > 0) {
        btOK->setText(QStringLiteral("OK (%1)").arg(restantes));
        return;
    }
    tmContagem->stop();
    done(mrOk);
}

void TFormExibeMensagem::parar()
{
    if (!tmContagem->isActive())
        return;
    tmContagem->stop();
    // Puts back the plain label so a frozen number does not stay on the button.
    btOK->setText(QStringLiteral("OK"));
}

void TFormExibeMensagem::reject()
{
    // Esc and the close box both come through here, so both give mrCancel instead of QDialog's
    // Rejected.
    done(mrCancel);
}

void TFormExibeMensagem::hideEvent(QHideEvent *event)
{
    // Stopping here keeps a hidden dialog from closing itself on a later tick.
    tmContagem->stop();
    QDialog::hideEvent(event);
}

void TFormExibeMensagem::mousePressEvent(QMouseEvent *event)
{
    parar();
    QDialog::mousePressEvent(event);
}

bool TFormExibeMensagem::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == lMensagem && event->type() == QEvent::MouseButtonPress) ||
        (watched == btOK && event->type() == QEvent::KeyPress))
        parar();
    return QDialog::eventFilter(watched, event);
}

} // namespace corvane::pos
