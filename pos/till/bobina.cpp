/*
 * Lays out the printed roll of a coupon as lines of text sized to kColunasBobina. bobinaDoCupom
 * reads the coupon, its items and its payments from the database. It builds the header with
 * cabecalhoBobina, then the lines of each item with linhasItem plus any discount and cancellation
 * lines. Once the coupon has a total time, it adds the totals, the payments and the change. Each
 * line carries a bold flag, and textoBobina joins the texts with newlines and drops the flag.
 */
#include "pos/till/bobina.h"

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "common/util/funcao.h"

namespace corvane::pos {

using db::Value;

namespace {

// Cuts a line to the roll's width, so longer text is lost rather than wrapped.
QString caber(const QString &linha) { return linha.left(kColunasBobina); }

// Left part, then the right part aligned at largura; on two lines when both do not fit.
QStringList emColunas(const QString &esquerda, const QString &direita, int largura)
{
    // The right part stays on the same line when both fit with one space between. It is padded to
    // end at largura, but never to less than its own length plus one space.
    if (esquerda.size() + direita.trimmed().size() + 1 <= kColunasBobina)
        return {esquerda + LPad(direita.trimmed(), std::max<int>(largura - esquerda.size(), direita.trimmed().size() + 1), u' ')};
    return {caber(esquerda), LPad(direita.trimmed(), largura, u' ')};
}

QString codigoBobina(const QString &codbar)
{
    // Non-numeric codes print as thirteen zeros, and numeric ones are zero-padded to thirteen
    // digits.
    bool numerico = false;
    const double codigo = codbar.toDouble(&numerico);
    return FormatFloat("0000000000000", numerico ? codigo : 0.0);
}

} // namespace

QString aliquotaTexto(const Value &v)
{
    // An empty rate prints as nothing. Otherwise it shows up to four decimals, so 18 prints as 18
    // and 12.5 as 12.5.
    if (v.isEmpty())
        return {};
    return FormatFloat("0.####", v.toCurrency());
}

QString regua() { return QString(kColunasBobina, u'-'); }

QStringList linhasItem(const ItemBobina &item)
{
    QStringList linhas{caber(FormatFloat("0000", static_cast<double>(item.seq)) + u' ' + codigoBobina(item.codbar) + u' ' +
                             item.descricao)};
    // For a scale label, the quantity is Currency::fromUnits(Currency::kScale), the unit is UN and
    // the price is the line value.
    const QString qtd = FormatFloat("#,##0.0000", item.etiqueta ? Currency::fromUnits(Currency::kScale) : item.qt);
    const QString preco = FormatFloat("#,##0.00", item.etiqueta ? item.valor : item.preco);
    const QString esquerda = RPad(qtd + (item.etiqueta ? QStringLiteral("UN") : item.un) + QStringLiteral(" X ") + preco, 18, u' ');
    const QString direita = LPad(item.aliquota, 8, u' ') + LPad(FormatFloat("#,##0.00", item.valor) + u'g', 18, u' ');
    // The left part padded to 18 and the right part padded to 26 make 44 columns. The pair goes to
    // emColunas, aligned at column 44, only when together they exceed kColunasBobina.
    if (esquerda.size() + direita.size() <= kColunasBobina)
        linhas << esquerda + direita;
    else
        linhas << emColunas(esquerda, direita, 44);
    return linhas;
}

QString linhaCancelamento(int seq, Currency valor)
{
    // The 22 characters of text and a 3-digit sequence leave 19 columns for the negated value, so
    // it ends at column 44. The discount line below does the same (18 + 3 + 23).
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
    // The label is shortened so the value and one space fit. The value is right-aligned in at most
    // 35 columns, so a 9-character label such as "Total R$ " ends at column 44 when the roll is
    // that wide.
    return r + LPad(v, std::min<int>(35, kColunasBobina - r.size()), u' ');
}

std::vector<LinhaBobina> cabecalhoBobina(db::Connection &conn, const QString &cpf, const QString &nome, const QString &endereco,
                                         const Value &cupcod)
{
    const db::Result r = conn.exec(QStringLiteral("select empcnpj, empdes, emprua, empbai, empfone from emp limit 1"));
    const db::Rows emp(r);
    // With no emp row, every field prints empty.
    const auto campo = [&emp](const char *nome) { return emp.size() > 0 ? emp(0, nome).toString() : QString(); };
    std::vector<LinhaBobina> l;
    const auto add = [&l](const QString &texto, bool negrito = false) { l.push_back({caber(texto), negrito}); };
    add(regua());
    add(QStringLiteral("CNPJ: ") + campo("empcnpj") + u' ' + campo("empdes"));
    add(campo("emprua") + u' ' + campo("empbai"));
    add(QStringLiteral("fone: ") + campo("empfone"));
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
    // These indexes follow the column order of the select above and must change with it.
    enum { cpf, nome, rua, total, desconto, totalhorario, troco };   // the values of cup
    std::vector<LinhaBobina> l = cabecalhoBobina(conn, cup[cpf].toString(), cup[nome].toString(), cup[rua].toString(), cupcod);
    // Unlike the header's add, this one does not cut lines to the roll's width.
    const auto add = [&l](const QString &texto, bool negrito = false) { l.push_back({texto, negrito}); };

    const db::Result itens = conn.exec(
        QStringLiteral("select itemseq, itemcodbar, itemprodes, itemqt, itemproun, itemvltab, itemvltotal, itemtribaliqicms, "
                       "itemcanchorario is not null as cancelado from item where itemcupcod=:0 order by itemseq, itemcod"),
        cupcod);
    const db::Rows item(itens);
    for (int r = 0; r < item.size(); ++r) {
        ItemBobina linha;
        linha.seq = static_cast<int>(item(r, "itemseq").toInt());
        linha.codbar = item(r, "itemcodbar").toString();
        linha.descricao = item(r, "itemprodes").toString();
        linha.qt = item(r, "itemqt").toCurrency();
        linha.un = item(r, "itemproun").toString();
        linha.preco = item(r, "itemvltab").toCurrency();
        linha.aliquota = aliquotaTexto(item(r, "itemtribaliqicms"));
        // Selling a code of more than 6 characters that starts with "2" is always a scale label.
        linha.etiqueta = linha.codbar.size() > 6 && linha.codbar.startsWith(u'2');
        const Currency valor = item(r, "itemvltotal").toCurrency();
        // The printed value is the gross value from valorLinha, while the stored itemvltotal is
        // the net one. If gross is 10,00 and itemvltotal is 9,00, a discount line of -1,00
        // follows.
        const Currency bruto = valorLinha(linha.qt, linha.preco);
        linha.valor = bruto;
        for (const QString &t : linhasItem(linha))
            add(t);
        if (bruto > valor)
            add(linhaDescontoItem(linha.seq, bruto - valor));
        // A cancelled item keeps its lines and gets one more line with its net value negated.
        if (item(r, "cancelado").toBool())
            add(linhaCancelamento(linha.seq, valor));
    }

    // A coupon with no total time yet prints only the header and the items.
    if (cup[totalhorario].isEmpty())
        return l;
    const Currency cuptotal = cup[total].toCurrency(), cupdesc = cup[desconto].toCurrency();
    add(regua());
    // The subtotal is rebuilt as total plus discount, so a total of 90,00 with a discount of 10,00
    // prints a subtotal of 100,00.
    if (cupdesc > Currency()) {
        add(linhaValor(QStringLiteral("Subtotal R$ "), cuptotal + cupdesc), true);
        add(linhaValor(QStringLiteral("Desconto no total "), cupdesc), true);
    }
    add(linhaValor(QStringLiteral("Total R$ "), cuptotal), true);
    // Cancelled payments are left out.
    const db::Result pags = conn.exec(
        QStringLiteral("select pagfindes, pagpago from pag where pagcupcod=:0 and pagcanchorario is null order by pagseq, pagcod"),
        cupcod);
    const db::Rows pag(pags);
    for (int r = 0; r < pag.size(); ++r)
        add(linhaValor(pag(r, "pagfindes").toString() + u' ', pag(r, "pagpago").toCurrency()));
    if (cup[troco].toCurrency() > Currency())
        add(linhaValor(QStringLiteral("Troco R$ "), cup[troco].toCurrency()));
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
