/*
 * Holds the search window shared by the customer and product searches, with TFormCli as its
 * customer variant. A derived constructor calls setBusca once, which makes the Busca the grid's
 * model. Each key press on the grid goes through tecla: characters go to digitar, Backspace to
 * apagar and F3 to limpar, and after each one the bottom bar, and sometimes the grid's position,
 * is refreshed. Enter and Esc go to the pure virtuals confirmar and desistir. TFormCli implements
 * those virtuals by forwarding them to its BuscaCliente.
 */
#include "pos/sale/formcli.h"

#include "common/ui/screen.h"
#include "common/prompt/errorbox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

// The sale screen's colours.
constexpr auto kStyle = R"(
QDialog { background: #fffbf0; }
QLabel#PanelTitulo { background: #492e73; color: white; font-size: 24px; font-weight: bold; padding: 10px; }
QTableView#DBGrid1 { font-size: 17px; background: white; alternate-background-color: #f3eefa;
                     selection-background-color: #6a4f96; selection-color: white; gridline-color: #ddd5e8; }
QTableView#DBGrid1::item:focus { border: 2px solid #f2c94c; }
QTableView#DBGrid1 QHeaderView::section { font-size: 15px; padding: 6px; background: #ece6f5; color: #2b1b45;
                                          border: none; border-right: 1px solid #d4cae3; }
QWidget#PanelBusca { background: #492e73; }
QLabel#PanelCampoBusca { color: white; font-size: 18px; font-weight: bold; padding: 0 12px; }
QLineEdit#EditBusca { background: white; border: none; border-radius: 4px; font-size: 22px; font-weight: bold;
                      padding: 4px 10px; color: #111; }
QLabel#LabelDica { color: #e6dcf7; font-size: 14px; padding: 0 8px; }
)";

} // namespace

TFormBusca::TFormBusca(QWidget *parent) : QDialog(parent)
{
    // The rules match object names, so renaming a widget's object name drops its styling.
    setStyleSheet(QString::fromUtf8(kStyle));
    resize(1024, 640);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelTitulo = new QLabel(this);
    PanelTitulo->setObjectName(QStringLiteral("PanelTitulo"));
    PanelTitulo->setAlignment(Qt::AlignCenter);
    layout->addWidget(PanelTitulo);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // A read-only grid means typed characters go to the search instead of starting an edit.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setAlternatingRowColors(true);
    DBGrid1->setWordWrap(false);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(32);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    // The filter takes letters, Enter and Esc away from the grid, which would otherwise use them
    // for its own keyboard search and key handling.
    DBGrid1->installEventFilter(this);
    layout->addWidget(DBGrid1, 1);

    auto *barra = new QWidget(this);
    barra->setObjectName(QStringLiteral("PanelBusca"));
    // A plain QWidget only paints a style-sheet background when it has this attribute.
    barra->setAttribute(Qt::WA_StyledBackground);
    auto *barraLayout = new QHBoxLayout(barra);
    barraLayout->setContentsMargins(8, 8, 8, 8);
    PanelCampoBusca = new QLabel(barra);
    PanelCampoBusca->setObjectName(QStringLiteral("PanelCampoBusca"));
    PanelCampoBusca->setMinimumWidth(190);
    PanelCampoBusca->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EditBusca = new QLineEdit(barra);
    EditBusca->setObjectName(QStringLiteral("EditBusca"));
    // The search text is only displayed here, and focus stays on the grid so tecla keeps receiving
    // the keys.
    EditBusca->setReadOnly(true);
    EditBusca->setFocusPolicy(Qt::NoFocus);
    EditBusca->setMinimumHeight(42);
    auto *dica = new QLabel(QStringLiteral("F3 para limpar campo de busca."), barra);
    dica->setObjectName(QStringLiteral("LabelDica"));
    barraLayout->addWidget(PanelCampoBusca);
    barraLayout->addWidget(EditBusca, 1);
    barraLayout->addWidget(dica);
    layout->addWidget(barra);
}

