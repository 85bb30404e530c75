/*
 * Shows a price lookup dialog. The cashier types a code, a barcode or "Qtde X código" into
 * EditMens, and Enter passes that text to logic_.MeuENTER. The result is a TelaConsulta that
 * mostrar applies field by field, leaving any absent field untouched. The scale reader is handed
 * to the logic, and antesDePesar clears the quantity and subtotal, and repaints them, before a
 * weighed product is read. Enter and Esc are caught both on EditMens and on the dialog, and every
 * other key is left to normal handling.
 */
#include "pos/sale/formconsultapreco.h"

#include "common/ui/keys.h"
#include "common/ui/screen.h"
#include "common/prompt/errorbox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

// The sale screen's colours and sizes.
constexpr auto kStyle = R"(
QDialog { background: #fffbf0; }
QLabel#PanelTitulo { background: #492e73; color: white; font-size: 24px; font-weight: bold; padding: 10px; }
QLabel#MemoPainel { background: white; color: #492e73; font-family: Arial, 'Liberation Sans', sans-serif;
                    font-size: 48px; font-weight: bold; border-bottom: 3px solid #6a4f96; padding: 6px; }
QLabel[legenda="true"] { color: #5a5a5a; font-size: 15px; }
QLineEdit[valor="true"] { background: white; border: 1px solid #c9c0d8; border-radius: 4px; font-size: 26px;
                          font-weight: bold; padding: 4px 8px; color: #222; }
QLineEdit#EditMens { background: white; border: 2px solid #492e73; border-radius: 6px; font-size: 32px;
                     font-weight: bold; padding: 6px 10px; color: #111; }
QLabel#LabelDica { color: #5a5a5a; font-size: 14px; }
)";

// Read-only and never focused, so focus stays on EditMens. The "valor" property selects the
// QLineEdit[valor="true"] style rule.
QLineEdit *valor(const char *nome, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(nome));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setProperty("valor", true);
    return e;
}

// True when neither Ctrl nor Alt is held; Shift does not count.
bool semCtrlAlt(const QKeyEvent *event) { return !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)); }

} // namespace

TFormConsultaPreco::TFormConsultaPreco(db::Connection &conn, std::function<double()> lerBalanca, QWidget *parent)
    : QDialog(parent), logic_(conn, std::move(lerBalanca))
{
    setObjectName(QStringLiteral("FormConsultaPreco"));
    setWindowTitle(QStringLiteral("Consulta Preço"));
    setStyleSheet(QString::fromUtf8(kStyle));
    resize(900, 470);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *titulo = new QLabel(QStringLiteral("CONSULTA DE PREÇO"), this);
    titulo->setObjectName(QStringLiteral("PanelTitulo"));
    titulo->setAlignment(Qt::AlignCenter);
    layout->addWidget(titulo);

    MemoPainel = new QLabel(this);
    MemoPainel->setObjectName(QStringLiteral("MemoPainel"));
    MemoPainel->setAlignment(Qt::AlignCenter);
    MemoPainel->setWordWrap(true);
    MemoPainel->setMinimumHeight(150);
    layout->addWidget(MemoPainel, 1);

    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(20, 14, 20, 16);
    corpo->setSpacing(10);
    auto *valores = new QGridLayout;
    valores->setHorizontalSpacing(14);
    EditQtde = valor("EditQtde", this);
    EditVlUnit = valor("EditVlUnit", this);
    EditSubTotal = valor("EditSubTotal", this);
    // Each label goes in row 0 and its value in row 1 of the same column. fromUtf8 is used because
    // the labels contain non-ASCII characters.
    const std::pair<const char *, QLineEdit *> campos[] = {
        {"Qtde", EditQtde}, {"Unitário (R$)", EditVlUnit}, {"Subtotal", EditSubTotal}};
    int c = 0;
    for (const auto &[rotulo, edit] : campos) {
        auto *l = new QLabel(QString::fromUtf8(rotulo), this);
        l->setProperty("legenda", true);
        l->setBuddy(edit);
        valores->addWidget(l, 0, c);
        valores->addWidget(edit, 1, c);
        ++c;
    }
    corpo->addLayout(valores);

    EditMens = new QLineEdit(this);
    EditMens->setObjectName(QStringLiteral("EditMens"));
    EditMens->setMinimumHeight(64);
    EditMens->setPlaceholderText(QStringLiteral("Código, código de barras ou Qtde X código"));
    // The filter keeps Enter and Esc from reaching QLineEdit and QDialog's default handling, so
    // only tecla acts on them.
    EditMens->installEventFilter(this);
    corpo->addWidget(EditMens);
    auto *dica = new QLabel(QStringLiteral("Enter - Consultar     Esc - Sair"), this);
    dica->setObjectName(QStringLiteral("LabelDica"));
    corpo->addWidget(dica);
    layout->addLayout(corpo);

    // A weighed product: the old figures go before the scale is read.
    logic_.antesDePesar = [this] {
        EditQtde->clear();
        EditSubTotal->clear();
        // Repaints the cleared fields while the scale is read, without letting keystrokes through
        // during the read.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    EditMens->setFocus();
}

void TFormConsultaPreco::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centerOnScreen(this);
    EditMens->setFocus();
}

void TFormConsultaPreco::MeuENTER()
{
    // The text is read at the time of the key press, and the returned screen is applied only
    // inside the guarded call.
    guarded([this] { mostrar(logic_.MeuENTER(EditMens->text())); });
}

void TFormConsultaPreco::mostrar(const TelaConsulta &tela)
{
    // An absent optional leaves its field as it is. A result with only mens set changes EditMens
    // alone. The texts are set before the focus and selection steps, so selectAll covers the new
    // text.
    const std::pair<const std::optional<QString> &, QLineEdit *> campos[] = {
        {tela.mens, EditMens}, {tela.qtde, EditQtde}, {tela.vlUnit, EditVlUnit}, {tela.subTotal, EditSubTotal}};
    for (const auto &[texto, edit] : campos) {
        if (texto)
            edit->setText(*texto);
    }
    if (tela.painel)
        MemoPainel->setText(*tela.painel);
    if (tela.focarMens)
        EditMens->setFocus();
    if (tela.selecionarMens)
        EditMens->selectAll();
}

bool TFormConsultaPreco::tecla(const QKeyEvent *event)
{
    const bool enter = isEnter(event);
    if (!enter && event->key() != Qt::Key_Escape)
        return false;
    // With Ctrl or Alt held, Enter and Esc are still consumed but do nothing. Ctrl+Enter, for
    // example, neither looks up the code nor closes the dialog.
    if (semCtrlAlt(event)) {
        if (enter)
            MeuENTER();
        else
            reject();
    }
    return true;
}

bool TFormConsultaPreco::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on EditMens are filtered; the others go to the base class.
    if (watched == EditMens && event->type() == QEvent::KeyPress && tecla(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFormConsultaPreco::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the dialog itself use the same Enter and Esc handling as EditMens, and the
    // rest go to QDialog.
    if (!tecla(event))
        QDialog::keyPressEvent(event);
}

} // namespace corvane::pos
