/*
 * Builds the message dialog in one pass. The constructor creates six hidden icons and four hidden
 * buttons, then shows those belonging to each message kind set in tipo. It lines the visible
 * buttons up to the right and gives focus to the button the last applied kind chose, or to the
 * memo if no kind chose one. Each button ends the dialog with its own modal result, Enter in the
 * memo clicks Sim or OK, and Esc answers mrCancel. Each time the dialog is shown it decides the
 * memo's scroll bar, centres itself and starts a one-second task-bar alert that stops when it is
 * hidden.
 */
#include "common/ui/formmens.h"

#include "common/ui/keys.h"
#include "common/ui/screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <iterator>

namespace corvane {

namespace {

// The client area is fixed, and the memo and the button row are laid out from these numbers.
constexpr int kClientWidth = 572;
constexpr int kClientHeight = 210;
// The four button slots of the bottom row.
constexpr int kButtonLefts[] = {54, 183, 312, 441};
constexpr int kButtonWidth = 114;
constexpr int kButtonTop = 162;
constexpr int kButtonHeight = 36;
// More lines than this and the memo scrolls.
constexpr int kMemoVisibleLines = 7;


// Turns "a\r\nb\rc" into "a\nb\nc", three lines. The pairs must go first: replacing lone '\r'
// first would turn "\r\n" into "\n\n", which adds a blank line.
QString normalizedLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

TFormMens::TFormMens(const QString &texto, TTipoMensagens tipo, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      flash_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(kClientWidth, kClientHeight);

    ImgExc = addIcon(QStringLiteral("ImgExc"), QStyle::SP_MessageBoxWarning);
    ImgGrav = addIcon(QStringLiteral("ImgGrav"), QStyle::SP_MessageBoxQuestion);
    ImgAdv = addIcon(QStringLiteral("ImgAdv"), QStyle::SP_MessageBoxWarning);
    ImgInfo = addIcon(QStringLiteral("ImgInfo"), QStyle::SP_MessageBoxInformation);
    ImgConf = addIcon(QStringLiteral("ImgConf"), QStyle::SP_MessageBoxQuestion);
    ImgResAEC = addIcon(QStringLiteral("ImgResAEC"), QStyle::SP_MessageBoxQuestion);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The memo width is 572 - 84 - 16 = 472, which leaves the icon column on the left. Its height
    // is 162 - 14 - 10 = 138, so it ends 10 pixels above the buttons.
    Memo1->setGeometry(84, 14, kClientWidth - 84 - 16, kButtonTop - 14 - 10);
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont memoFont(QStringLiteral("Arial"), 12);
    memoFont.setStyleHint(QFont::SansSerif);
    Memo1->setFont(memoFont);
    QPalette memoPalette = Memo1->palette();
    // The memo's base takes the dialog's window colour, so the text appears to sit on the dialog
    // itself.
    memoPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo1->setPalette(memoPalette);
    Memo1->setPlainText(normalizedLineBreaks(texto));
    // Lets eventFilter catch Enter before the read-only memo gets it.
    Memo1->installEventFilter(this);

    bbSim = addButton(QStringLiteral("bbSim"), QStringLiteral("&Sim"), mrYes);
    bbNao = addButton(QStringLiteral("bbNao"), QStringLiteral("&Não"), mrNo);
    bbCancel = addButton(QStringLiteral("bbCancel"), QStringLiteral("&Cancelar"), mrCancel);
    bbOk = addButton(QStringLiteral("bbOk"), QStringLiteral("&OK"), mrOk);
    bbSim->setDefault(true);

    // Applies each kind from tmExclusao to tmErro whose bit (1 << kind) is set in tipo. The
    // buttons and icons of combined kinds add up, while the window title and firstFocus_ come from
    // the last kind applied.
    for (int kind = tmExclusao; kind <= tmErro; ++kind) {
        if (tipo & (1u << kind))
            applyKind(static_cast<TTipoMensagem>(kind));
    }
    // This must run after applyKind, because it places only the buttons that applyKind made
    // visible.
    placeButtons();
    if (firstFocus_)
        firstFocus_->setFocus();
    else
        Memo1->setFocus();

    // Draws attention on the task bar while the dialog waits.
    flash_->setInterval(1000);
    // The timer is started in showEvent and stopped in hideEvent, so the alert repeats only while
    // the dialog is on screen.
    connect(flash_, &QTimer::timeout, this, [this] { QApplication::alert(this); });
}

// Every icon takes the same 48x48 spot and stays hidden until applyKind shows it.
QLabel *TFormMens::addIcon(const QString &objectName, int standardPixmap)
{
    auto *label = new QLabel(this);
    label->setObjectName(objectName);
    label->setGeometry(20, 24, 48, 48);
    label->setPixmap(style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardPixmap)).pixmap(48, 48));
    label->hide();
    return label;
}

