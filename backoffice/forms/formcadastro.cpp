/*
 * Builds the back office windows over the Cadastro and Busca logic. TFormCadastro lays out a title
 * band, six buttons and a form. Subclasses add fields with campo and marca, each registering a
 * loader in vinculos_ and an edit handler that writes into the Cadastro. Every button runs through
 * acao, whose mostrar then copies button states and field values back from the logic. TFormBusca
 * shows a Busca in a grid and hands the chosen row to an open callback. TFormPrincipal creates the
 * four registration windows and two report forms once and shows them on demand.
 */
#include "backoffice/forms/formcadastro.h"
#include "backoffice/forms/formrelatorios.h"

#include "common/prompt/errorbox.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::storekeep {

using db::Value;

namespace {

const QColor kCor(73, 46, 115);

QPushButton *botao(const QString &texto, const char *nome, QWidget *parent)
{
    auto *b = new QPushButton(texto, parent);
    b->setObjectName(QLatin1String(nome));
    // Buttons never become the default, so Enter in a field does not press one.
    b->setAutoDefault(false);
    b->setMinimumHeight(34);
    return b;
}

} // namespace

QLabel *faixaTitulo(const QString &texto, QWidget *parent)
{
    auto *l = new QLabel(texto, parent);
    l->setObjectName(QStringLiteral("Titulo"));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 18px; font-weight: bold; padding: 8px;").arg(kCor.name()));
    return l;
}

// ---- search dialog ----

TFormBusca::TFormBusca(Busca busca, std::function<void(const db::Result &, int)> abrir, bool digitacao, QWidget *parent)
    : QDialog(parent), busca_(std::move(busca)), abrir_(std::move(abrir)), digitacao_(digitacao)
{
    setObjectName(QStringLiteral("FormBusca"));
    setWindowTitle(QStringLiteral("Busca"));
    resize(760, 460);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(faixaTitulo(QStringLiteral("Selecione a coluna na qual deseja buscar"), this));
    // One grid column per Busca column in the same order, so the grid's column index is the index
    // Busca searches.
    DBGrid1 = new QTableWidget(0, static_cast<int>(busca_.colunas().size()), this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    QStringList titulos;
    for (const Busca::Coluna &c : busca_.colunas())
        titulos << c.titulo;
    DBGrid1->setHorizontalHeaderLabels(titulos);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setVisible(false);
    // Keys are caught before the grid handles them, so typing searches instead of moving the
    // selection.
    DBGrid1->installEventFilter(this);
    layout->addWidget(DBGrid1, 1);
    EditBusca = new QLineEdit(this);
    EditBusca->setObjectName(QStringLiteral("EditBusca"));
    // The typed text is only displayed; keys reach the search through the grid's filter.
    EditBusca->setReadOnly(true);
    EditBusca->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(EditBusca);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { guarded([this] { escolher(); }); });
    // Moving the current cell picks the column the next key searches.
    connect(DBGrid1, &QTableWidget::currentCellChanged, this, [this](int, int coluna) { busca_.setColuna(coluna); });
}

int TFormBusca::exec()
{
    // Each opening reloads the whole table and forgets the text typed last time.
    busca_.FormShow();
    EditBusca->clear();
    preencher();
    DBGrid1->setFocus();
    return QDialog::exec();
}

void TFormBusca::preencher()
{
    // After each refill the cursor goes back to row 0 of the column being searched.
    const int coluna = std::max(0, busca_.coluna());
    // Updates are off while every cell is rebuilt with a new item.
    DBGrid1->setUpdatesEnabled(false);
    DBGrid1->setRowCount(busca_.lista().rows());
    for (int r = 0; r < busca_.lista().rows(); ++r)
        for (int c = 0; c < DBGrid1->columnCount(); ++c)
            DBGrid1->setItem(r, c, new QTableWidgetItem(busca_.texto(r, c)));
    DBGrid1->resizeColumnsToContents();
    // setCurrentCell fires currentCellChanged, which sets the same column again.
    if (DBGrid1->rowCount() > 0)
        DBGrid1->setCurrentCell(0, coluna);
    DBGrid1->setUpdatesEnabled(true);
    EditBusca->setText(busca_.digitado());
}

void TFormBusca::escolher()
{
    const int linha = DBGrid1->currentRow();
    // With no current row, as on an empty list, the dialog stays open.
    if (linha < 0 || linha >= busca_.lista().rows())
        return;
    // The callback reopens the window's dataset on that row; if it raises, guarded shows the
    // error, accept is not reached and the dialog stays open.
    abrir_(busca_.lista(), linha);
    accept();
}

