/*
 * Builds the payment screen as a view over a Pagamento held by reference, plus TFormCob, the list
 * that picks a collection offer. mostrar copies the logic's four texts into the fields and selects
 * its current finalizer row. executar does the reverse: it writes back the typed amount and the
 * selected row, runs one logic action, then redraws and closes if the logic set fechar. Every key
 * reaches a single event filter, which maps Esc, Ctrl+F7, Ctrl+F4 and plain F1 to F12 to logic
 * calls. The first show runs FormShow and fills the grid once.
 */
#include "pos/payment/formpagamento.h"

#include "common/ui/keys.h"
#include "common/prompt/errorbox.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

constexpr auto kMaroon = "#800000";
constexpr auto kViolet = "#492e73";

// The "Titulo" object name makes the stylesheet's QLabel#Titulo rule apply to this label.
QLabel *titulo(const QString &text, QWidget *parent)
{
    auto *t = new QLabel(text, parent);
    t->setObjectName(QStringLiteral("Titulo"));
    t->setAlignment(Qt::AlignCenter);
    return t;
}

} // namespace

TFormPagamento::TFormPagamento(Pagamento &logic, QWidget *parent) : QDialog(parent), logic_(logic)
{
    setObjectName(QStringLiteral("FormPagamento"));
    setWindowTitle(QStringLiteral("Pagamento"));
    // The first arg fills %1 with maroon for the field text. The second fills %2 with violet for
    // the title bar and EditRestante's border.
    setStyleSheet(QStringLiteral(
                      "QDialog { background: #fffbf0; }"
                      "QLabel#Titulo { background: %2; color: white; font-size: 22px; font-weight: bold; padding: 10px; }"
                      "QLabel[legenda=\"true\"] { color: #5a5a5a; font-size: 15px; font-weight: bold; }"
                      "QLineEdit { color: %1; font-family: Arial, 'Liberation Sans', sans-serif; font-size: 32px;"
                      "  font-weight: bold; padding: 4px 8px; border: 1px solid #b8b0c8; border-radius: 4px; }"
                      "QLineEdit:read-only { background: #D2D2D2; }"
                      "QLineEdit#EditRestante { background: white; border: 2px solid %2; }"
                      "QTableWidget { font-size: 20px; background: white; }"
                      "QLabel#Ajuda { color: #6b5a80; font-size: 13px; }")
                      .arg(QLatin1String(kMaroon), QLatin1String(kViolet)));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 12);
    root->addWidget(titulo(QStringLiteral("PAGAMENTO"), this));

    auto *campos = new QGridLayout;
    campos->setContentsMargins(18, 12, 18, 0);
    campos->setHorizontalSpacing(14);
    // Each entry puts its caption over its box in its own grid column, from 0 to 3 in this order,
    // and stores the box through edit.
    const struct {
        const char *legenda, *nome;
        QLineEdit **edit;
    } defs[] = {{"Total", "EditTotal", &EditTotal},
                {"Desc", "EditDesconto", &EditDesconto},
                {"Restante", "EditRestante", &EditRestante},
                {"Pago", "EditPago", &EditPago}};
    int col = 0;
    for (const auto &d : defs) {
        auto *l = new QLabel(QLatin1String(d.legenda), this);
        l->setProperty("legenda", true);
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(d.nome));
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setMinimumWidth(190);
        // Only EditRestante takes focus or typing, so amounts typed on this screen always land
        // there.
        if (d.edit != &EditRestante) {
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
        }
        *d.edit = e;
        campos->addWidget(l, 0, col);
        campos->addWidget(e, 1, col);
        ++col;
    }
    root->addLayout(campos);

    DBGrid1 = new QTableWidget(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setColumnCount(2);
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Tecla"), QStringLiteral("Finalizadora")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid never takes focus; its row is moved only through selectRow in mostrar.
    DBGrid1->setFocusPolicy(Qt::NoFocus);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 110);
    DBGrid1->setMinimumHeight(300);
    auto *lista = new QVBoxLayout;
    lista->setContentsMargins(18, 12, 18, 0);
    lista->addWidget(DBGrid1);
    auto *ajuda = new QLabel(QStringLiteral("Digite o valor recebido e tecle a finalizadora   ·   CTRL+F7 - Desconto no total"
                                            "   ·   ESC - Sair"),
                             this);
    ajuda->setObjectName(QStringLiteral("Ajuda"));
    lista->addWidget(ajuda);
    root->addLayout(lista, 1);

    // The filter goes on every child that exists at this point and on the dialog itself, so the
    // function keys are seen whichever widget has focus. A child widget added later gets no
    // filter.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    installEventFilter(this);
    resize(920, 620);
}