QPushButton *TFormMens::addButton(const QString &objectName, const QString &text, int result)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setAutoDefault(true);   // Enter presses the focused button
    QFont buttonFont = button->font();
    buttonFont.setPointSize(11);
    buttonFont.setBold(true);
    button->setFont(buttonFont);
    button->hide();
    // The button closes the dialog through done(result), which ends exec() and makes result its
    // return value.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    return button;
}

void TFormMens::applyKind(TTipoMensagem kind)
{
    switch (kind) {
    case tmExclusao:
        setWindowTitle(QStringLiteral("Mensagem Confirma Exclusão"));
        ImgExc->show();
        bbSim->show();
        bbNao->show();
        firstFocus_ = bbNao;
        break;
    case tmGravacao:
        setWindowTitle(QStringLiteral("Mensagem Confirma Gravação"));
        ImgGrav->show();
        bbSim->show();
        bbNao->show();
        bbCancel->show();
        firstFocus_ = bbCancel;
        break;
    case tmAdvertencia:
        setWindowTitle(QStringLiteral("Mensagem de Advertência"));
        ImgAdv->show();
        bbOk->show();
        firstFocus_ = bbOk;
        break;
    case tmInformacao:
        setWindowTitle(QStringLiteral("Mensagem de Informação"));
        ImgInfo->show();
        bbOk->show();
        firstFocus_ = bbOk;
        break;
    case tmConfirmacao:
        setWindowTitle(QStringLiteral("Mensagem de Confirmação"));
        ImgConf->show();
        bbSim->show();
        bbNao->show();
        firstFocus_ = bbNao;
        break;
    case tmResAC:
        setWindowTitle(QStringLiteral("Atenção"));
        ImgResAEC->show();
        bbSim->setText(QStringLiteral("&Alterar"));
        bbSim->show();
        bbCancel->show();
        firstFocus_ = bbCancel;
        break;
    case tmResAEC:
        setWindowTitle(QStringLiteral("Atenção"));
        ImgResAEC->show();
        bbSim->setText(QStringLiteral("&Alterar"));
        bbNao->setText(QStringLiteral("&Excluir"));
        bbSim->show();
        bbNao->show();
        bbCancel->show();
        firstFocus_ = bbSim;
        break;
    case tmErro:
        break;   // caption "Mensagem", no icon, no button: only Esc leaves
    }
}

// Fills the slots from the right. With only Sim and OK visible, OK goes to 441 and Sim to 312, and
// slots 54 and 183 stay empty.
void TFormMens::placeButtons()
{
    QPushButton *const row[] = {bbSim, bbNao, bbCancel, bbOk};
    // The visible buttons keep their order and take the rightmost slots.
    auto slot = std::end(kButtonLefts);
    for (auto button = std::rbegin(row); button != std::rend(row); ++button) {
        if (!(*button)->isHidden())
            (*button)->setGeometry(*--slot, kButtonTop, kButtonWidth, kButtonHeight);
    }
}

// Lays out each paragraph with the memo's font at the memo's text width and counts the lines that
// result. The width is the widget width minus frame, document margins and cursor.
int TFormMens::memoLineCount() const
{
    const QTextDocument *document = Memo1->document();
    const qreal width = Memo1->width() - 2 * Memo1->frameWidth() - 2 * document->documentMargin() -
                        Memo1->cursorWidth();
    QTextOption option;
    option.setWrapMode(Memo1->wordWrapMode());
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), Memo1->font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Giving each line the width makes long paragraphs wrap as the memo wraps them.
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

void TFormMens::reject()
{
    // This answers mrCancel even when bbCancel is hidden, so Esc on an OK-only message returns
    // mrCancel and not mrOk.
    done(mrCancel);
}

bool TFormMens::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the memo clicks Sim if it is visible, otherwise OK. With neither visible, as with
    // tmErro alone, the key is still eaten and nothing happens.
    if (watched == Memo1 && event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(event))) {
        if (!bbSim->isHidden())
            bbSim->click();
        else if (!bbOk->isHidden())
            bbOk->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormMens::showEvent(QShowEvent *event)
{
    // The text never changes after construction, so the scroll bar only needs deciding at show
    // time. It appears from eight wrapped lines up.
    Memo1->setVerticalScrollBarPolicy(memoLineCount() > kMemoVisibleLines ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAlwaysOff);
    centerOnScreen(this);
    flash_->start();
    QDialog::showEvent(event);
}

void TFormMens::hideEvent(QHideEvent *event)
{
    flash_->stop();
    QDialog::hideEvent(event);
}

int showMessageDialog(QWidget *parent, const QString &texto, TTipoMensagens tipo)
{
    // The dialog lives on the stack and is gone when exec() returns its modal result.
    TFormMens dialog(texto, tipo, parent);
    return dialog.exec();
}

} // namespace corvane