bool TFormBusca::eventFilter(QObject *o, QEvent *e)
{
    if (o != DBGrid1 || e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        guarded([this] { escolher(); });
        return true;
    }
    // With Ctrl or Alt held, the key goes to the grid so shortcuts keep working.
    if (digitacao_ && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        bool tratada = false;
        guarded([&] {
            // If the search raises, guarded shows the error, tratada stays false and the key goes
            // on to the grid.
            tratada = busca_.tecla(k->key(), k->text());
            if (tratada)
                preencher();
        });
        if (tratada)
            return true;
    }
    return QDialog::eventFilter(o, e);
}

// ---- the template ----

TFormCadastro::TFormCadastro(Cadastro &cadastro, const QString &titulo, const QString &faixa, QWidget *parent)
    : QWidget(parent, Qt::Window), cadastro_(cadastro)
{
    setWindowTitle(titulo);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(faixaTitulo(faixa, this));
    auto *barra = new QHBoxLayout;
    barra->setContentsMargins(8, 4, 8, 4);
    bbAlterar = botao(QStringLiteral("&Alterar"), "bbAlterar", this);
    bbNovo = botao(QStringLiteral("&Novo"), "bbNovo", this);
    bbGravar = botao(QStringLiteral("&Gravar"), "bbGravar", this);
    bbExcluir = botao(QStringLiteral("&Excluir"), "bbExcluir", this);
    bbBuscar = botao(QStringLiteral("&Buscar"), "bbBuscar", this);
    bbSair = botao(QStringLiteral("&Sair"), "bbSair", this);
    for (QPushButton *b : {bbAlterar, bbNovo, bbGravar, bbExcluir, bbBuscar, bbSair})
        barra->addWidget(b);
    layout->addLayout(barra);
    form_ = new QFormLayout;
    form_->setContentsMargins(12, 8, 12, 0);
    layout->addLayout(form_);
    layout->addStretch(1);

    // Focus moves only after acao, once mostrar has enabled the fields.
    connect(bbNovo, &QPushButton::clicked, this, [this] {
        acao([this] { cadastro_.Novo(); });
        focarPrimeiroCampo();
    });
    connect(bbAlterar, &QPushButton::clicked, this, [this] {
        acao([this] { cadastro_.Alterar(); });
        focarPrimeiroCampo();
    });
    connect(bbGravar, &QPushButton::clicked, this, [this] {
        // A number the reader refused stays on the screen, marked, to be corrected.
        if (!invalidos_.isEmpty() && cadastro_.emEdicao()) {
            prompter().showError(QStringLiteral("Valor inválido em \"%1\".").arg(invalidos_.first()));
            return;
        }
        acao([this] { cadastro_.Gravar(); });
    });
    connect(bbExcluir, &QPushButton::clicked, this, [this] { acao([this] { cadastro_.Excluir(); }); });
    connect(bbBuscar, &QPushButton::clicked, this, [this] {
        acao([this] {
            // A fresh dialog each time; its choice opens the record, Buscar then sets the buttons,
            // and aposBusca fills the window's list texts before mostrar shows them.
            criarBusca()->exec();
            cadastro_.Buscar();
            aposBusca();
        });
    });
    // Sair goes through closeEvent, which asks the logic whether to save.
    connect(bbSair, &QPushButton::clicked, this, [this] { close(); });
}

void TFormCadastro::acao(const std::function<void()> &f)
{
    // An exception is shown by guarded and stops only this step, not the refresh after it.
    guarded(f);
    // Whatever happened, the window shows what the record holds.
    guarded([this] { mostrar(); });
}

void TFormCadastro::mostrar()
{
    const Botoes &b = cadastro_.botoes();
    bbBuscar->setEnabled(b.buscar);
    bbAlterar->setEnabled(b.alterar);
    bbGravar->setEnabled(b.gravar);
    bbNovo->setEnabled(b.novo);
    bbExcluir->setEnabled(b.excluir);
    // Set around the loaders so no handler writes the record's own values back into it.
    carregando_ = true;
    for (const Vinculo &v : vinculos_)
        v.carregar();
    mostrarListas();
    carregando_ = false;
    // Reloading from the record replaces every refused text, so their marks go too.
    invalidos_.clear();
    habilitarCampos();
}

