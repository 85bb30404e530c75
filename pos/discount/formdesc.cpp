/*
 * Dialogs for the two discounts that mirror their texts to and from DescItem and DescTotal, which
 * make every decision. TFormDescBase builds the title band and an empty field grid, and each
 * derived constructor adds its fields and then calls concluir, which adds the F5/F6 buttons and
 * installs the key filter on every child. Keys go through tecla: F5 and F6 call aplicar, Enter
 * moves to the next field, and Esc calls reject, which closes only when desistir confirms. In the
 * item dialog, focus entering and leaving the item field drives EditItemEnter and EditItemExit,
 * and the exit runs only after the focus change has finished.
 */
#include "pos/discount/formdesc.h"

#include "common/ui/screen.h"
#include "common/prompt/errorbox.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

QLineEdit *campo(QWidget *parent, const QString &objectName, bool somenteLeitura)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    if (somenteLeitura) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);   // Enter goes from the item straight to the discount
        // The property feeds the style sheet's somenteLeitura selector, which paints these fields
        // silver.
        edit->setProperty("somenteLeitura", true);
    }
    return edit;
}

QPushButton *botao(QWidget *parent, const QString &objectName, const QString &texto)
{
    auto *b = new QPushButton(texto, parent);
    b->setObjectName(objectName);
    // With autoDefault off no button becomes the dialog's default, so Enter is left to tecla.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);   // the keys F5 and F6 are the way; the mouse works too
    b->setMinimumHeight(40);
    return b;
}

// Focus that moves because another window (a message, a login) comes up is not the cashier
// leaving a field.
bool trocaDeJanela(const QEvent *event)
{
    const auto reason = static_cast<const QFocusEvent *>(event)->reason();
    // Any other reason, such as the cashier tabbing or clicking away, counts as leaving the field.
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

// The constructor builds only the title and the empty field grid; the buttons come from concluir.
TFormDescBase::TFormDescBase(const QString &caption, const QString &titulo, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setStyleSheet(QStringLiteral("QDialog { background: #fffbf0; }"
                                 "QLabel { font-size: 13px; color: #3a2a55; }"
                                 "QLineEdit { font-size: 18px; padding: 4px; }"
                                 "QLineEdit#EditDesconto { font-weight: bold; }"
                                 "QLineEdit[somenteLeitura=\"true\"] { background: silver; color: #202020; }"
                                 "QLabel#PanelTitulo { background: #492e73; color: white; font-size: 22px;"
                                 " font-weight: bold; padding: 10px; }"
                                 "QPushButton { font-size: 14px; font-weight: bold; padding: 4px 14px; }"));
    // Zero side and top margins let the title band span the whole width; the bottom margin of 14
    // leaves room under the buttons.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 14);
    PanelTitulo = new QLabel(titulo, this);
    PanelTitulo->setObjectName(QStringLiteral("PanelTitulo"));
    PanelTitulo->setAlignment(Qt::AlignCenter);
    root->addWidget(PanelTitulo);

    campos_ = new QGridLayout;
    campos_->setContentsMargins(18, 12, 18, 0);
    campos_->setHorizontalSpacing(10);
    campos_->setVerticalSpacing(4);
    root->addLayout(campos_);
}

// Called at the end of each derived constructor: the event filter goes only on children that exist
// by then, and the buttons must come after the fields in the layout.
void TFormDescBase::concluir()
{
    bbValor = botao(this, QStringLiteral("bbValor"), QStringLiteral("F5 - Desconto em Valor"));
    bbPercentual = botao(this, QStringLiteral("bbPercentual"), QStringLiteral("F6 - Desconto em Percentual"));
    connect(bbValor, &QPushButton::clicked, this, [this] { aplicar(u'V'); });
    connect(bbPercentual, &QPushButton::clicked, this, [this] { aplicar(u'P'); });
    auto *botoes = new QHBoxLayout;
    botoes->setContentsMargins(18, 14, 18, 0);
    botoes->setSpacing(12);
    botoes->addWidget(bbValor);
    botoes->addWidget(bbPercentual);
    // layout() is the QVBoxLayout the base constructor made on this dialog.
    static_cast<QVBoxLayout *>(layout())->addLayout(botoes);

    // Every child gets the filter so F5, F6, Enter and Esc reach tecla even from a line edit that
    // would otherwise handle them itself.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    setMinimumWidth(520);
    adjustSize();
    centerOnScreen(this);
}

bool TFormDescBase::tecla(QKeyEvent *key)
{
    // Combinations with Ctrl or Alt are left to the control, so shortcuts such as copy and paste
    // keep working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    switch (key->key()) {
    case Qt::Key_F5:
        aplicar(u'V');
        return true;
    case Qt::Key_F6:
        aplicar(u'P');
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves to the next focusable control; read-only fields and buttons take no focus,
        // so in the item dialog it goes from the item to the discount.
        focusNextChild();
        return true;
    case Qt::Key_Escape:
        // Esc goes through the overridden reject, which asks before closing.
        reject();
        return true;
    default:
        return false;
    }
}

