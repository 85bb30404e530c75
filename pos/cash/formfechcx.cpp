/*
 * Builds the cash-closing screen and passes every action to the Fechamento object logic_, which
 * holds the chosen period and its figures. On the first show, FormShow fills the period combo from
 * logic_.historico() and selects the first entry. Each change of period calls logic_.escolher and
 * then mostrar, which copies the header, the summary labels and the three grids from logic_. An
 * application-wide event filter catches F2–F4, Enter and Esc before the focused control sees them.
 * Every close goes through done(), which asks logic_.podeFechar() first; settling instead calls
 * QDialog::done directly and sets FecharMenu.
 */
#include "pos/cash/formfechcx.h"

#include "common/ui/keys.h"
#include "common/prompt/errorbox.h"
#include "common/ui/screen.h"
#include "common/util/format.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

// Background of the title band; its text is drawn in white.
const QColor kTitleColor(31, 59, 90);
constexpr auto kMoney = Qt::AlignRight | Qt::AlignVCenter;

// Grid money cells use this "#,##0.00" pattern, while the summary labels use Fechamento::moeda, so
// the two can look different.
QString valorGrade(Currency v) { return FormatFloat("#,##0.00", v); }

QPushButton *botao(const QString &texto, const char *nome, QWidget *parent)
{
    auto *b = new QPushButton(texto, parent);
    b->setObjectName(QLatin1String(nome));
    b->setAutoDefault(false);   // Enter moves the focus; it never presses a button
    b->setMinimumHeight(34);
    return b;
}

// Header fields are read-only and take no focus, so Enter and Tab move only between the combo and
// the buttons.
QLineEdit *campo(const char *nome, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(nome));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// The labels are right-aligned with a shared minimum width, so the figures in a summary line up in
// one column.
QLabel *valorResumo(const char *nome, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(nome));
    l->setAlignment(kMoney);
    l->setMinimumWidth(140);
    return l;
}

QTableWidget *grade(const char *nome, const QStringList &colunas, QWidget *parent)
{
    auto *g = new QTableWidget(0, static_cast<int>(colunas.size()), parent);
    g->setObjectName(QLatin1String(nome));
    g->setHorizontalHeaderLabels(colunas);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setAlternatingRowColors(true);
    g->setTabKeyNavigation(false);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setMinimumSectionSize(64);
    g->verticalHeader()->setDefaultSectionSize(22);
    // The last text column takes the room left; the money column keeps a fixed width.
    const int dinheiro = g->columnCount() - 1;
    // The sizing assumes at least two columns. For Finalizadoras|Valor, dinheiro is 1: the loop
    // sets nothing, column 0 stretches and column 1 stays 120 pixels wide. For Tipo|Cupom|Valor,
    // dinheiro is 2: column 0 fits its contents and column 1 stretches.
    for (int c = 0; c < dinheiro - 1; ++c)
        g->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    g->horizontalHeader()->setSectionResizeMode(dinheiro - 1, QHeaderView::Stretch);
    g->horizontalHeader()->setSectionResizeMode(dinheiro, QHeaderView::Fixed);
    g->setColumnWidth(dinheiro, 120);
    // The money column's caption sits over its figures.
    g->horizontalHeaderItem(dinheiro)->setTextAlignment(kMoney);
    return g;
}

// One row of texts; the last cell is money.
void linha(QTableWidget *g, const QStringList &textos, const QString &dica = {})
{
    // Rows are added after the existing ones; mostrar clears each grid with setRowCount(0) before
    // refilling it, so rows from an earlier period never remain.
    const int row = g->rowCount();
    g->insertRow(row);
    for (int c = 0; c < textos.size(); ++c) {
        auto *item = new QTableWidgetItem(textos[c]);
        // Only the last text is aligned as money. A row with a single text would therefore
        // right-align that one cell.
        if (c == textos.size() - 1)
            item->setTextAlignment(kMoney);
        // The tooltip goes on every cell of the row, so hovering anywhere on it shows the tooltip.
        // DBGrid5 uses this to name the operator of each sale.
        if (!dica.isEmpty())
            item->setToolTip(dica);
        g->setItem(row, c, item);
    }
}

} // namespace

