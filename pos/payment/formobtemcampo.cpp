/*
 * Builds the data-entry window around an ObtemCampo, which decides every text the box holds. The
 * constructor lays out the title, the answer box and three buttons from the field's settings. Keys
 * typed in the box are screened in eventFilter before the box sees them. Each change of the box
 * goes through alterado, which writes ObtemCampo's redrawn text back. OK goes through confirmar,
 * which either shows ObtemCampo's refusal and keeps the window open or ends it with mrOk.
 */
#include "pos/payment/formobtemcampo.h"

#include "common/prompt/prompter.h"
#include "common/ui/keys.h"
#include "common/ui/screen.h"
#include "pos/payment/tefjanelas.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

constexpr int kLargura = 520;
constexpr int kAltura = 170;   // a title of one line

// Returns a copy of base with the pixel size and weight changed, so the dialog's own font is left
// as it is.
QFont fonte(const QFont &base, int pixels, bool negrito)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

} // namespace

TFormObtemCampo::TFormObtemCampo(const CampoTef &campo, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(campo)
{
    setWindowTitle(QStringLiteral("Entre com a Informação"));

    lTitulo = new QLabel(linhasDoCliente(logic_.titulo()), this);
    lTitulo->setObjectName(QStringLiteral("lTitulo"));
    lTitulo->setFont(fonte(font(), 19, true));
    lTitulo->setWordWrap(true);

    edtResposta = new QLineEdit(this);
    edtResposta->setObjectName(QStringLiteral("edtResposta"));
    edtResposta->setFont(fonte(font(), 24, true));
    edtResposta->setMinimumHeight(42);
    // Amounts are drawn again from their cents on every change, so they grow from the right.
    if (logic_.valor())
        edtResposta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (logic_.ocultar()) {
        edtResposta->setEchoMode(QLineEdit::Password);
        edtResposta->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    edtResposta->setReadOnly(logic_.somenteLeitura());
    edtResposta->setText(logic_.texto());
    edtResposta->setCursorPosition(int(edtResposta->text().size()));
    // eventFilter screens each key pressed in the box: Enter, refused characters and characters
    // that must be upper-cased.
    edtResposta->installEventFilter(this);
    // Connected after the first setText, so the initial text, already drawn by ObtemCampo, does
    // not go through alterado a second time.
    connect(edtResposta, &QLineEdit::textChanged, this, &TFormObtemCampo::alterado);

    btOK = new QPushButton(QStringLiteral("&OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btCancelar->setObjectName(QStringLiteral("btCancelar"));
    btVoltar = new QPushButton(QStringLiteral("Voltar"), this);
    btVoltar->setObjectName(QStringLiteral("btVoltar"));
    for (QPushButton *b : {btOK, btCancelar, btVoltar}) {
        b->setFont(fonte(font(), 15, true));
        b->setMinimumSize(110, 36);
    }
    // Enter pressed in the box never reaches this default button: eventFilter takes it and checks
    // enterAceito first.
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &TFormObtemCampo::confirmar);
    connect(btCancelar, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(btVoltar, &QPushButton::clicked, this, [this] { done(mrRetry); });

    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btOK);
    botoes->addWidget(btCancelar);
    botoes->addWidget(btVoltar);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(lTitulo);
    layout->addWidget(edtResposta);
    layout->addStretch();
    layout->addLayout(botoes);

    // One more text line for every line break of the title.
    setFixedSize(kLargura, kAltura + linhasExtras(logic_.titulo()) * lTitulo->fontMetrics().height());
    edtResposta->setFocus();
}

void TFormObtemCampo::showEvent(QShowEvent *event)
{
    // The window is centred each time it is shown, before the base class shows it.
    centerOnScreen(this);
    QDialog::showEvent(event);
}

void TFormObtemCampo::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Showing a dialog focuses the box as Tab would, selecting its text: the caret goes to the
    // end instead, so that typing goes on from the initial answer.
    if (visible)
        edtResposta->setCursorPosition(int(edtResposta->text().size()));
}

void TFormObtemCampo::alterado(const QString &texto)
{
    // The setText below emits textChanged again. This guard makes that nested call return at once,
    // so ObtemCampo is not asked a second time with its own output.
    if (redesenhando_)
        return;
    const QString mostrado = logic_.alterar(texto);
    if (mostrado != texto) {
        QScopedValueRollback guarda(redesenhando_, true);
        edtResposta->setText(mostrado);
    }
    // Amounts and masks fill from the end, so the caret is kept there even when the text needed no
    // redraw.
    if (logic_.valor() || logic_.mascarado())
        edtResposta->setCursorPosition(int(mostrado.size()));
}

void TFormObtemCampo::confirmar()
{
    if (const auto recusa = logic_.recusaOk()) {
        Mensagem(*recusa, Informacao);
        // After the message closes, focus goes back to the box so the answer can be corrected.
        edtResposta->setFocus();
        return;
    }
    done(mrOk);
}

void TFormObtemCampo::reject()
{
    // Esc and the close box end here with mrCancel, the same result as Cancelar.
    done(mrCancel);
}

bool TFormObtemCampo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != edtResposta || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (isEnter(key)) {
        if (logic_.enterAceito())
            confirmar();
        // Enter is swallowed even when the answer is still too short, so nothing happens until the
        // minimum length is reached.
        return true;
    }
    // Backspace, Esc, the caret's keys and the shortcuts (their text is a control character)
    // go their own way; a typed character only when the field takes it.
    const QString texto = key->text();
    if (edtResposta->isReadOnly() || texto.size() != 1 || !texto[0].isPrint())
        return QDialog::eventFilter(watched, event);
    // When tecla returns nullopt the key is eaten. When it returns the same character, the box
    // inserts it itself. When it returns another character, that character is inserted here and
    // the original key is eaten. For example, 'a' in a letters field becomes 'A'.
    const std::optional<QChar> posto = logic_.tecla(texto[0]);
    if (posto && *posto != texto[0])
        edtResposta->insert(QString(*posto));
    return !posto || *posto != texto[0];
}

} // namespace corvane::pos
