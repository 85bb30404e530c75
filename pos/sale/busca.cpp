/*
 * Builds searchable grids of database rows for Qt views. Busca assembles a select from a fixed
 * base, an optional fixed filter, a literal contains-match on the chosen column and a fixed order.
 * It exposes the result as a table model whose columns come from its ColunaBusca list, and each
 * typed character or backspace reruns the query inside a model reset. BuscaCliente and
 * BuscaProduto fix the query and columns for customers and active products, and turn a chosen row
 * into a record. ConsultaPreco resolves a typed code for the price check and weighs scale products
 * through a callback, falling back to a typed weight.
 */
#include "pos/sale/busca.h"

#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/till/funcao.h"

#include <stdexcept>

namespace corvane::pos {

using db::Value;

// ---------------------------------------------------------------------------------------------

namespace {

// The text as an ILIKE pattern that matches it anywhere, literally: the escape character is "\".
QString padraoContem(const QString &texto)
{
    // Puts a backslash before each backslash, percent and underscore, so "50%" matches the literal
    // text 50%. The resulting pattern is %50\%%.
    QString escapado;
    escapado.reserve(texto.size() + 8);
    for (const QChar c : texto) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escapado += u'\\';
        escapado += c;
    }
    return u'%' + escapado + u'%';
}

// Numbers and money right-aligned, text on the left.
QVariant alinhamento(const ColunaBusca &coluna)
{
    const Qt::Alignment a = (coluna.dinheiro || coluna.numero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    return a.toInt();
}

} // namespace

Busca::Busca(db::Connection &conn, QString select, QString filtro, QString ordem, QList<ColunaBusca> colunas,
             QObject *parent)
    : QAbstractTableModel(parent), query_(conn), select_(std::move(select)), filtro_(std::move(filtro)),
      ordem_(std::move(ordem)), colunas_(std::move(colunas))
{
}

void Busca::setColunaBusca(int coluna)
{
    // Indices outside the column list are ignored, and the previous search column stays.
    if (coluna >= 0 && coluna < colunas_.size())
        colunaBusca_ = coluna;
}

// The search column's title, upper-cased.
QString Busca::campoBusca() const { return colunas_[colunaBusca_].titulo.toUpper(); }

bool Busca::digitar(const QString &caractere)
{
    // Only printable characters extend the text, and a leading space is refused. Upper-casing does
    // not narrow the match, since ilike ignores case.
    if (caractere.isEmpty() || !caractere.front().isPrint())
        return false;
    if (caractere == u" " && texto_.isEmpty())
        return false;
    texto_ += caractere.toUpper();
    pesquisar();
    return true;
}

void Busca::apagar()
{
    // Chopping an empty text leaves it empty, and the query still runs, listing every row the
    // filter allows.
    texto_.chop(1);
    pesquisar();
}

void Busca::pesquisar() { executar(texto_); }

void Busca::abrir() { executar({}); }

void Busca::executar(const QString &texto)
{
    QStringList condicoes;
    // The fixed filter and the typed match are joined with "and"; with neither, no where clause is
    // added.
    if (!filtro_.isEmpty())
        condicoes << filtro_;
    db::Parametro parametro;
    if (!texto.isEmpty()) {
        // The field comes from the grid's own list, never from what was typed.
        condicoes << QStringLiteral("cast(%1 as varchar) ilike :0 escape '\\'").arg(colunas_[colunaBusca_].campo);
        // The typed text reaches the query only as parameter :0. The cast lets numeric columns
        // match by their digits, so typing 12 finds code 3120.
        parametro = padraoContem(texto);
    }
    QString sql = select_;
    if (!condicoes.isEmpty())
        sql += QStringLiteral(" where ") + condicoes.join(QStringLiteral(" and "));
    sql += QStringLiteral(" order by ") + ordem_;

    // The reset brackets the reopen, so views never read old rows against new columns. A failed
    // open still ends the reset before rethrowing, leaving indices_ empty.
    beginResetModel();
    query_.setSql(sql);
    query_.setParams(parametro);
    indices_.clear();
    try {
        db::sql_OpenQuery(query_);
    } catch (...) {
        endResetModel();
        throw;
    }
    for (const ColunaBusca &c : colunas_)
        indices_ << query_.result().columnIndex(c.campo);
    endResetModel();
}

Value Busca::campo(int linha, const QString &nome) const
{
    // Rows out of range and unknown field names give a null Value.
    if (linha < 0 || linha >= registros())
        return {};
    const int coluna = query_.result().columnIndex(nome);
    return coluna < 0 ? Value() : query_.result().value(linha, coluna);
}

int Busca::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : registros(); }

int Busca::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(colunas_.size());
}