// The constructor only builds the widgets. No data is loaded until FormShow runs on the first
// show.
TFormFechCX::TFormFechCX(Till &till, QWidget *parent)
    : QDialog(parent), logic_(till)
{
    setObjectName(QStringLiteral("FormFechCX"));
    setWindowTitle(QStringLiteral("Fechamento"));
    resize(1000, 700);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *titulo = new QLabel(QStringLiteral("FECHAMENTO DE CAIXA"), this);
    titulo->setObjectName(QStringLiteral("lbTitulo"));
    titulo->setAlignment(Qt::AlignCenter);
    titulo->setFixedHeight(44);
    titulo->setAutoFillBackground(true);
    QFont fonteTitulo = titulo->font();
    fonteTitulo.setPointSize(15);
    fonteTitulo.setBold(true);
    titulo->setFont(fonteTitulo);
    QPalette paleta = titulo->palette();
    paleta.setColor(QPalette::Window, kTitleColor);
    paleta.setColor(QPalette::WindowText, Qt::white);
    titulo->setPalette(paleta);
    layout->addWidget(titulo);

    layout->addWidget(buildPeriodo());

    auto *meio = new QHBoxLayout;
    meio->addWidget(buildResumo());
    auto *movimentacao = new QGroupBox(QStringLiteral("Movimentação"), this);
    auto *movLayout = new QVBoxLayout(movimentacao);
    DBGrid5 = grade("DBGrid5", {QStringLiteral("Finalizadoras"), QStringLiteral("Valor")}, movimentacao);
    movLayout->addWidget(DBGrid5);
    meio->addWidget(movimentacao, 1);
    layout->addLayout(meio, 1);

    auto *baixo = new QHBoxLayout;
    baixo->addWidget(buildCancelados(), 3);
    baixo->addWidget(buildDescontos(), 2);
    layout->addLayout(baixo, 1);

    // Changes of the combo run through guarded. FormShow blocks this signal while it refills the
    // list and then makes one explicit call itself.
    connect(CBAberturaHistorico, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { CBAberturaHistoricoChange(); }); });
    connect(bbImpr, &QPushButton::clicked, this, [this] { bbImprClick(); });
    connect(bbAbrirGaveta, &QPushButton::clicked, this, [this] { bbAbrirGavetaClick(); });
    connect(bbAcertar, &QPushButton::clicked, this, [this] { bbAcertarClick(); });

    // Installed on qApp, the filter sees key presses for every window. windowKeyPress decides
    // which of them belong to this screen.
    qApp->installEventFilter(this);
}

TFormFechCX::~TFormFechCX() = default;

QWidget *TFormFechCX::buildPeriodo()
{
    auto *box = new QGroupBox(QStringLiteral("Movimentação de Caixa"), this);
    auto *grid = new QGridLayout(box);

    // The combo is not editable, so its text is always one of the entries from logic_.historico().
    // That text is what gets passed to logic_.escolher.
    CBAberturaHistorico = new QComboBox(box);
    CBAberturaHistorico->setObjectName(QStringLiteral("CBAberturaHistorico"));
    CBAberturaHistorico->setEditable(false);
    CBAberturaHistorico->setMinimumHeight(34);
    QFont fonte = CBAberturaHistorico->font();
    fonte.setPointSize(fonte.pointSize() + 1);
    CBAberturaHistorico->setFont(fonte);
    bbImpr = botao(QStringLiteral("Imprimir (F2)"), "bbImpr", box);
    bbAbrirGaveta = botao(QStringLiteral("Abrir Gaveta (F3)"), "bbAbrirGaveta", box);
    bbAcertar = botao(QStringLiteral("Acertar (F4)"), "bbAcertar", box);

    auto *linhaPeriodo = new QHBoxLayout;
    linhaPeriodo->addWidget(CBAberturaHistorico, 1);
    linhaPeriodo->addWidget(bbImpr);
    linhaPeriodo->addWidget(bbAbrirGaveta);
    linhaPeriodo->addWidget(bbAcertar);
    // The period row spans all eight grid columns, matching the four label/field pairs laid out in
    // row 1 below it.
    grid->addLayout(linhaPeriodo, 0, 0, 1, 8);

    EditDtAbertura = campo("EditDtAbertura", box);
    EditFiscal = campo("EditFiscal", box);
    EditOperador = campo("EditOperador", box);
    EditDtFechamento = campo("EditDtFechamento", box);
    const std::pair<const char *, QLineEdit *> campos[] = {
        {"Horário abertura", EditDtAbertura},
        {"Fiscal", EditFiscal},
        {"Operador", EditOperador},
        {"Horário fechamento", EditDtFechamento},
    };
    // Each pair takes two columns: the label at col and the field at col+1. For example, Fiscal
    // uses columns 2 and 3. Only the field columns stretch.
    int col = 0;
    for (const auto &[rotulo, edit] : campos) {
        auto *l = new QLabel(QString::fromUtf8(rotulo), box);
        l->setBuddy(edit);
        grid->addWidget(l, 1, col, Qt::AlignRight);
        grid->addWidget(edit, 1, col + 1);
        grid->setColumnStretch(col + 1, 1);
        col += 2;
    }
    return box;
}