void TFormCadastro::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only a show requested by the program, such as the main window's button, reopens the empty
    // form; a restore from the window system does not.
    if (e->spontaneous())
        return;
    // Saving, from the button or from Sair's question, never goes past a number the reader
    // refused. (Set here: the window's logic is built after this class.)
    cadastro_.antesDeGravar = [this] {
        if (!invalidos_.isEmpty())
            throw std::runtime_error(QStringLiteral("Valor inválido em \"%1\".").arg(invalidos_.first()).toStdString());
    };
    acao([this] { cadastro_.FormShow(); });
}

void TFormCadastro::closeEvent(QCloseEvent *e)
{
    // A save refused on the way out keeps the window open with what was typed.
    bool fechar = false;
    // Sair may raise from its save; fechar then stays false.
    guarded([&] { fechar = cadastro_.Sair(); });
    // After a refused save the window is not refreshed, so what was typed stays on the screen.
    if (fechar || !cadastro_.emEdicao())
        mostrar();
    if (fechar)
        e->accept();
    else
        e->ignore();
}

void TFormCadastro::keyPressEvent(QKeyEvent *e)
{
    // Escape leaves as Sair does, with the same question.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFormCadastro::somenteLeitura(QLineEdit *edit)
{
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
}

void TFormCadastro::focarPrimeiroCampo()
{
    // The keyboard goes on typing where a record is typed.
    for (QWidget *w : campos_) {
        // The first enabled field that takes focus, which skips the read-only code field.
        if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus();
            return;
        }
    }
}

QLineEdit *TFormCadastro::campo(const QString &rotulo, const QString &coluna, Tipo tipo, int maximo)
{
    auto *edit = new QLineEdit(this);
    campos_.push_back(edit);
    edit->setObjectName(QStringLiteral("Edit") + coluna);
    // With 0, QLineEdit keeps its own limit.
    if (maximo > 0)
        edit->setMaxLength(maximo);
    if (tipo == Tipo::Senha)
        edit->setEchoMode(QLineEdit::Password);
    form_->addRow(rotulo, edit);
    // The password field gets no loader and no handler here; the user window wires its own.
    if (tipo == Tipo::Senha)
        return edit;
    vinculos_.push_back({coluna, [this, edit, coluna, tipo] {
                             const Value v = cadastro_.registro().active() ? cadastro_.valor(coluna) : Value();
                             QString t = v.toString();
                             // Decimals show with at least two and at most four decimal places, by
                             // FormatFloat's pattern.
                             if (!v.isEmpty() && tipo == Tipo::Decimal)
                                 t = FormatFloat("0.00##", v.toCurrency());
                             edit->setText(t);
                             edit->setCursorPosition(0);
                             // Read-only fields are painted grey; reloading also clears the red of
                             // a refused value.
                             edit->setStyleSheet(edit->isReadOnly() ? QStringLiteral("background: #e6e6e6;") : QString());
                         }});
    connect(edit, &QLineEdit::textEdited, this, [this, edit, coluna, tipo, rotulo](QString texto) {
        if (carregando_)
            return;
        // Upper-casing rewrites the text, so the cursor is put back where it was.
        if (tipo == Tipo::Maiusculas && texto != texto.toUpper()) {
            const int cursor = edit->cursorPosition();
            texto = texto.toUpper();
            edit->setText(texto);
            edit->setCursorPosition(cursor);
        }
        guarded([&] {
            Value v;
            bool ok = true;
            // A blank text stores null, whatever the field's type.
            if (texto.trimmed().isEmpty()) {
                v = Value();
            } else if (tipo == Tipo::Decimal) {
                // Read with up to four decimals; a text lerValor cannot read leaves the record
                // unchanged and marks the field.
                const auto lido = lerValor(texto, 4);
                ok = lido.has_value();
                if (ok)
                    v = Value(*lido);
            } else if (tipo == Tipo::Inteiro) {
                const qint64 n = texto.trimmed().toLongLong(&ok);
                // A number outside int, e.g. 3000000000, is refused like a non-number.
                ok = ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
                if (ok)
                    v = Value(n);
            } else {
                v = Value(texto);
            }
            // The label is removed before it may be added again, so it appears at most once.
            invalidos_.removeAll(rotulo);
            edit->setStyleSheet(ok ? QString() : QStringLiteral("background: #ffd8d8;"));
            if (!ok) {
                invalidos_ << rotulo;
                return;
            }
            // The first change on an empty form starts the new record, so Gravar's state is copied
            // right after.
            cadastro_.alterar(coluna, v);
            const Botoes &b = cadastro_.botoes();
            bbGravar->setEnabled(b.gravar);
        });
    });
    return edit;
}

