/*
 * Turns the entry line into a product and a quantity. lerEntrada splits the quantity from the code
 * at the first X, and resolverProduto picks the lookup by the code's form and checks what comes
 * back. lerEtiqueta and comCodBar cover scale labels. A code longer than 6 characters is a bar
 * code unless it starts with "2", in which case it is a label carrying the product code and an
 * amount; a shorter code is a product code. The caller supplies the where-condition for each kind,
 * so the same rules serve the sale and the price check.
 */
#include "pos/sale/produtoentrada.h"

#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "common/util/funcao.h"

#include <stdexcept>

namespace corvane::pos {

using db::Value;

// The left join keeps a product that has no trib row. Its tribcfopcod is then not above zero, and
// resolverProduto refuses it as taxation not registered.
const QString kSelectProduto = QStringLiteral(
    "select procod,case when length(trim(procodbar))<13 then null else procodbar end as procodbar,prodes,proemb,proun,provl,"
    "probalanca,promult,proembcod,protipoemb,prodesreduzida,proncm, tribcfopcod,tribcsosncod,tribicms,tribcst,"
    "tribpercredbcicms,procstpiscofinscod from pro left join trib on protribcod=tribcod where");

EntradaProduto lerEntrada(const QString &texto)
{
    EntradaProduto entrada;
    const QString limpo = texto.trimmed();
    // For example, "2x 7891" gives code 7891 and quantity 2, while "7891" alone keeps the default
    // quantity 1.
    const qsizetype x = limpo.indexOf(u'X', 0, Qt::CaseInsensitive);
    if (x < 0) {
        entrada.codigo = RetirarPonto(limpo).trimmed();
        return entrada;
    }
    entrada.temX = true;
    entrada.codigo = RetirarPonto(limpo.mid(x + 1)).trimmed();
    const QString qtde = limpo.left(x).trimmed();
    // "X7891" has nothing before the X, so the quantity stays at 1.
    if (qtde.isEmpty())
        return entrada;
    const auto lida = lerValor(qtde, 4);
    entrada.quantidadeInvalida = !lida;
    entrada.quantidade = lida ? lida->toDouble() : 0.0;
    return entrada;
}

EtiquetaBalanca lerEtiqueta(const QString &codigo)
{
    bool ok = false;
    EtiquetaBalanca etiqueta;
    // For example, "2012340015999" gives procod 123 from "0123" and 15.99 from "01599". Characters
    // 1, 6 and 12 are not read.
    const int procod = codigo.mid(1, 4).toInt(&ok);
    etiqueta.procod = ok ? procod : 0;
    const int centavos = codigo.mid(7, 5).toInt(&ok);
    etiqueta.valor = ok ? centavos / 100.0 : 0.0;
    return etiqueta;
}

Value comCodBar(const Value &pro, const QString &codbar)
{
    std::vector<Value> v;
    // Copies each column in order, putting codbar in place of procodbar only.
    for (std::size_t i = 0; i < pro.size(); ++i)
        v.push_back(i == pro::procodbar ? Value(codbar) : pro[i]);
    return Value(std::move(v));
}

bool ProdutoResolvido::pesavel() const { return tipo == Tipo::Codigo && pro[pro::probalanca].toString() == u"S"; }

ProdutoResolvido resolverProduto(db::Connection &conn, const QString &texto, const CondicoesProduto &condicoes, int embcod)
{
    ProdutoResolvido r;
    r.entrada = lerEntrada(texto);
    const EntradaProduto &e = r.entrada;
    if (e.quantidadeInvalida) {
        r.recusa = ProdutoResolvido::Recusa::QuantidadeInvalida;
        return r;
    }
    // The code's length and first character alone choose the lookup. For example, "7891234567890"
    // is a bar code, "2012340015999" is a label and "123" is a product code.
    if (e.codigo.size() > 6 && !e.codigo.startsWith(u'2')) {
        r.tipo = ProdutoResolvido::Tipo::CodBarras;
        r.pro = db::EncontraValor(conn, kSelectProduto + condicoes.codBarras, e.codigo);
    } else if (e.codigo.size() > 6) {
        r.tipo = ProdutoResolvido::Tipo::Etiqueta;
        r.etiqueta = lerEtiqueta(e.codigo);
        r.pro = db::EncontraValor(conn, kSelectProduto + condicoes.etiqueta, r.etiqueta.procod);
    } else {
        r.tipo = ProdutoResolvido::Tipo::Codigo;
        bool ok = false;
        const int procod = e.codigo.toInt(&ok);
        // A chosen package (embcod 1 or more) narrows the lookup by code to that package. Bar
        // codes and labels ignore it.
        r.pro = embcod >= 1 ? db::EncontraValor(conn, kSelectProduto + condicoes.codigoEmbalagem,
                                                {Value(ok ? procod : 0), Value(embcod)})
                            : db::EncontraValor(conn, kSelectProduto + condicoes.codigo, ok ? procod : 0);
    }
    // Refused before any quantity is worked out: nothing to divide by, nothing to weigh.
    if (r.pro[pro::procod].toInt() <= 0) {
        r.recusa = ProdutoResolvido::Recusa::ProdutoNaoLocalizado;
        return r;
    }
    if (r.pro[pro::tribcfopcod].toInt() <= 0) {
        r.recusa = ProdutoResolvido::Recusa::TributacaoNaoCadastrada;
        return r;
    }
    r.preco = r.pro[pro::provl].toCurrency();
    if (r.tipo == ProdutoResolvido::Tipo::Etiqueta) {
        if (r.preco <= Currency())
            throw std::runtime_error(QStringLiteral("Produto %1 sem preço: a quantidade da etiqueta não pode ser calculada.")
                                         .arg(r.pro[pro::procod].toInt())
                                         .toStdString());
        r.subTotal = Currency::fromDouble(r.etiqueta.valor);
        // The quantity is the label's amount divided by the price, to 4 decimals. For example,
        // 15.99 at 7.99 gives about 2.0013.
        r.qt = r.subTotal.dividedBy(r.preco, 4, Rounding::System);
        // The line records the scanned label as its bar code.
        r.pro = comCodBar(r.pro, e.codigo);
    } else {
        r.qt = Currency::fromDouble(e.quantidade);
        // For a typed quantity, the amount is quantity times price to the cent.
        r.subTotal = valorLinha(r.qt, r.preco);
    }
    return r;
}

} // namespace corvane::pos
