/*
 * Builds the operator or supervisor login dialog, a frameless window with a fixed size, and passes
 * the typed user and password to the caller's check. A successful Logar sets logado_ before
 * accept(), so the caller can read logado() once exec() returns. Key presses on the four focusable
 * widgets are caught by eventFilter, and presses that reach the dialog itself arrive in
 * keyPressEvent; both go to handleKey. Esc, "Cancelar" and the close box all end in reject(),
 * which asks the cashier to confirm before closing.
 */
#include "pos/sale/formacesso.h"

#include "common/ui/keys.h"
#include "common/ui/screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

// Colour of the title band, used by both kinds of dialog.
const QColor kHeadingColor(31, 59, 90);
const QColor kFiscalBackground(230, 230, 204);   // light beige of the supervisor dialog


// Takes the font by value and returns the changed copy, so the widget's font only changes when the
// caller passes the result to setFont.
QFont sized(QFont font, int pointSize, bool bold = false)
{
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// Disabled, so the shop and terminal texts can be read but not edited, and they never take focus
// or join the tab chain.
QLineEdit *fixedField(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setEnabled(false);
    edit->setFont(sized(edit->font(), 11));
    return edit;
}

// Shared look of the user and password fields: larger text and a minimum height.
QLineEdit *inputField(QWidget *parent, const QString &objectName)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setFont(sized(edit->font(), 14));
    edit->setMinimumHeight(38);
    return edit;
}

QPushButton *button(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);   // Enter is handled by the form, not by QDialog's default button
    b->setFont(sized(b->font(), 12, true));
    b->setMinimumHeight(42);
    return b;
}

} // namespace

// The kind picks the title text, the heading text and the background colour; every other widget is
// the same for both kinds.
TFormAcessoBase::TFormAcessoBase(AccessKind kind, LoginCheck logar, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), kind_(kind), logar_(std::move(logar))
{
    const bool fiscal = kind == AccessKind::Fiscal;
    setWindowTitle(fiscal ? QStringLiteral("Acesso Fiscal") : QStringLiteral("Acesso"));
    setFixedSize(378, 427);
    // Without auto-fill the Window colour set in the palette below would not be painted behind the
    // dialog.
    setAutoFillBackground(true);
    QPalette background = palette();
    // The operator dialog uses the palette's Button colour as its background, and the supervisor
    // dialog uses the beige.
    background.setColor(QPalette::Window, fiscal ? kFiscalBackground : palette().color(QPalette::Button));
    setPalette(background);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(0);

    PanelTitulo = new QLabel(fiscal ? QStringLiteral("FISCAL") : QStringLiteral("OPERADOR"), this);
    PanelTitulo->setObjectName(QStringLiteral("PanelTitulo"));
    PanelTitulo->setAlignment(Qt::AlignCenter);
    PanelTitulo->setFixedHeight(64);
    // The label needs auto-fill too, or its dark Window colour would not show behind the white
    // heading text.
    PanelTitulo->setAutoFillBackground(true);
    PanelTitulo->setFont(sized(PanelTitulo->font(), 20, true));
    QPalette heading = PanelTitulo->palette();
    heading.setColor(QPalette::Window, kHeadingColor);
    heading.setColor(QPalette::WindowText, Qt::white);
    PanelTitulo->setPalette(heading);
    layout->addWidget(PanelTitulo);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(32, 20, 32, 0);
    body->setSpacing(4);
    layout->addLayout(body);

    auto *fixed = new QGridLayout;
    fixed->setHorizontalSpacing(12);
    fixed->setVerticalSpacing(8);
    EditLoja = fixedField(this, QStringLiteral("EditLoja"), QStringLiteral("Loja 1"));
    EditTerminal = fixedField(this, QStringLiteral("EditTerminal"), QStringLiteral("CAIXA 1"));
    auto *labelLoja = new QLabel(QStringLiteral("Loja:"), this);
    auto *labelTerminal = new QLabel(QStringLiteral("Terminal:"), this);
    labelLoja->setFont(sized(labelLoja->font(), 11));
    labelTerminal->setFont(sized(labelTerminal->font(), 11));
    fixed->addWidget(labelLoja, 0, 0);
    fixed->addWidget(EditLoja, 0, 1);
    fixed->addWidget(labelTerminal, 1, 0);
    fixed->addWidget(EditTerminal, 1, 1);
    body->addLayout(fixed);
    body->addSpacing(18);

    auto *labelUsuario = new QLabel(QStringLiteral("Usuário"), this);
    labelUsuario->setFont(sized(labelUsuario->font(), 12, true));
    EditUsuario = inputField(this, QStringLiteral("EditUsuario"));
    body->addWidget(labelUsuario);
    body->addWidget(EditUsuario);
    body->addSpacing(12);

    auto *labelSenha = new QLabel(QStringLiteral("Senha"), this);
    labelSenha->setFont(sized(labelSenha->font(), 12, true));
    EditSenha = inputField(this, QStringLiteral("EditSenha"));
    EditSenha->setEchoMode(QLineEdit::Password);
    EditSenha->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));   // '*'
    body->addWidget(labelSenha);
    body->addWidget(EditSenha);
    body->addStretch();

    bbOk = button(this, QStringLiteral("bbOk"), QStringLiteral("Ok"));
    bbCancelar = button(this, QStringLiteral("bbCancelar"), QStringLiteral("Cancelar"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancelar);
    body->addLayout(buttons);

    // Enter in a text field calls focusNextChild, so this order is also the Enter order: user,
    // password, Ok.
    setTabOrder(EditUsuario, EditSenha);
    setTabOrder(EditSenha, bbOk);
    setTabOrder(bbOk, bbCancelar);
    // The filter lets handleKey see Enter and Esc before the line edits and buttons handle them.
    for (QWidget *w : {static_cast<QWidget *>(EditUsuario), static_cast<QWidget *>(EditSenha),
                       static_cast<QWidget *>(bbOk), static_cast<QWidget *>(bbCancelar)})
        w->installEventFilter(this);

    connect(bbOk, &QPushButton::clicked, this, &TFormAcessoBase::Logar);
    connect(bbCancelar, &QPushButton::clicked, this, &TFormAcessoBase::reject);

    EditUsuario->setFocus();
}