QCheckBox *TFormCadastro::marca(const QString &rotulo, const QString &coluna, const QString &sim, const QString &nao)
{
    auto *c = new QCheckBox(rotulo, this);
    c->setObjectName(QStringLiteral("CB") + coluna);
    form_->addRow(QString(), c);
    vinculos_.push_back({coluna, [this, c, coluna, sim] {
                             // Checked only when the value equals sim; null or any other value
                             // leaves it clear.
                             c->setChecked(cadastro_.registro().active() && cadastro_.valor(coluna).toString() == sim);
                         }});
    connect(c, &QCheckBox::clicked, this, [this, coluna, sim, nao](bool marcado) {
        if (!carregando_)
            guarded([&] { cadastro_.alterar(coluna, marcado ? sim : nao); });
    });
    return c;
}

QComboBox *TFormCadastro::lista(const QString &rotulo)
{
    auto *cb = new QComboBox(this);
    // Editable without inserting: a typed text stays the combo's text but never joins its items;
    // the logic reads the code before its dash.
    cb->setEditable(true);
    cb->setInsertPolicy(QComboBox::NoInsert);
    cb->setMinimumWidth(320);
    form_->addRow(rotulo, cb);
    return cb;
}

// ---- products ----

TFormProduto::TFormProduto(TDM &dm, QWidget *parent)
    : TFormCadastro(logica_, QStringLiteral("Cadastro de Produto"), QStringLiteral("Produto Varejo"), parent), dm_(dm),
      logica_(dm)
{
    // Only the reference to logica_ is handed to the base, which does not use it before showEvent.
    setObjectName(QStringLiteral("FormProduto"));
    // The code is shown but never typed; Gravar gives it.
    somenteLeitura(campo(QStringLiteral("Código"), QStringLiteral("procod"), Tipo::Inteiro));
    // Only these nine edits follow camposHabilitados; the code, the checkboxes and the tax rule
    // list stay enabled.
    editaveis_ = {campo(QStringLiteral("Descrição"), QStringLiteral("prodes"), Tipo::Maiusculas),
                  campo(QStringLiteral("Descrição reduzida"), QStringLiteral("prodesreduzida"), Tipo::Maiusculas, 150),
                  campo(QStringLiteral("Código de barras"), QStringLiteral("procodbar"), Tipo::Texto, 20)};
    marca(QStringLiteral("Ativo"), QStringLiteral("prosta"), QStringLiteral("A"), QStringLiteral("I"));
    editaveis_.push_back(campo(QStringLiteral("Embalagem"), QStringLiteral("proemb"), Tipo::Maiusculas));
    editaveis_.push_back(campo(QStringLiteral("UN"), QStringLiteral("proun"), Tipo::Maiusculas, 2));
    editaveis_.push_back(campo(QStringLiteral("Mult"), QStringLiteral("promult"), Tipo::Decimal));
    editaveis_.push_back(campo(QStringLiteral("R$ Venda"), QStringLiteral("provl"), Tipo::Decimal));
    editaveis_.push_back(campo(QStringLiteral("%Desc"), QStringLiteral("prodesc"), Tipo::Decimal));
    editaveis_.push_back(campo(QStringLiteral("NCM"), QStringLiteral("proncm"), Tipo::Texto, 8));
    CBTributacao = lista(QStringLiteral("Tributação"));
    CBTributacao->setObjectName(QStringLiteral("CBTributacao"));
    // The text goes to the logic as typed or chosen, without starting a record; its code is read
    // at save.
    connect(CBTributacao, &QComboBox::currentTextChanged, this, [this](const QString &t) { logica_.tributacao = t; });
    marca(QStringLiteral("Balança"), QStringLiteral("probalanca"), QStringLiteral("S"), QStringLiteral("N"));
    resize(620, 560);
}

void TFormProduto::habilitarCampos()
{
    for (QWidget *w : editaveis_)
        w->setEnabled(logica_.camposHabilitados());
}