void TFormPagamento::carregarLista()
{
    // The grid is rebuilt with one row per entry of logic_.fin, each row replacing the items set
    // before.
    DBGrid1->setRowCount(static_cast<int>(logic_.fin.size()));
    for (int r = 0; r < static_cast<int>(logic_.fin.size()); ++r) {
        const Finalizadora &f = logic_.fin[r];
        auto *tecla = new QTableWidgetItem(f.fintecla);
        auto *des = new QTableWidgetItem(f.findes);
        QFont bold = tecla->font();
        bold.setBold(true);
        tecla->setFont(bold);
        // A finalizer the logic marks as cinza is drawn light grey in both columns. Otherwise its
        // key is drawn in maroon and its description in black.
        const bool cinza = logic_.cinza(f);
        tecla->setForeground(QColor(cinza ? QStringLiteral("#C0C0C0") : QLatin1String(kMaroon)));
        des->setForeground(QColor(cinza ? QStringLiteral("#C0C0C0") : QStringLiteral("#000000")));
        DBGrid1->setItem(r, 0, tecla);
        DBGrid1->setItem(r, 1, des);
    }
}

void TFormPagamento::mostrar()
{
    EditTotal->setText(logic_.EditTotal);
    EditDesconto->setText(logic_.EditDesconto);
    EditRestante->setText(logic_.EditRestante);
    EditPago->setText(logic_.EditPago);
    // A finAtual at or past the last row leaves the selection as it was.
    if (logic_.finAtual < DBGrid1->rowCount())
        DBGrid1->selectRow(logic_.finAtual);
    // Back from a nested dialog (offers, messages) the typing goes on here.
    activateWindow();
    EditRestante->setFocus();
    // The shown amount is selected, so the next digit typed replaces it.
    EditRestante->selectAll();
}

void TFormPagamento::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent comes again whenever the window is shown anew. FormShow and the list load run only
    // the first time.
    if (mostrado_)
        return;
    mostrado_ = true;
    // FormShow runs before the list and the fields are drawn, so they show what it set.
    guarded([this] { logic_.FormShow(); });
    carregarLista();
    mostrar();
}

void TFormPagamento::executar(const std::function<void()> &acao)
{
    // The typed amount and the selected row go to the logic before the action runs, so the action
    // sees them. With no current row, finAtual keeps its value.
    logic_.EditRestante = EditRestante->text();
    if (DBGrid1->currentRow() >= 0)
        logic_.finAtual = DBGrid1->currentRow();
    guarded(acao);
    mostrar();
    // Closing asked for by the logic still goes through reject and FormCloseQuery.
    if (logic_.fechar)
        reject();
}

void TFormPagamento::reject()
{
    bool pode = false;
    // pode starts false, so the window stays open unless FormCloseQuery returns true. On a refusal
    // fechar is cleared, so the next executar does not try to close again.
    guarded([&] { pode = logic_.FormCloseQuery(); });
    if (pode)
        QDialog::reject();
    else
        logic_.fechar = false;
}

bool TFormPagamento::eventFilter(QObject *watched, QEvent *event)
{
    QKeyEvent *key = windowKeyPress(this, watched, event);
    if (!key)
        return QDialog::eventFilter(watched, event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool alt = key->modifiers() & Qt::AltModifier;
    // Esc is checked before the modifier tests, so Esc with any modifier asks to close.
    if (key->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (ctrl && key->key() == Qt::Key_F7) {
        executar([this] { logic_.MeuDescontoTotal(); });
        return true;
    }
    if (ctrl && key->key() == Qt::Key_F4) {
        // A held Ctrl+F4 cancels only once; its repeats are eaten.
        if (!key->isAutoRepeat())
            executar([this] { logic_.MeuCancelarCupom(); });
        return true;
    }
    // Shift is allowed here. The key code itself tells MeuEfetuarPagamento which finalizer was
    // chosen.
    if (!ctrl && !alt && key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12) {
        if (key->isAutoRepeat())   // a key held down pays once
            return true;
        const int k = key->key();
        executar([this, k] { logic_.MeuEfetuarPagamento(k); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TFormCob::TFormCob(const std::vector<Oferta> &ofertas, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormCob"));
    setWindowTitle(QStringLiteral("Cobrança"));
    setStyleSheet(QStringLiteral("QDialog { background: #fffbf0; }"
                                 "QLabel#Titulo { background: %1; color: white; font-size: 20px; font-weight: bold; padding: 8px; }"
                                 "QListWidget { font-size: 20px; background: white; }")
                      .arg(QLatin1String(kViolet)));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 12);
    root->addWidget(titulo(QStringLiteral("FORMA DE PAGAMENTO"), this));
    DBGrid1 = new QListWidget(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    for (const Oferta &o : ofertas)
        DBGrid1->addItem(o.coddes);
    // With no offers there is no current row, and escolhida then returns -1 even after Enter.
    DBGrid1->setCurrentRow(0);
    auto *corpo = new QVBoxLayout;
    corpo->setContentsMargins(18, 12, 18, 0);
    corpo->addWidget(DBGrid1);
    root->addLayout(corpo, 1);
    DBGrid1->installEventFilter(this);
    DBGrid1->setFocus();
    resize(520, 320);
}

// The row chosen with Enter, or -1 after Esc or the close box, since Selecionou is then false.
int TFormCob::escolhida() const { return Selecionou ? DBGrid1->currentRow() : -1; }

bool TFormCob::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent *>(event)->key();
        if (isEnter(static_cast<QKeyEvent *>(event))) {
            // Selecionou is set before accept, so escolhida can tell Enter from every other way of
            // closing.
            Selecionou = true;
            accept();
            return true;
        }
        if (k == Qt::Key_Escape) {
            Selecionou = false;
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace corvane::pos