QVariant Busca::data(const QModelIndex &index, int role) const
{
    // Cells past indices_ give nothing, which covers the time before the first successful open.
    if (!index.isValid() || index.row() >= registros() || index.column() >= indices_.size())
        return {};
    const ColunaBusca &coluna = colunas_[index.column()];
    if (role == Qt::TextAlignmentRole)
        return alinhamento(coluna);
    if (role != Qt::DisplayRole)
        return {};
    const int campo = indices_[index.column()];
    // Null values and missing columns show as empty text. Money columns get grouping and two
    // decimals, and the others show plain text.
    if (campo < 0 || query_.result().isNull(index.row(), campo))
        return QString();
    const Value valor = query_.result().value(index.row(), campo);
    return coluna.dinheiro ? FormatFloat("#,##0.00", valor.toCurrency()) : valor.toString();
}

QVariant Busca::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= colunas_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const ColunaBusca &coluna = colunas_[section];
    switch (role) {
    case Qt::DisplayRole: return coluna.titulo;
    case Qt::TextAlignmentRole: return alinhamento(coluna);
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Positions in each grid's column list: the customer grid searches Fantasia, and the product grid
// searches Produto or Cód.Barras.
constexpr int kColunaFantasia = 2;
constexpr int kColunaCodBarras = 1;
constexpr int kColunaProduto = 2;

} // namespace

BuscaCliente::BuscaCliente(db::Connection &conn, QObject *parent)
    : Busca(conn, QStringLiteral("select * from cli"), {}, QStringLiteral("clifan"),
            {
                {QStringLiteral("Código"), QStringLiteral("clicod"), false, true},
                {QStringLiteral("CPF"), QStringLiteral("clicnpjcpf")},
                {QStringLiteral("Fantasia"), QStringLiteral("clifan")},
                {QStringLiteral("Razão Social"), QStringLiteral("clides")},
            },
            parent)
{
    setColunaBusca(kColunaFantasia);
}

void BuscaCliente::FormShow()
{
    // Each showing starts with nothing selected and searches by Fantasia; the rows from the last
    // search stay listed.
    ClienteSelecionado = false;
    setColunaBusca(kColunaFantasia);
}

bool BuscaCliente::confirmar()
{
    // Confirming needs at least one row listed.
    if (registros() == 0)
        return false;
    ClienteSelecionado = true;
    return true;
}

Customer BuscaCliente::cliente(int linha) const
{
    auto texto = [&](const char *nome) { return campo(linha, QLatin1String(nome)).toString(); };
    auto inteiro = [&](const char *nome) { return static_cast<int>(campo(linha, QLatin1String(nome)).toInt()); };
    Customer c;
    c.Clicod = inteiro("clicod");
    c.CliCPF = texto("clicnpjcpf");
    c.CliDes = texto("clides");
    c.CliFan = texto("clifan");
    c.CliContrib = texto("clicontrib");
    c.CliFone = texto("clifone");
    c.CliCEP = inteiro("clicep");
    c.CliRua = texto("clirua");
    c.CliEnderNum = texto("cliendernum");
    c.CliEnderCompl = texto("cliendercompl");
    c.CliBai = texto("clibai");
    c.CliMun = texto("climun");
    c.CliMunCod = inteiro("climuncod");
    c.CliUF = texto("cliuf");
    return c;
}

// Only active products, those with prosta 'A', ordered by description.
BuscaProduto::BuscaProduto(db::Connection &conn, QObject *parent)
    : Busca(conn, QStringLiteral("select procod,procodbar,prodes,proemb,proun,provl,probalanca,proembcod from pro"),
            QStringLiteral("prosta='A'"), QStringLiteral("prodes"),
            {
                {QStringLiteral("Código"), QStringLiteral("procod"), false, true},
                {QStringLiteral("Cód.Barras"), QStringLiteral("procodbar")},
                {QStringLiteral("Produto"), QStringLiteral("prodes")},
                {QStringLiteral("Embalagem"), QStringLiteral("proemb")},
                {QStringLiteral("Un"), QStringLiteral("proun")},
                {QStringLiteral("Valor"), QStringLiteral("provl"), true},
            },
            parent)
{
    setColunaBusca(kColunaProduto);
}

void BuscaProduto::FormShow()
{
    ProdutoSelecionado = false;
    abrir();
    // The list is reopened unfiltered on each show. Selling searches by description, and any other
    // Acao searches by barcode.
    setColunaBusca(Acao == u"VENDA" ? kColunaProduto : kColunaCodBarras);
}

bool BuscaProduto::confirmar()
{
    if (registros() == 0)
        return false;
    // Outside selling, confirming never selects: limpar is called and false is returned.
    if (Acao == u"VENDA") {
        ProdutoSelecionado = true;
        return true;
    }
    limpar();
    return false;
}