void TFormAcessoBase::Logar()
{
    const QString usuario = EditUsuario->text();
    const QString senha = EditSenha->text();
    // An empty logar_ counts as a failed login. logado_ is set before accept() so it is already
    // true when exec() returns.
    if (logar_ && logar_(usuario, senha)) {
        logado_ = true;
        accept();
        return;
    }
    // A missing password is corrected in its own field; anything else from the user name.
    QLineEdit *field = !usuario.isEmpty() && senha.isEmpty() ? EditSenha : EditUsuario;
    // With user "ana" and an empty password the cursor goes to EditSenha; an empty user, or both
    // fields filled but rejected, sends it to EditUsuario. selectAll makes the next keystrokes
    // replace the old text.
    field->setFocus();
    field->selectAll();
}

void TFormAcessoBase::reject()
{
    // Only a No answer keeps the dialog open; any other result closes it as rejected.
    if (Mensagem(QStringLiteral("Tem certeza que deseja desitir da operação?"), Confirmacao) == mrNo)
        return;
    QDialog::reject();
}

// Returns true when the key was consumed. Esc is always consumed, Enter only when it is recognised
// by isEnter, and every other key is left to normal handling.
bool TFormAcessoBase::handleKey(QWidget *target, QKeyEvent *key)
{
    if (key->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (!isEnter(key))
        return false;
    // Enter on a button clicks it, so Enter on Ok runs Logar. The cast is sound because the target
    // was just compared with both buttons.
    if (target == bbOk || target == bbCancelar)
        static_cast<QPushButton *>(target)->click();
    else
        focusNextChild();
    return true;
}

bool TFormAcessoBase::eventFilter(QObject *watched, QEvent *event)
{
    // isWidgetType is checked first so the cast to QWidget is valid.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        handleKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFormAcessoBase::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the dialog itself use the focused child as the target; keys that are not
    // consumed go to QDialog's own handling.
    if (!handleKey(focusWidget(), event))
        QDialog::keyPressEvent(event);
}

void TFormAcessoBase::showEvent(QShowEvent *event)
{
    // Centres the dialog again on every show, before the base class shows it.
    centerOnScreen(this);
    QDialog::showEvent(event);
}

} // namespace corvane::pos