QWidget *TFormFechCX::buildResumo()
{
    auto *box = new QGroupBox(QStringLiteral("Resumo"), this);
    auto *form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight);
    lbAbertura = valorResumo("lbAbertura", box);
    lbSuprimento = valorResumo("lbSuprimento", box);
    lbVenda = valorResumo("lbVenda", box);
    lbSangria = valorResumo("lbSangria", box);
    lbTotalAcerto = valorResumo("lbTotalAcerto", box);
    // The same bold font is used for the total's caption and its value, so that line stands out
    // from the four lines above it.
    QFont negrito = lbTotalAcerto->font();
    negrito.setBold(true);
    lbTotalAcerto->setFont(negrito);
    form->addRow(QStringLiteral("Abertura (+):"), lbAbertura);
    form->addRow(QStringLiteral("Suprimento (+):"), lbSuprimento);
    form->addRow(QStringLiteral("Venda (+):"), lbVenda);
    form->addRow(QStringLiteral("Sangria (-):"), lbSangria);
    auto *total = new QLabel(QStringLiteral("Total acerto (=):"), box);
    total->setFont(negrito);
    form->addRow(total, lbTotalAcerto);
    return box;
}

QWidget *TFormFechCX::buildCancelados()
{
    auto *box = new QGroupBox(QStringLiteral("Cupons/Itens cancelados"), this);
    auto *v = new QVBoxLayout(box);
    DBGridCancelados =
        grade("DBGridCancelados", {QStringLiteral("Tipo"), QStringLiteral("Cupom"), QStringLiteral("Valor")}, box);
    v->addWidget(DBGridCancelados, 1);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    lbCancCupons = valorResumo("lbCancCupons", box);
    lbCancItens = valorResumo("lbCancItens", box);
    lbCancTotal = valorResumo("lbCancTotal", box);
    form->addRow(QStringLiteral("Cancelamento de cupons:"), lbCancCupons);
    form->addRow(QStringLiteral("Cancelamento de itens:"), lbCancItens);
    form->addRow(QStringLiteral("Total de cancelamentos:"), lbCancTotal);
    v->addLayout(form);
    return box;
}

QWidget *TFormFechCX::buildDescontos()
{
    auto *box = new QGroupBox(QStringLiteral("Cupons com desconto"), this);
    auto *v = new QVBoxLayout(box);
    DBGridDescontos = grade("DBGridDescontos", {QStringLiteral("Cupom"), QStringLiteral("Valor")}, box);
    v->addWidget(DBGridDescontos, 1);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    lbTotalDesconto = valorResumo("lbTotalDesconto", box);
    form->addRow(QStringLiteral("Total de desconto:"), lbTotalDesconto);
    v->addLayout(form);
    return box;
}

void TFormFechCX::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // mostrado_ makes the centring and the data load happen only on the first show. Showing the
    // screen again keeps the period the user had chosen.
    if (!mostrado_) {
        mostrado_ = true;
        centerOnScreen(this);
        // Runs after QDialog::showEvent, so the widgets are already visible when FormShow moves
        // the focus.
        guarded([this] { FormShow(); });
    }
}

void TFormFechCX::FormShow()
{
    {
        // Without the blocker, clear, addItems and setCurrentIndex would each emit
        // currentIndexChanged and call logic_.escolher with a half-filled list.
        const QSignalBlocker bloqueio(CBAberturaHistorico);
        CBAberturaHistorico->clear();
        CBAberturaHistorico->addItems(logic_.historico());
        // Index 0 is the first entry historico() returned. With no entries the index is -1 and
        // currentText() is empty.
        CBAberturaHistorico->setCurrentIndex(CBAberturaHistorico->count() > 0 ? 0 : -1);
    }
    CBAberturaHistoricoChange();
    // Handles pending events, such as repainting the filled widgets, before the focus is set.
    QApplication::processEvents();
    CBAberturaHistorico->setFocus();
    // The flag is set last, once a period has been loaded and shown.
    logic_.PerguntarSeDesejaDesistir = true;
}

void TFormFechCX::CBAberturaHistoricoChange()
{
    // The entry's text is passed, not its index, so the combo's entries must be in a form
    // logic_.escolher understands.
    logic_.escolher(CBAberturaHistorico->currentText());
    mostrar();
}

