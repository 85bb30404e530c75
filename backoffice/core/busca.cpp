/*
 * Runs a search dialog's queries. FormShow loads the whole table in its order. Each key that tecla
 * accepts changes the typed text, and pesquisar reloads the list filtered on the current column.
 * texto formats one cell of the last result for the grid. The table, order and column names come
 * only from the four factory functions at the end; the typed text reaches the database only as the
 * bound pattern.
 */
#include "backoffice/core/busca.h"

#include "common/util/format.h"

#include <Qt>

namespace corvane::storekeep {

Busca::Busca(db::Connection &conn, QString tabela, QString ordem, std::vector<Coluna> colunas)
    : conn_(conn), tabela_(std::move(tabela)), ordem_(std::move(ordem)), colunas_(std::move(colunas))
{
}

void Busca::FormShow()
{
    digitado_.clear();
    lista_ = conn_.exec(QStringLiteral("select * from %1 order by %2").arg(tabela_, ordem_));
}

void Busca::setColuna(int indice)
{
    // An index out of range, such as the -1 Qt passes when the grid has no current cell, leaves
    // the previous column in place.
    if (indice >= 0 && indice < static_cast<int>(colunas_.size()))
        coluna_ = indice;
}

bool Busca::tecla(int key, const QString &texto)
{
    if (key == Qt::Key_Backspace) {
        digitado_.chop(1);
    } else if (texto.size() == 1 && texto[0].isPrint()) {
        // Returning true consumes the key without changing the text or searching again.
        if (texto[0] == u' ' && digitado_.isEmpty())
            return true;
        digitado_ += texto.toUpper();
    } else {
        // Keys without exactly one printable character, such as arrows and Enter, go back to the
        // grid.
        return false;
    }
    // Backspace on an empty text still searches again; the pattern "%%" then brings back every row
    // whose column is not null.
    pesquisar();
    return true;
}

QString Busca::padrao(const QString &texto)
{
    QString p = texto;
    // The backslash is doubled first so the escapes added next are not doubled again: "5%_a"
    // becomes "5\%\_a", returned as "%5\%\_a%".
    p.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return u'%' + p + u'%';
}

void Busca::pesquisar()
{
    const Coluna &c = colunas_[static_cast<std::size_t>(coluna_)];
    // A masked column leaves the list as it was, although the typed text still grows in the
    // dialog.
    if (c.sigilosa)
        return;
    // A number column is searched as the database writes it: "27,9" as typed is "27.9".
    const int col = lista_.columnIndex(c.campo);
    constexpr unsigned kNumeric = 1700;   // type OID of numeric
    // A column missing from the last result (index -1) is searched as plain text.
    const bool numero = col >= 0 && lista_.columnType(col) == kNumeric;
    QString texto = digitado_;
    if (numero)
        texto.replace(u',', u'.');
    // The cast lets numbers and codes match as substrings; a row whose column is null never
    // matches.
    lista_ = conn_.exec(QStringLiteral("select *\nfrom %1\nwhere cast(%2 as varchar) ilike :0\norder by %3").arg(tabela_, c.campo, ordem_),
                        padrao(texto));
}

QString Busca::texto(int linha, int indice) const
{
    const Coluna &c = colunas_[static_cast<std::size_t>(indice)];
    const int col = lista_.columnIndex(c.campo);
    // An unknown column or a null value shows empty, a masked column included.
    if (col < 0 || lista_.isNull(linha, col))
        return {};
    if (c.sigilosa)
        return QStringLiteral("********");
    const db::Value v = lista_.value(linha, col);
    // Numeric values show with thousands grouping and two decimals, as FormatFloat's pattern asks.
    if (v.kind() == db::Value::Kind::Numeric)
        return FormatFloat("#,##0.00", v.toCurrency());
    return v.toString();
}

Busca buscaProduto(db::Connection &conn)
{
    // Each factory fixes the table, its order column and the grid's columns in display order; the
    // first column is the one searched until the user moves to another.
    return Busca(conn, QStringLiteral("pro"), QStringLiteral("prodes"),
                 {{QStringLiteral("procod"), QStringLiteral("Cod")},
                  {QStringLiteral("procodbar"), QStringLiteral("Cod.Barras")},
                  {QStringLiteral("prodes"), QStringLiteral("Produto")},
                  {QStringLiteral("proemb"), QStringLiteral("Embalagem")},
                  {QStringLiteral("proun"), QStringLiteral("UN")},
                  {QStringLiteral("provl"), QStringLiteral("Valor")},
                  {QStringLiteral("proncm"), QStringLiteral("NCM")}});
}

Busca buscaTrib(db::Connection &conn)
{
    return Busca(conn, QStringLiteral("trib"), QStringLiteral("tribdes"),
                 {{QStringLiteral("tribcod"), QStringLiteral("Cod")},
                  {QStringLiteral("tribdes"), QStringLiteral("Tributação")},
                  {QStringLiteral("tribcfopcod"), QStringLiteral("CFOP")},
                  {QStringLiteral("tribcsosncod"), QStringLiteral("CSOSN")},
                  {QStringLiteral("tribcst"), QStringLiteral("CST")},
                  {QStringLiteral("tribicms"), QStringLiteral("Aliq ICMS")},
                  {QStringLiteral("tribpercredbcicms"), QStringLiteral("Redução")}});
}

Busca buscaUsu(db::Connection &conn)
{
    // The password column is the only masked one among the four lists.
    return Busca(conn, QStringLiteral("usu"), QStringLiteral("usuusuario"),
                 {{QStringLiteral("usucod"), QStringLiteral("Cod")},
                  {QStringLiteral("usuusuario"), QStringLiteral("Usuario")},
                  {QStringLiteral("ususenha"), QStringLiteral("Senha"), true},
                  {QStringLiteral("usudesc"), QStringLiteral("% Desc")},
                  {QStringLiteral("usuperfiloperador"), QStringLiteral("Operador")},
                  {QStringLiteral("usuperfilfiscal"), QStringLiteral("Fiscal")}});
}

Busca buscaEmp(db::Connection &conn)
{
    return Busca(conn, QStringLiteral("emp"), QStringLiteral("empdes"),
                 {{QStringLiteral("empcod"), QStringLiteral("Cod")},
                  {QStringLiteral("empcnpj"), QStringLiteral("CNPJ")},
                  {QStringLiteral("empie"), QStringLiteral("IE")},
                  {QStringLiteral("empdes"), QStringLiteral("Razao")},
                  {QStringLiteral("empfan"), QStringLiteral("Fantasia")}});
}

} // namespace corvane::storekeep
