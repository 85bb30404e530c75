#pragma once
// The customer and product searches and the price check, without widgets: the typed search
// over a grid's own columns (the model the grid shows) and the price check's evaluation of Enter.

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "pos/sale/produtoentrada.h"
#include "pos/till/prompts.h"

#include <QAbstractTableModel>
#include <QList>
#include <functional>
#include <optional>

namespace corvane::pos {

// One column of a search grid: its caption and the field it shows and searches.
struct ColunaBusca {
    QString titulo;
    QString campo;
    bool dinheiro = false;   // shown with "#,##0.00", right-aligned
    bool numero = false;     // right-aligned
};

// The typed search of a search window, and the model its grid shows. Every key runs the query
// anew with the rows whose searched column, as text, contains the search text without regard to
// case. The text is bound as a parameter and matched literally ("%", "_" and "\" escaped); the
// searched field is always one of the grid's own columns.
class Busca : public QAbstractTableModel {
    Q_OBJECT
public:
    // select: the select list and table ("select * from cli"); filtro: a condition always
    // applied (may be empty); ordem: the order by list.
    Busca(db::Connection &conn, QString select, QString filtro, QString ordem, QList<ColunaBusca> colunas,
          QObject *parent = nullptr);

    const QList<ColunaBusca> &colunas() const { return colunas_; }

    // The searched column: an index into colunas(); anything else is ignored. The search text
    // stays and applies to the new column at the next key.
    int colunaBusca() const { return colunaBusca_; }
    void setColunaBusca(int coluna);
    // What PanelCampoBusca shows: the searched column's title in upper case.
    QString campoBusca() const;
    // What EditBusca shows.
    const QString &textoBusca() const { return texto_; }

    // A character typed: appended in upper case and searched. A space while the text is empty
    // and characters that do not print are ignored (false).
    bool digitar(const QString &caractere);
    // Backspace: drops the last character (if any) and searches.
    void apagar();
    // F3: clears the text; the list stays as it is.
    void limpar() { texto_.clear(); }
    // Runs the query with the current text; an empty text lists every row.
    void pesquisar();
    // Lists every row; the text is kept.
    void abrir();

    int registros() const { return query_.recordCount(); }
    db::Value campo(int linha, const QString &nome) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void executar(const QString &texto);

    db::Query query_;
    QString select_, filtro_, ordem_;
    QList<ColunaBusca> colunas_;
    QList<int> indices_;   // result column of each grid column
    int colunaBusca_ = 0;
    QString texto_;
};

// TFormCli's search: customers by fantasy name first.
class BuscaCliente : public Busca {
    Q_OBJECT
public:
    explicit BuscaCliente(db::Connection &conn, QObject *parent = nullptr);

    // Showing the window: no customer chosen yet, searching the "Fantasia" column.
    void FormShow();
    // Enter: with at least one row the customer is chosen and the window closes (true).
    bool confirmar();
    // Esc.
    void desistir() { ClienteSelecionado = false; }
    // The customer of a row of the list.
    Customer cliente(int linha) const;

    bool ClienteSelecionado = false;
};

// TFormPro's search over the active products.
class BuscaProduto : public Busca {
    Q_OBJECT
public:
    explicit BuscaProduto(db::Connection &conn, QObject *parent = nullptr);

    // Showing the window: no product chosen, every active product listed, searching "Produto"
    // when choosing one to sell and "Cód.Barras" when only browsing.
    void FormShow();
    // Enter, with at least one row: chooses the product and closes (true) when Acao is "VENDA";
    // otherwise clears the search text and stays.
    bool confirmar();
    void desistir() { ProdutoSelecionado = false; }
    ProdutoEscolhido produto(int linha) const;

    QString Acao;   // "VENDA" to choose a product to sell; anything else browses
    bool ProdutoSelecionado = false;
};

// What the price check shows after Enter; a control without a value keeps its text.
struct TelaConsulta {
    std::optional<QString> painel, mens, qtde, vlUnit, subTotal;
    bool focarMens = false;
    bool selecionarMens = false;
};

// The price check: reads an entry the way the sale screen does and says what to show, selling
// nothing.
class ConsultaPreco {
public:
    // lerBalanca: one reading of the scale in kg (3000 ms at most); 0 when the scale is not
    // active or did not answer.
    ConsultaPreco(db::Connection &conn, std::function<double()> lerBalanca);

    // Called before a weighed product is weighed: clear the quantity and the subtotal and let
    // the window repaint.
    std::function<void()> antesDePesar;

    TelaConsulta MeuENTER(const QString &entrada);

private:
    double pesar();
    static double pesoDigitado();

    db::Connection *conn_;
    std::function<double()> lerBalanca_;
};

} // namespace corvane::pos