void TFormProduto::mostrarListas()
{
    const QString texto = logica_.tributacao;
    // The text is saved before clear and the signals are blocked, so refilling the items leaves
    // logica_.tributacao as it was.
    const QSignalBlocker bloqueio(CBTributacao);
    CBTributacao->clear();
    CBTributacao->addItems(logica_.tributacoes);
    CBTributacao->setEditText(texto);
}

void TFormProduto::aposBusca() { logica_.mostrarTributacao(); }

std::unique_ptr<TFormBusca> TFormProduto::criarBusca()
{
    auto f = std::make_unique<TFormBusca>(
        buscaProduto(dm_.FDConnection1),
        [this](const db::Result &r, int linha) {
            // A product is found by code and packaging together, both read from the search row.
            dm_.AbrirPro(r.value(linha, r.columnIndex(QStringLiteral("procod"))).toInt(),
                         r.value(linha, r.columnIndex(QStringLiteral("proembcod"))).toInt());
        },
        true, this);
    f->setObjectName(QStringLiteral("FormBuscaProduto"));
    return f;
}

// ---- tax rules ----

TFormTrib::TFormTrib(TDM &dm, QWidget *parent)
    : TFormCadastro(logica_, QStringLiteral("Cadastro de Tributação"), QStringLiteral("Tributação Varejo"), parent), dm_(dm),
      logica_(dm)
{
    setObjectName(QStringLiteral("FormTrib"));
    somenteLeitura(campo(QStringLiteral("Código"), QStringLiteral("tribcod"), Tipo::Inteiro));
    campo(QStringLiteral("Descrição"), QStringLiteral("tribdes"), Tipo::Maiusculas);
    campo(QStringLiteral("CFOP"), QStringLiteral("tribcfopcod"), Tipo::Inteiro);
    campo(QStringLiteral("CSOSN"), QStringLiteral("tribcsosncod"), Tipo::Inteiro);
    campo(QStringLiteral("Aliq ICMS"), QStringLiteral("tribicms"), Tipo::Decimal);
    campo(QStringLiteral("CST"), QStringLiteral("tribcst"), Tipo::Texto);
    campo(QStringLiteral("% Red. BC ICMS"), QStringLiteral("tribpercredbcicms"), Tipo::Decimal);
    resize(560, 400);
}

std::unique_ptr<TFormBusca> TFormTrib::criarBusca()
{
    auto f = std::make_unique<TFormBusca>(
        buscaTrib(dm_.FDConnection1),
        [this](const db::Result &r, int linha) { dm_.AbrirTrib(r.value(linha, r.columnIndex(QStringLiteral("tribcod"))).toInt()); },
        true, this);
    f->setObjectName(QStringLiteral("FormBuscaTrib"));
    return f;
}

// ---- users ----

TFormUsu::TFormUsu(TDM &dm, QWidget *parent)
    : TFormCadastro(logica_, QStringLiteral("Cadastro de Usuário"), QStringLiteral("Usuário Varejo"), parent), dm_(dm),
      logica_(dm)
{
    setObjectName(QStringLiteral("FormUsu"));
    somenteLeitura(campo(QStringLiteral("Código"), QStringLiteral("usucod"), Tipo::Inteiro));
    campo(QStringLiteral("Usuário"), QStringLiteral("usuusuario"), Tipo::Maiusculas);
    EditSenha = campo(QStringLiteral("Senha"), QStringLiteral("ususenha"), Tipo::Senha);
    // Typing a password starts the record like any other field and enables Gravar.
    connect(EditSenha, &QLineEdit::textEdited, this, [this](const QString &t) {
        guarded([&] { logica_.digitarSenha(t); });
        bbGravar->setEnabled(logica_.botoes().gravar);
    });
    campo(QStringLiteral("% Max de Desconto"), QStringLiteral("usudesc"), Tipo::Decimal);
    marca(QStringLiteral("Operador"), QStringLiteral("usuperfiloperador"), QStringLiteral("S"), QStringLiteral("N"));
    marca(QStringLiteral("Fiscal"), QStringLiteral("usuperfilfiscal"), QStringLiteral("S"), QStringLiteral("N"));
    resize(520, 360);
}

void TFormUsu::mostrarListas()
{
    // The password field shows only what is being typed, never the stored digest.
    if (EditSenha->text() != logica_.senha())
        EditSenha->setText(logica_.senha());
    // A chosen user shows the hint that an empty password keeps the stored one.
    EditSenha->setPlaceholderText(logica_.escolhido() ? QStringLiteral("(sem alteração)") : QString());
}

