/*
 * Wires a BuscaProduto over the given connection into the shared search window. The constructor
 * sets the heading and column widths. Showing, confirming and giving up are handed to that search,
 * and produto() returns the product of the grid's current row.
 */
#include "pos/sale/formpro.h"

#include <QLabel>

namespace corvane::pos {

TFormPro::TFormPro(db::Connection &conn, QWidget *parent)
    : TFormBusca(parent), FDQueryPro_(new BuscaProduto(conn, this))
{
    setObjectName(QStringLiteral("FormPro"));
    setWindowTitle(QStringLiteral("Produto"));
    PanelTitulo->setText(QStringLiteral("PRODUTO"));
    setBusca(FDQueryPro_, {100, 170, 0, 130, 70, 130});
}

void TFormPro::setTitulo(const QString &titulo) { PanelTitulo->setText(titulo); }

ProdutoEscolhido TFormPro::produto() const { return FDQueryPro_->produto(linhaAtual()); }

void TFormPro::formShow() { FDQueryPro_->FormShow(); }

bool TFormPro::confirmar() { return FDQueryPro_->confirmar(); }

void TFormPro::desistir() { FDQueryPro_->desistir(); }

} // namespace corvane::pos
