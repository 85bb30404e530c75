#include "pos/till/bobina.h"

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "common/util/funcao.h"

namespace corvane::pos {

using db::Value;

namespace {

QString caber(const QString &linha) { return linha.left(kColunasBobina); }

// Left part, then the right part aligned at largura; on two lines when both do not fit.
QStringList emColunas(const QString &esquerda, const QString &direita, int largura)
{
    if (esquerda.size() + direita.trimmed().size() + 1 <= kColunasBobina)
        return {esquerda + LPad(direita.trimmed(), std::max<int>(largura - esquerda.size(), direita.trimmed().size() + 1), u' ')};
    return {caber(esquerda), LPad(direita.trimmed(), largura, u' ')};
}

QString codigoBobina(const QString &codbar)
{
    bool numerico = false;
    const double codigo = codbar.toDouble(&numerico);
    return FormatFloat("0000000000000", numerico ? codigo : 0.0);
}

} // namespace

QString aliquotaTexto(const Value &v)
{
    if (v.isEmpty())
        return {};
    return FormatFloat("0.####", v.toCurrency());
}

QString regua() { return QString(kColunasBobina, u'-'); }

QStringList linhasItem(const ItemBobina &item)
{
    QStringList linhas{caber(FormatFloat("0000", static_cast<double>(item.seq)) + u' ' + codigoBobina(item.codbar) + u' ' +
                             item.descricao)};
    const QString qtd = FormatFloat("#,##0.0000", item.etiqueta ? Currency::fromUnits(Currency::kScale) : item.qt);
    const QString preco = FormatFloat("#,##0.00", item.etiqueta ? item.valor : item.preco);
    const QString esquerda = RPad(qtd + (item.etiqueta ? QStringLiteral("UN") : item.un) + QStringLiteral(" X ") + preco, 18, u' ');
    const QString direita = LPad(item.aliquota, 8, u' ') + LPad(FormatFloat("#,##0.00", item.valor) + u'g', 18, u' ');
    if (esquerda.size() + direita.size() <= kColunasBobina)
        linhas << esquerda + direita;
    else
        linhas << emColunas(esquerda, direita, 44);
    return linhas;
}

QString linhaCancelamento(int seq, Currency valor)
{
    return QStringLiteral("Cancelamento de item: ") + FormatFloat("000", static_cast<double>(seq)) +
           LPad(FormatFloat("#,##0.00", -valor), 19, u' ');
}

QString linhaDescontoItem(int seq, Currency valor)
{
    return QStringLiteral("Desconto no item: ") + FormatFloat("000", static_cast<double>(seq)) +
           LPad(FormatFloat("#,##0.00", -valor), 23, u' ');
}

QString linhaValor(const QString &rotulo, Currency valor)
{
    const QString v = FormatFloat("#,##0.00", valor);
    const QString r = rotulo.left(kColunasBobina - v.size() - 1);
    return r + LPad(v, std::min<int>(35, kColunasBobina - r.size()), u' ');
}

std::vector<LinhaBobina> cabecalhoBobina(db::Connection &conn, const QString &cpf, const QString &nome, const QString &endereco,
                                         const Value &cupcod)
{
    const Value emp =
        db::EncontraValor(conn, QStringLiteral("select empcnpj, empdes, emprua, empbai, empfone from emp limit 1"), QString());
    std::vector<LinhaBobina> l;
    const auto add = [&l](const QString &texto, bool negrito = false) { l.push_back({caber(texto), negrito}); };
    add(regua());
    add(QStringLiteral("CNPJ: ") + emp[0].toString() + u' ' + emp[1].toString());
    add(emp[2].toString() + u' ' + emp[3].toString());
    add(QStringLiteral("fone: ") + emp[4].toString());
    add(regua());
    add(QString());
    add(regua());
    add(QStringLiteral("CNPJ/CPF CONSUMIDOR: ") + cpf);
    add(QStringLiteral("NOME: ") + nome);
    add(QStringLiteral("END: ") + endereco);
    add(regua());
    add(QString());
    add(QStringLiteral("             CONTROLE N ") + cupcod.toString(), true);
    add(QStringLiteral("ITEM CÓD  DESCRIÇÃO"), true);
    add(QStringLiteral("QTD.UN.VL_UNIT(R$)      ST       VL_ITEM(R$)"), true);
    add(regua(), true);
    return l;
}

std::vector<LinhaBobina> bobinaDoCupom(db::Connection &conn, const Value &cupcod)
{
    const Value cup = db::EncontraValor(
        conn,
        QStringLiteral("select cupclicnpjcpf, cupclides, cupclirua, cuptotal, coalesce(cupdesc,0), cuptotalhorario, "
                       "coalesce(cuptroco,0) from cupom where cupcod=:0"),
        cupcod);
    std::vector<LinhaBobina> l = cabecalhoBobina(conn, cup[0].toString(), cup[1].toString(), cup[2].toString(), cupcod);
    const auto add = [&l](const QString &texto, bool negrito = false) { l.push_back({texto, negrito}); };

    const db::Result itens = conn.exec(
        QStringLiteral("select itemseq, itemcodbar, itemprodes, itemqt, itemproun, itemvltab, itemvltotal, itemtribaliqicms, "
                       "itemcanchorario is not null from item where itemcupcod=:0 order by itemseq, itemcod"),
        cupcod);
    for (int r = 0; r < itens.rows(); ++r) {
        ItemBobina item;
        item.seq = static_cast<int>(itens.value(r, 0).toInt());
        item.codbar = itens.value(r, 1).toString();
        item.descricao = itens.value(r, 2).toString();
        item.qt = itens.value(r, 3).toCurrency();
        item.un = itens.value(r, 4).toString();
        item.preco = itens.value(r, 5).toCurrency();
        item.aliquota = aliquotaTexto(itens.value(r, 7));
        // Selling a code of more than 6 characters that starts with "2" is always a scale label.
        item.etiqueta = item.codbar.size() > 6 && item.codbar.startsWith(u'2');
        const Currency valor = itens.value(r, 6).toCurrency();
        const Currency bruto = valorLinha(item.qt, item.preco);
        item.valor = bruto;
        for (const QString &t : linhasItem(item))
            add(t);
        if (bruto > valor)
            add(linhaDescontoItem(item.seq, bruto - valor));
        if (itens.value(r, 8).toBool())
            add(linhaCancelamento(item.seq, valor));
    }

    if (cup[5].isEmpty())
        return l;
    const Currency total = cup[3].toCurrency(), desconto = cup[4].toCurrency();
    add(regua());
    if (desconto > Currency()) {
        add(linhaValor(QStringLiteral("Subtotal R$ "), total + desconto), true);
        add(linhaValor(QStringLiteral("Desconto no total "), desconto), true);
    }
    add(linhaValor(QStringLiteral("Total R$ "), total), true);
    const db::Result pags = conn.exec(
        QStringLiteral("select pagfindes, pagpago from pag where pagcupcod=:0 and pagcanchorario is null order by pagseq, pagcod"),
        cupcod);
    for (int r = 0; r < pags.rows(); ++r)
        add(linhaValor(pags.value(r, 0).toString() + u' ', pags.value(r, 1).toCurrency()));
    if (cup[6].toCurrency() > Currency())
        add(linhaValor(QStringLiteral("Troco R$ "), cup[6].toCurrency()));
    return l;
}

QString textoBobina(const std::vector<LinhaBobina> &linhas)
{
    QStringList t;
    for (const LinhaBobina &l : linhas)
        t << l.texto;
    return t.join(u'\n');
}

} // namespace corvane::pos