ProdutoEscolhido BuscaProduto::produto(int linha) const
{
    auto texto = [&](const char *nome) { return campo(linha, QLatin1String(nome)).toString(); };
    ProdutoEscolhido p;
    p.procod = static_cast<int>(campo(linha, QStringLiteral("procod")).toInt());
    p.procodbar = texto("procodbar");
    p.prodes = texto("prodes");
    p.proemb = texto("proemb");
    p.proun = texto("proun");
    p.provl = campo(linha, QStringLiteral("provl")).toDouble();
    p.probalanca = texto("probalanca");
    p.proembcod = static_cast<int>(campo(linha, QStringLiteral("proembcod")).toInt());
    return p;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The price check finds any product, of the unit package when named by its code.
const CondicoesProduto kCondicoesConsulta{QStringLiteral(" procodbar=:0"), QStringLiteral(" procod=:0"),
                                          QStringLiteral(" protipoemb='P' and procod=:0"),
                                          QStringLiteral(" protipoemb='P' and procod=:0")};

} // namespace

ConsultaPreco::ConsultaPreco(db::Connection &conn, std::function<double()> lerBalanca)
    : conn_(&conn), lerBalanca_(std::move(lerBalanca))
{
}

TelaConsulta ConsultaPreco::MeuENTER(const QString &entrada)
{
    TelaConsulta tela;
    // A blank entry returns an empty screen without any lookup.
    if (entrada.trimmed().isEmpty())
        return tela;

    const ProdutoResolvido r = resolverProduto(*conn_, entrada, kCondicoesConsulta);
    // The message field takes focus for every looked-up entry, found or refused.
    tela.focarMens = true;
    // Nothing of the product looked up before stays on the screen.
    switch (r.recusa) {
    case ProdutoResolvido::Recusa::QuantidadeInvalida:
        tela.painel = QStringLiteral("QUANTIDADE INVÁLIDA");
        tela.qtde = tela.vlUnit = tela.subTotal = tela.mens = QString();
        tela.selecionarMens = true;
        return tela;
    case ProdutoResolvido::Recusa::ProdutoNaoLocalizado:
        tela.painel = QStringLiteral("PRODUTO NÃO LOCALIZADO");
        tela.mens = tela.qtde = tela.vlUnit = tela.subTotal = QString();
        tela.selecionarMens = true;
        return tela;
    case ProdutoResolvido::Recusa::TributacaoNaoCadastrada:
        tela.painel = QStringLiteral("TRIBUTAÇÃO NÃO CADASTRADA");
        tela.qtde = tela.vlUnit = tela.subTotal = QString();
        tela.selecionarMens = true;
        return tela;
    case ProdutoResolvido::Recusa::Nenhuma:
        break;
    }

    Currency qtde = r.qt, subTotal = r.subTotal;
    // Scale products are weighed only when this till's pdv row has pdvusabalanca 'S'. The subtotal
    // is then recomputed from the weight; otherwise the resolved quantity and subtotal stand.
    if (r.pesavel() &&
        db::EncontraValor(*conn_, QStringLiteral("select pdvusabalanca from pdv where pdvcod=:0"), CodigoPDVLogado).toString() ==
            u"S") {
        qtde = Currency::fromDouble(pesar());
        subTotal = valorLinha(qtde, r.preco);
    }

    tela.painel = r.pro[pro::prodes].toString();
    // Quantity and price are truncated before formatting, never rounded up.
    tela.qtde = FormatFloat("#,##0.000", qtde.rounded(4, Rounding::Truncate));
    tela.vlUnit = FormatFloat("#,##0.00", r.preco.rounded(2, Rounding::Truncate));
    tela.subTotal = subTotal.toText();
    tela.mens = QString();
    return tela;
}

double ConsultaPreco::pesar()
{
    if (antesDePesar)
        antesDePesar();
    // Each reading goes through Arredondar to four places. Without a scale callback the reading is
    // 0, which counts as no reading.
    auto ler = [this] { return Arredondar(lerBalanca_ ? lerBalanca_() : 0.0, 4, "R"); };
    const double peso = ler();
    if (peso > 0)
        return peso;
    // At most one retry: answering no goes straight to typing the weight, and a second failed
    // reading also falls back to typing.
    if (Mensagem(QStringLiteral("Balança sem comunicação. Tentar novamente?"), Confirmacao) == mrNo)
        return pesoDigitado();
    const double outra = ler();
    return outra > 0 ? outra : pesoDigitado();
}

double ConsultaPreco::pesoDigitado()
{
    const InputResult r = prompter().input(QStringLiteral("Informe o peso:"), QStringLiteral("PESO_QTDE"));
    // A cancelled prompt and an unreadable text both give a weight of 0.
    if (!r.selecionou)
        return 0;
    return lerValor(r.text, 4).value_or(Currency()).toDouble();
}

} // namespace corvane::pos
