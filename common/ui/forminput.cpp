/*
 * Shows a frameless dialog that asks for one line of text and checks it against the action named
 * in Acao before closing. Enter, caught on the line edit by the event filter or on the dialog
 * itself, calls confirm(), which runs checkInput on the text. If the text is accepted, Selecionou
 * is set and the dialog accepts. If it is refused, the message is shown and the text is selected
 * for retyping. Esc goes to reject(), which closes only after the user confirms. Titulo is read
 * each time the dialog is shown.
 */
#include "common/ui/forminput.h"

#include "common/ui/keys.h"
#include "common/prompt/prompter.h"
#include "common/ui/screen.h"
#include "common/util/format.h"
#include "common/util/funcao.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QColor kFrameColor(31, 59, 90);
const QColor kBodyColor(236, 240, 245);
// Longest weight or quantity accepted, blanks around it not counted.
constexpr int kWeightOrQuantityMaxLength = 6;


} // namespace

InputCheck checkInput(const QString &action, const QString &text)
{
    if (action == QLatin1String("CPF")) {
        // An empty entry checks as empty and so equals itself: the customer gave no number.
        if (ValidarCNPJCPF(text, false) == text)
            return {InputCheck::Accept, {}};
        return {InputCheck::Refuse, QStringLiteral("CNPJ/CPF inválido.")};
    }
    // These actions accept any text, empty included.
    if (action == QLatin1String("VENDEDOR") || action == QLatin1String("CANCELAR_ITEM") || action == QLatin1String("CONFIG"))
        return {InputCheck::Accept, {}};
    if (action == QLatin1String("PESO_QTDE")) {
        const auto value = lerValor(text, 4);
        // The text must parse with four decimals, be above zero and be at most six characters once
        // trimmed, so a seven-character entry is refused even when its value is positive.
        if (value && *value > Currency() && text.trimmed().size() <= kWeightOrQuantityMaxLength)
            return {InputCheck::Accept, {}};
        return {InputCheck::Refuse, QStringLiteral("Digite o valor corretamente.")};
    }
    // Any other action gets a default-constructed check, which confirm() handles through its
    // switch.
    return {};
}

TFormInput::TFormInput(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFixedSize(636, 157);
    // The window's colour shows around the contents as its frame.
    setAutoFillBackground(true);
    QPalette framePalette = palette();
    framePalette.setColor(QPalette::Window, kFrameColor);
    setPalette(framePalette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);

    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFixedHeight(52);
    QFont titleFont = Panel1->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    Panel1->setFont(titleFont);
    QPalette titlePalette = Panel1->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    Panel1->setPalette(titlePalette);
    layout->addWidget(Panel1);

    auto *body = new QWidget(this);
    body->setAutoFillBackground(true);
    QPalette bodyPalette = body->palette();
    bodyPalette.setColor(QPalette::Window, kBodyColor);
    body->setPalette(bodyPalette);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(body);

    EditInput = new QLineEdit(body);
    EditInput->setObjectName(QStringLiteral("EditInput"));
    EditInput->setFixedHeight(54);
    QFont editFont = EditInput->font();
    editFont.setPointSize(22);
    editFont.setBold(true);
    EditInput->setFont(editFont);
    EditInput->installEventFilter(this);
    bodyLayout->addWidget(EditInput, 0, Qt::AlignVCenter);

    // Typing goes straight to the entry field without a click.
    EditInput->setFocus();
}

void TFormInput::showEvent(QShowEvent *event)
{
    // Titulo is set after construction, so the title is applied here rather than in the
    // constructor.
    Panel1->setText(Titulo);
    setWindowTitle(Titulo);
    centerOnScreen(this);
    QDialog::showEvent(event);
}

void TFormInput::confirm()
{
    const InputCheck check = checkInput(Acao, EditInput->text());
    switch (check.outcome) {
    case InputCheck::Accept:
        Selecionou = true;
        accept();
        break;
    case InputCheck::Refuse:
        // The dialog stays open, and the selected text is replaced by the next keystroke.
        Mensagem(check.message, Informacao);
        EditInput->setFocus();
        EditInput->selectAll();
        break;
    case InputCheck::Ignore:
        break;
    }
}

void TFormInput::reject()
{
    // Answering anything but yes keeps the dialog open with the entry unchanged.
    if (Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), Confirmacao) != mrYes)
        return;
    Selecionou = false;
    QDialog::reject();
}

bool TFormInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditInput && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEnter(key)) {
            confirm();
            // Returning true ends delivery of the key, so keyPressEvent does not confirm a second
            // time.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormInput::keyPressEvent(QKeyEvent *event)
{
    if (isEnter(event))
        confirm();
    else
        QDialog::keyPressEvent(event);   // Esc reaches reject()
}

} // namespace corvane
