#pragma once
// What the entry line names: "quantity X code" read as the sale screen and the price check read
// it, and the product it resolves to (by bar code, price-carrying scale label or code), with the
// quantity and amount it gives before any weighing.

#include "common/db/connection.h"
#include "common/util/currency.h"

#include <QString>
#include <cstddef>

namespace corvane::pos {

// An entry of the form quantity, X, code. The quantity is read as every typed amount is
// ("1.234" is a thousand two hundred and thirty-four, "1.5" is no number); every "." of the
// code is removed.
struct EntradaProduto {
    QString codigo;           // trimmed text after the first X (either case), or the whole entry
    double quantidade = 1;    // the trimmed text before the X, up to 4 decimals; 1 when empty
    bool quantidadeInvalida = false;   // a quantity typed that is not a number
    bool temX = false;
};
EntradaProduto lerEntrada(const QString &texto);

// A price-carrying scale label (a code longer than 6 characters starting with "2"): characters
// 2 to 5 are the product code, 8 to 12 the amount in cents; each 0 when not a number.
struct EtiquetaBalanca {
    int procod = 0;
    double valor = 0;
};
EtiquetaBalanca lerEtiqueta(const QString &codigo);

// The product record: procod, procodbar (null below 13 characters), prodes, proemb, proun,
// provl, probalanca, promult, proembcod, protipoemb, prodesreduzida, proncm, tribcfopcod,
// tribcsosncod, tribicms, tribcst, tribpercredbcicms, procstpiscofinscod; the select ends in
// "where", the caller's condition follows.
extern const QString kSelectProduto;
// The product record's values by column.
namespace pro {
enum Coluna : std::size_t {
    procod, procodbar, prodes, proemb, proun, provl, probalanca, promult, proembcod, protipoemb, prodesreduzida,
    proncm, tribcfopcod, tribcsosncod, tribicms, tribcst, tribpercredbcicms, procstpiscofinscod
};
} // namespace pro

// The lookup condition of each kind of entry; each caller (sale, price check) has its own.
struct CondicoesProduto {
    QString codBarras;          // :0 the bar code
    QString etiqueta;           // :0 the label's product code
    QString codigo;             // :0 the product code
    QString codigoEmbalagem;    // :0 the product code, :1 the package (when one is chosen)
};

struct ProdutoResolvido {
    enum class Tipo { CodBarras, Etiqueta, Codigo };
    enum class Recusa { Nenhuma, QuantidadeInvalida, ProdutoNaoLocalizado, TributacaoNaoCadastrada };
    Tipo tipo = Tipo::Codigo;
    Recusa recusa = Recusa::Nenhuma;
    EntradaProduto entrada;
    EtiquetaBalanca etiqueta;
    db::Value pro;        // the product record; a label's code stands as its bar code
    Currency qt;          // the quantity typed, or the label's amount over the price
    Currency preco;       // provl
    Currency subTotal;    // qt x price to the cent; the label's own amount for a label
    // A product sold by weight (probalanca "S") named by its code: the scale gives the quantity.
    bool pesavel() const;
};

// Reads the entry and looks the product up. A product without a price named by its scale
// label raises an error: the label cannot say how much was weighed.
ProdutoResolvido resolverProduto(db::Connection &conn, const QString &texto, const CondicoesProduto &condicoes,
                                 int embcod = 0);

// The product record with codbar in place of its bar code.
db::Value comCodBar(const db::Value &pro, const QString &codbar);

} // namespace corvane::pos