void TFormBusca::setBusca(Busca *busca, const QList<int> &larguras)
{
    // busca_ is dereferenced by mostrarBusca, listaNova, tecla and the lambda below, so this call
    // must come before the window is shown or receives keys.
    busca_ = busca;
    DBGrid1->setModel(busca);
    QHeaderView *cabecalho = DBGrid1->horizontalHeader();
    cabecalho->setMinimumSectionSize(60);
    // With TFormCli's {100, 190, 0, 0}, columns 0 and 1 start at 100 and 190 pixels and can be
    // resized by hand, while columns 2 and 3 share the remaining width. Columns beyond the list
    // keep the header's default mode.
    for (int c = 0; c < larguras.size(); ++c) {
        if (larguras[c] > 0) {
            cabecalho->setSectionResizeMode(c, QHeaderView::Interactive);
            DBGrid1->setColumnWidth(c, larguras[c]);
        } else {
            cabecalho->setSectionResizeMode(c, QHeaderView::Stretch);
        }
    }
    // Moving to another column makes it the searched one.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &atual) {
                // An invalid index, or a move inside the searched column, leaves the search
                // unchanged and the bar is not redrawn.
                if (atual.isValid() && atual.column() != busca_->colunaBusca()) {
                    busca_->setColunaBusca(atual.column());
                    mostrarBusca();
                }
            });
}

int TFormBusca::linhaAtual() const
{
    const QModelIndex atual = DBGrid1->currentIndex();
    return atual.isValid() ? atual.row() : 0;
}

void TFormBusca::mostrarBusca()
{
    PanelCampoBusca->setText(busca_->campoBusca());
    EditBusca->setText(busca_->textoBusca());
}

void TFormBusca::listaNova()
{
    mostrarBusca();
    // The current cell goes to the searched column, so this move does not trigger the
    // column-change handler.
    if (busca_->registros() > 0)
        DBGrid1->setCurrentIndex(busca_->index(0, busca_->colunaBusca()));
}

void TFormBusca::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The one-time setup runs on the first show only; later shows only run QDialog's own handling.
    if (mostrado_)
        return;
    mostrado_ = true;
    centerOnScreen(this);
    guarded([this] { formShow(); });
    listaNova();
    DBGrid1->setFocus();
}

void TFormBusca::reject()
{
    // The search gives up before the dialog closes, for both Esc and the close box.
    desistir();
    QDialog::reject();
}

bool TFormBusca::tecla(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        bool fechar = false;
        // The window closes only when confirmar returns true; otherwise it stays open and the bar
        // is redrawn from the search state.
        guarded([&] { fechar = confirmar(); });
        if (fechar)
            accept();
        else
            mostrarBusca();
        return true;
    }
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_F3:
        // F3 only redraws the bar and leaves the grid where it is.
        busca_->limpar();
        mostrarBusca();
        return true;
    case Qt::Key_Backspace:
        // After Backspace the grid always returns to the first row, whatever apagar did.
        guarded([this] { busca_->apagar(); });
        listaNova();
        return true;
    default: break;
    }
    const QString texto = event->text();
    // The Down arrow has no text and falls through to the grid. "a" is printable and goes to
    // digitar, and the grid is repositioned only when digitar returns true.
    if (texto.isEmpty() || !texto.front().isPrint())
        return false;   // arrows, Tab, page keys: the grid moves
    guarded([&] {
        if (busca_->digitar(texto))
            listaNova();
    });
    return true;
}

bool TFormBusca::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the grid are filtered, and keys that tecla does not consume go on to the
    // grid.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress && tecla(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFormBusca::keyPressEvent(QKeyEvent *event)
{
    if (!tecla(event))
        QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

TFormCli::TFormCli(db::Connection &conn, QWidget *parent)
    : TFormBusca(parent), FDQueryCli_(new BuscaCliente(conn, this))
{
    setObjectName(QStringLiteral("FormCli"));
    setWindowTitle(QStringLiteral("Cliente"));
    PanelTitulo->setText(QStringLiteral("CLIENTE"));
    setBusca(FDQueryCli_, {100, 190, 0, 0});
}

// When the grid has no current index, row 0 is asked for.
Customer TFormCli::cliente() const { return FDQueryCli_->cliente(linhaAtual()); }

// The searches' own show, Enter and give-up steps are forwarded to the BuscaCliente built in the
// constructor.
void TFormCli::formShow() { FDQueryCli_->FormShow(); }

bool TFormCli::confirmar() { return FDQueryCli_->confirmar(); }

void TFormCli::desistir() { FDQueryCli_->desistir(); }

} // namespace corvane::pos