std::unique_ptr<TFormBusca> TFormUsu::criarBusca()
{
    auto f = std::make_unique<TFormBusca>(
        buscaUsu(dm_.FDConnection1),
        [this](const db::Result &r, int linha) { dm_.AbrirUsu(r.value(linha, r.columnIndex(QStringLiteral("usucod"))).toInt()); },
        true, this);
    f->setObjectName(QStringLiteral("FormBuscaUsu"));
    return f;
}

// ---- companies ----

TFormEmp::TFormEmp(TDM &dm, QWidget *parent)
    : TFormCadastro(logica_, QStringLiteral("Cadastro de Empresa"), QStringLiteral("Empresa Varejo"), parent), dm_(dm),
      logica_(dm)
{
    setObjectName(QStringLiteral("FormEmp"));
    somenteLeitura(campo(QStringLiteral("Código"), QStringLiteral("empcod"), Tipo::Inteiro));
    campo(QStringLiteral("Razão"), QStringLiteral("empdes"), Tipo::Maiusculas);
    campo(QStringLiteral("Fantasia"), QStringLiteral("empfan"), Tipo::Maiusculas, 150);
    campo(QStringLiteral("CNPJ / CPF"), QStringLiteral("empcnpj"), Tipo::Texto, 20);
    campo(QStringLiteral("Insc.Estadual"), QStringLiteral("empie"), Tipo::Texto);
    campo(QStringLiteral("Endereço"), QStringLiteral("emprua"), Tipo::Texto, 120);
    campo(QStringLiteral("Bairro"), QStringLiteral("empbai"), Tipo::Texto, 120);
    campo(QStringLiteral("Nº"), QStringLiteral("empendernum"), Tipo::Texto, 8);
    campo(QStringLiteral("CEP"), QStringLiteral("empcep"), Tipo::Inteiro, 8);
    campo(QStringLiteral("Telefone"), QStringLiteral("empfone"), Tipo::Texto, 20);
    CBUF = lista(QStringLiteral("UF"));
    CBUF->setObjectName(QStringLiteral("CBUF"));
    CBMunicipio = lista(QStringLiteral("Município"));
    CBMunicipio->setObjectName(QStringLiteral("CBMunicipio"));
    // A UF change refills the towns and shows the municipality the logic kept, which is empty when
    // it belongs to another state.
    connect(CBUF, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        guarded([&] {
            logica_.alterarUf(t);
            const QSignalBlocker bloqueio(CBMunicipio);
            CBMunicipio->clear();
            CBMunicipio->addItems(logica_.municipios);
            CBMunicipio->setEditText(logica_.municipio);
        });
    });
    connect(CBMunicipio, &QComboBox::currentTextChanged, this, [this](const QString &t) { logica_.municipio = t; });
    resize(640, 620);
}

void TFormEmp::mostrarListas()
{
    // Both combos are blocked so refilling them neither reloads the towns through the UF handler
    // nor overwrites the kept texts.
    const QSignalBlocker a(CBUF), b(CBMunicipio);
    const QString uf = logica_.uf, municipio = logica_.municipio;
    CBUF->clear();
    CBUF->addItems(logica_.ufs);
    CBUF->setEditText(uf);
    CBMunicipio->clear();
    CBMunicipio->addItems(logica_.municipios);
    CBMunicipio->setEditText(municipio);
}

void TFormEmp::aposBusca() { logica_.mostrarLocalidade(); }

std::unique_ptr<TFormBusca> TFormEmp::criarBusca()
{
    auto f = std::make_unique<TFormBusca>(
        buscaEmp(dm_.FDConnection1),
        [this](const db::Result &r, int linha) { dm_.AbrirEmp(r.value(linha, r.columnIndex(QStringLiteral("empcod"))).toInt()); },
        true, this);
    f->setObjectName(QStringLiteral("FormBuscaEmp"));
    return f;
}

// ---- main window ----