bool TFormDescBase::eventFilter(QObject *watched, QEvent *event)
{
    // A consumed key stops here; anything else goes on to the watched control.
    if (event->type() == QEvent::KeyPress && tecla(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFormDescBase::keyPressEvent(QKeyEvent *event)
{
    // Covers keys that reach the dialog itself rather than a filtered child.
    if (!tecla(event))
        QDialog::keyPressEvent(event);
}

void TFormDescBase::reject()
{
    // Any reject, by Esc or otherwise, closes the dialog only when desistir confirms.
    if (desistir())
        QDialog::reject();
}

TFormDescItem::TFormDescItem(DescItem &logic, QWidget *parent)
    : TFormDescBase(QStringLiteral("Desconto Item"), QStringLiteral("DESCONTO ITEM"), parent), logic_(logic)
{
    setObjectName(QStringLiteral("FormDescItem"));
    EditItem = campo(this, QStringLiteral("EditItem"), false);
    // At most six digits can be typed, so item() never sees letters; an empty field stays allowed.
    EditItem->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), EditItem));
    EditProduto = campo(this, QStringLiteral("EditProduto"), true);
    EditQtde = campo(this, QStringLiteral("EditQtde"), true);
    EditVlUnit = campo(this, QStringLiteral("EditVlUnit"), true);
    EditVlTotal = campo(this, QStringLiteral("EditVlTotal"), true);
    EditDesconto = campo(this, QStringLiteral("EditDesconto"), false);
    for (QLineEdit *e : {EditQtde, EditVlUnit, EditVlTotal, EditDesconto})
        e->setAlignment(Qt::AlignRight);

    // Labels sit on even rows with their fields on the row below; the item is in column 0, the
    // product spans columns 1 to 3 and the discount spans columns 0 and 1.
    auto *g = campos();
    const auto rotulo = [this](const char *texto) { return new QLabel(QString::fromUtf8(texto), this); };
    g->addWidget(rotulo("Item"), 0, 0);
    g->addWidget(rotulo("Produto"), 0, 1, 1, 3);
    g->addWidget(EditItem, 1, 0);
    g->addWidget(EditProduto, 1, 1, 1, 3);
    g->addWidget(rotulo("Qtde"), 2, 1);
    g->addWidget(rotulo("Vl.Unit"), 2, 2);
    g->addWidget(rotulo("Vl.Total"), 2, 3);
    g->addWidget(EditQtde, 3, 1);
    g->addWidget(EditVlUnit, 3, 2);
    g->addWidget(EditVlTotal, 3, 3);
    g->addWidget(rotulo("Desconto"), 4, 0);
    g->addWidget(EditDesconto, 5, 0, 1, 2);
    g->setColumnMinimumWidth(0, 110);
    g->setRowMinimumHeight(4, 28);
    // Tab goes from the item straight to the discount.
    setTabOrder(EditItem, EditDesconto);
    // Called last, once every field exists, so each one gets the key filter.
    concluir();
}

void TFormDescItem::paraLogica()
{
    // Only the two editable texts go to the logic; the others are the logic's output.
    logic_.EditItem = EditItem->text();
    logic_.EditDesconto = EditDesconto->text();
}

void TFormDescItem::daLogica()
{
    // All six texts come back, since the lookup may fill or clear any of them.
    EditItem->setText(logic_.EditItem);
    EditProduto->setText(logic_.EditProduto);
    EditQtde->setText(logic_.EditQtde);
    EditVlUnit->setText(logic_.EditVlUnit);
    EditVlTotal->setText(logic_.EditVlTotal);
    EditDesconto->setText(logic_.EditDesconto);
}