void TFormFechCX::mostrar()
{
    // mostrar only reads from logic_ and writes to widgets. It changes no state, so calling it
    // twice shows the same thing.
    const Fechamento::Cabecalho &c = logic_.atual();
    EditDtAbertura->setText(c.dtabertura);
    EditFiscal->setText(c.fiscalabertura);
    EditOperador->setText(c.operador);
    EditDtFechamento->setText(c.dtfechamento);
    // Only an open period shows the drawer and settle buttons. tecla calls their handlers whether
    // the buttons are visible or not, so for a closed period the outcome is up to logic_.
    bbAbrirGaveta->setVisible(c.aberto());
    bbAcertar->setVisible(c.aberto());

    const Fechamento::Totais &t = logic_.totaisAtuais();
    lbAbertura->setText(Fechamento::moeda(t.abertura));
    lbSuprimento->setText(Fechamento::moeda(t.suprimento));
    lbVenda->setText(Fechamento::moeda(t.pagamento));
    lbSangria->setText(Fechamento::moeda(t.sangria));
    lbTotalAcerto->setText(Fechamento::moeda(t.caixa));

    DBGrid5->setRowCount(0);
    for (const auto &v : logic_.vendasAtuais())
        linha(DBGrid5, {v.finalizadora, valorGrade(v.valor)}, QStringLiteral("Operador: ") + v.operador);

    const Fechamento::Cancelamentos &canc = logic_.cancelamentosAtuais();
    DBGridCancelados->setRowCount(0);
    for (const auto &l : canc.linhas)
        linha(DBGridCancelados, {l.tipo, l.cupom, valorGrade(l.valor)});
    // Each label shows a count together with a value. The total line uses canc.qt and canc.vl as
    // logic_ supplies them; it is not a sum worked out here.
    lbCancCupons->setText(Fechamento::quantidadeValor(canc.qtCupons, canc.vlCupons));
    lbCancItens->setText(Fechamento::quantidadeValor(canc.qtItens, canc.vlItens));
    lbCancTotal->setText(Fechamento::quantidadeValor(canc.qt, canc.vl));

    const Fechamento::Descontos &desc = logic_.descontosAtuais();
    DBGridDescontos->setRowCount(0);
    for (const auto &l : desc.linhas)
        linha(DBGridDescontos, {l.cupom, valorGrade(l.valor)});
    lbTotalDesconto->setText(Fechamento::quantidadeValor(desc.qt, desc.vl));
}

void TFormFechCX::bbImprClick()
{
    // These handlers only pass the action to logic_, inside guarded.
    guarded([this] { logic_.Imprimir(); });
}

void TFormFechCX::bbAbrirGavetaClick()
{
    guarded([this] { logic_.AbrirGaveta(); });
}

void TFormFechCX::bbAcertarClick()
{
    guarded([this] {
        // Acertar is given a callback. When called, it sets FecharMenu and calls QDialog::done
        // directly, which skips this class's done() and its podeFechar check.
        logic_.Acertar([this] {
            FecharMenu = true;
            QDialog::done(QDialog::Accepted);
        });
    });
}

void TFormFechCX::done(int result)
{
    // pode stays false unless podeFechar returns true, so anything that stops the lambda from
    // finishing leaves the screen open.
    bool pode = false;
    guarded([&] { pode = logic_.podeFechar(); });
    // Esc (through reject), the window's close button and accept all end up here, so each of them
    // gets the same check.
    if (pode)
        QDialog::done(result);
}

bool TFormFechCX::tecla(int key)
{
    // A true return means the filter consumes the key and the focused control never sees it.
    switch (key) {
    case Qt::Key_F2:
        bbImprClick();
        return true;
    case Qt::Key_F3:
        bbAbrirGavetaClick();
        return true;
    case Qt::Key_F4:
        bbAcertarClick();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves the focus like Tab does, because no button here is an auto-default that
        // Enter would press.
        focusNextChild();
        return true;
    case Qt::Key_Escape:
        // reject() ends in done(), so Esc goes through the same podeFechar check as any other
        // close.
        reject();
        return true;
    default:
        return false;
    }
}

bool TFormFechCX::eventFilter(QObject *watched, QEvent *event)
{
    // The screen's keys reach it before its controls (not those of a dialog shown over it).
    if (const QKeyEvent *key = windowKeyPress(this, watched, event)) {
        // Keys with Ctrl or Alt are left to the normal handling, so combinations with these
        // modifiers are not taken as F2–F4, Enter or Esc.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return QDialog::eventFilter(watched, event);
        // Keys that tecla does not handle return false and go on to the focused widget.
        return tecla(key->key());
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace corvane::pos
