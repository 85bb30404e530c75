#pragma once
// The product search (TFormPro), the same window as the customer search over the active
// products. The caller sets the heading and the action:
//
//   TFormPro form(db::Connection::local(), parent);
//   form.setTitulo("PRODUTO (VENDA)");
//   form.logic().Acao = "VENDA";   // anything else only browses: Enter clears the search
//   form.exec();
//   if (form.logic().ProdutoSelecionado) sell(form.produto());

#include "pos/sale/formcli.h"

namespace corvane::pos {

class TFormPro : public TFormBusca {
    Q_OBJECT
public:
    explicit TFormPro(db::Connection &conn, QWidget *parent = nullptr);

    BuscaProduto &logic() { return *FDQueryPro_; }
    void setTitulo(const QString &titulo);
    // The product of the grid's current row.
    ProdutoEscolhido produto() const;

protected:
    void formShow() override;
    bool confirmar() override;
    void desistir() override;

private:
    BuscaProduto *FDQueryPro_;
};

} // namespace corvane::pos