TFormPrincipal::TFormPrincipal(TDM &dm, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormPrincipal"));
    setWindowTitle(QStringLiteral("Storekeep"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *banda = new QWidget(central);
    banda->setObjectName(QStringLiteral("Banda"));
    banda->setStyleSheet(QStringLiteral("QWidget#Banda { background: #a0a0a0; }"));
    banda->setAutoFillBackground(true);
    auto *bl = new QHBoxLayout(banda);
    auto *figura = new QLabel(banda);
    QPixmap pix(55, 55);
    pix.fill(Qt::transparent);
    {
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(kCor);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(4, 8, 47, 40), 6, 6);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 18, QFont::Bold));
        p.drawText(QRectF(4, 8, 47, 40), Qt::AlignCenter, QStringLiteral("S"));
    }
    figura->setPixmap(pix);
    figura->setFixedSize(55, 55);
    bl->addWidget(figura);
    auto *versao = new QLabel(QStringLiteral("Storekeep [22.02.07.1]  "), banda);
    versao->setObjectName(QStringLiteral("LabelVersao"));
    versao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    versao->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 16px;").arg(kCor.name()));
    bl->addWidget(versao, 1);
    layout->addWidget(banda);

    auto *grade = new QGridLayout;
    grade->setContentsMargins(24, 16, 24, 16);
    grade->setSpacing(16);
    const auto grande = [&](const QString &texto, const char *nome, QStyle::StandardPixmap icone) {
        auto *b = new QToolButton(central);
        b->setObjectName(QLatin1String(nome));
        b->setFixedSize(75, 75);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(style()->standardIcon(icone));
        b->setIconSize(QSize(28, 28));
        b->setText(texto);
        b->setStyleSheet(QStringLiteral("font-size: 10px;"));
        return b;
    };
    bbCadProduto = grande(QStringLiteral("Cadastro de\nProdutos"), "bbCadProduto", QStyle::SP_FileIcon);
    bbCadTrib = grande(QStringLiteral("Cadastro de\nTributação"), "bbCadTrib", QStyle::SP_FileDialogDetailedView);
    bbCadUsu = grande(QStringLiteral("Cadastro de\nUsuários"), "bbCadUsu", QStyle::SP_DirHomeIcon);
    bbCadEmp = grande(QStringLiteral("Cadastro de\nEmpresas"), "bbCadEmp", QStyle::SP_ComputerIcon);
    bbVendasAcu = grande(QStringLiteral("Vendas\nAcumuladas"), "bbVendasAcu", QStyle::SP_FileDialogListView);
    bbCurvaABC = grande(QStringLiteral("Curva ABC\nProduto"), "bbCurvaABC", QStyle::SP_FileDialogInfoView);
    const QList<QToolButton *> botoes{bbCadProduto, bbCadTrib, bbCadUsu, bbCadEmp, bbVendasAcu, bbCurvaABC};
    // Three buttons per row: index 4 goes to row 1, column 1.
    for (int i = 0; i < botoes.size(); ++i)
        grade->addWidget(botoes[i], i / 3, i % 3);
    layout->addLayout(grade);
    layout->addStretch(1);
    setCentralWidget(central);
    auto *status = new QStatusBar(this);
    auto *painel = new QLabel(status);
    painel->setFixedWidth(50);
    status->addWidget(painel);
    setStatusBar(status);

    // Each window is created once and reused; as a child of the main window, closing it only hides
    // it.
    FormProduto = new TFormProduto(dm, this);
    FormTrib = new TFormTrib(dm, this);
    FormUsu = new TFormUsu(dm, this);
    FormEmp = new TFormEmp(dm, this);
    // raise and activateWindow bring a window that is already open to the front.
    const auto abrir = [](QWidget *w) {
        w->show();
        w->raise();
        w->activateWindow();
    };
    connect(bbCadProduto, &QToolButton::clicked, this, [=, this] { abrir(FormProduto); });
    connect(bbCadTrib, &QToolButton::clicked, this, [=, this] { abrir(FormTrib); });
    connect(bbCadUsu, &QToolButton::clicked, this, [=, this] { abrir(FormUsu); });
    connect(bbCadEmp, &QToolButton::clicked, this, [=, this] { abrir(FormEmp); });
    FormRelVendasAcu = new TFormRelVendasAcu(this);
    FormRelABCPro = new TFormRelABCPro(this);
    connect(bbVendasAcu, &QToolButton::clicked, this, [=, this] { abrir(FormRelVendasAcu); });
    connect(bbCurvaABC, &QToolButton::clicked, this, [=, this] { abrir(FormRelABCPro); });
    resize(526, 361);
}

TFormPrincipal::~TFormPrincipal() = default;

void TFormPrincipal::keyPressEvent(QKeyEvent *e)
{
    // Escape ends the program, the registration windows with it.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

} // namespace corvane::storekeep