void TFormDescItem::focar()
{
    // The logic decides where the cashier continues after an action; the field's text is selected
    // so typing replaces it.
    QLineEdit *e = logic_.foco == DescItem::Foco::Item ? EditItem : EditDesconto;
    e->setFocus();
    e->selectAll();
}

void TFormDescItem::showEvent(QShowEvent *event)
{
    TFormDescBase::showEvent(event);
    // FormShow runs before daLogica so the result flag is cleared before any text is shown.
    logic_.FormShow();
    daLogica();
    EditItem->setFocus();
}

bool TFormDescItem::sairDoItem()
{
    paraLogica();
    // A snapshot of every text before and after the lookup tells whether it changed anything.
    const auto textos = [this] {
        return QStringList{logic_.EditItem,   logic_.EditProduto,  logic_.EditQtde,
                           logic_.EditVlUnit, logic_.EditVlTotal, logic_.EditDesconto};
    };
    const QStringList antes = textos();
    logic_.EditItemExit();
    // Unchanged means EditItemExit skipped the lookup; the dialog, focus included, is then left
    // alone.
    if (textos() == antes)
        return false;
    daLogica();
    focar();
    return true;
}

bool TFormDescItem::eventFilter(QObject *watched, QEvent *event)
{
    // Only the item field's focus events matter here; focus moved by another window coming up is
    // ignored so a message box does not start a lookup.
    if (watched == EditItem && !trocaDeJanela(event)) {
        if (event->type() == QEvent::FocusIn) {
            // The current text must reach the logic before EditItemEnter remembers it.
            paraLogica();
            logic_.EditItemEnter();
        } else if (event->type() == QEvent::FocusOut) {
            // After the focus has settled: the lookup may bring up a message.
            QMetaObject::invokeMethod(this, [this] { guarded([this] { sairDoItem(); }); }, Qt::QueuedConnection);
        }
    }
    return TFormDescBase::eventFilter(watched, event);
}

void TFormDescItem::aplicar(QChar tipo)
{
    guarded([this, tipo] {
        // F5/F6 in the item field leave it first: a new number shows its line before anything applies.
        if (EditItem->hasFocus() && sairDoItem())
            return;
        // Reached when the item field has no focus or its lookup changed nothing.
        paraLogica();
        if (logic_.Aplicar(tipo)) {
            // accept closes the dialog with the result the logic has already set.
            accept();
            return;
        }
        // A refused attempt may have changed the texts and the focus target, so both are shown
        // again.
        daLogica();
        focar();
    });
}

bool TFormDescItem::desistir() { return logic_.Desistir(); }

// Only a discount field; the total comes from the caller through DescTotal.
TFormDescTotal::TFormDescTotal(DescTotal &logic, QWidget *parent)
    : TFormDescBase(QStringLiteral("Desconto Total"), QStringLiteral("DESCONTO TOTAL"), parent), logic_(logic)
{
    setObjectName(QStringLiteral("FormDescTotal"));
    EditDesconto = campo(this, QStringLiteral("EditDesconto"), false);
    EditDesconto->setAlignment(Qt::AlignRight);
    campos()->addWidget(new QLabel(QStringLiteral("Desconto"), this), 0, 0);
    campos()->addWidget(EditDesconto, 1, 0);
    concluir();
}

void TFormDescTotal::showEvent(QShowEvent *event)
{
    TFormDescBase::showEvent(event);
    logic_.FormShow();
    // The logic's text is shown selected so a new amount replaces it.
    EditDesconto->setText(logic_.EditDesconto);
    EditDesconto->setFocus();
    EditDesconto->selectAll();
}

void TFormDescTotal::aplicar(QChar tipo)
{
    guarded([this, tipo] {
        // The field text goes to the logic before each attempt; on failure only this field is
        // refocused, as nothing else is shown.
        logic_.EditDesconto = EditDesconto->text();
        if (logic_.Aplicar(tipo)) {
            accept();
            return;
        }
        EditDesconto->setFocus();
        EditDesconto->selectAll();
    });
}

bool TFormDescTotal::desistir() { return logic_.Desistir(); }

} // namespace corvane::pos
