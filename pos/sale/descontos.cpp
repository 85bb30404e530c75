// The sale screen's discounts: the quantity tiers applied before payment and the item discount
// (Ctrl+F7), on the receipt in hand.

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/discount/desconto.h"
#include "pos/till/bobina.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"

#include <QDateTime>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// Tiers of the products in the receipt whose quantity falls in a range; cancelled lines are
// not goods bought and do not count. A product's lines count together whatever price a tier
// already gave some of them.
const QString kFaixas = QStringLiteral(
    "select min(itemprodes) as itemprodes, min(itemcodbar) as itemcodbar, min(itemvltab) as itemvltab, "
    "min(itemvlven) as itemvlven, itemprocod, itemproembcod, sum(itemqt)as qtde, dqiperc, dqivl "
    "from item join descqtde on itemprocod = dqprocod and itemproembcod = dquvecod "
    "join descqtdei on dqcod = dqidqcod "
    "where dqsta = 'A' and itemcupcod = :0 and itemcanchorario is null "
    "and dqdtini <= date(now()) and dqdtfim >= date(now()) "
    "group by itemprocod,itemproembcod,dqiqtde,dqiqtate,dqiperc,dqivl "
    "having sum(itemqt) between dqiqtde and dqiqtate ");
// A tier never raises a price: a line already cheaper (an item discount) keeps its price. A
// cancelled line keeps what it took off. Each line's amount is its new price times its
// quantity, to the cent.
const QString kPrecoFixo = QStringLiteral(
    "update item set itemdeschorario = now(), itemvlven = :0, itemvltotal =round(:1*itemqt, 2) "
    "where itemcupcod = :2 and itemprocod = :3 and itemproembcod = :4 and itemvlven > :0 and itemcanchorario is null");
// From the table price, so that going back to payment never compounds the reduction.
const QString kPercentual = QStringLiteral(
    "update item set itemdeschorario = now(), itemvlven = round(itemvltab-(itemvltab*:0/100), 4), "
    "itemvltotal =round(round(itemvltab-(itemvltab*:1/100), 4)*itemqt, 2) "
    "where itemcupcod = :2 and itemprocod = :3 and itemproembcod = :4 "
    "and itemvlven > round(itemvltab-(itemvltab*:0/100), 4) and itemcanchorario is null");

} // namespace

bool Principal::ValidaDescQtde()
{
    auto &conn = dm_.FDDBCorvane;
    auto &cup = dm_.FDQueryCup;
    auto &item = dm_.FDQueryItem;
    const Value cupcod = cup.field(QStringLiteral("cupcod"));
    if (cupcod.toInt() <= 0)
        return true;
    db::Query faixas(conn);
    faixas.setSql(kFaixas);
    faixas.setParams(cupcod);
    faixas.open();
    if (faixas.isEmpty())
        return true;

    // The lines and the receipt total change together.
    till_.cupom().gravarNoCupom([&] {
        for (faixas.first(); !faixas.eof(); faixas.next()) {
            const Value dqivl = faixas.field(QStringLiteral("dqivl"));
            const Value perc = faixas.field(QStringLiteral("dqiperc"));
            const Value procod = faixas.field(QStringLiteral("itemprocod"));
            const Value embcod = faixas.field(QStringLiteral("itemproembcod"));
            if (dqivl.toCurrency() > Currency())
                db::ExecutaQuery(conn, kPrecoFixo, {dqivl, dqivl, cupcod, procod, embcod});
            else
                db::ExecutaQuery(conn, kPercentual, {perc, perc, cupcod, procod, embcod});
        }
        item.close();
        item.open();
        cup.edit();
        cup.setField(QStringLiteral("cuptotal"), till_.cupom().totalDoCupom());
        cup.post();
    });

    view_.appendBobina(QStringLiteral(" "));
    view_.appendBobina(QStringLiteral("             RELATORIO DE DESCONTOS"));
    view_.appendBobina(QStringLiteral("ITEM CÓD  DESCRIÇÃO"));
    view_.appendBobina(RPad(QStringLiteral("QTD.UN.  VL_TAB(R$)"), 18, u' ') + LPad(QStringLiteral("VL_ITEM(R$)"), 18, u' '));
    view_.appendBobina(regua());
    for (faixas.first(); !faixas.eof(); faixas.next()) {
        const Value procod = faixas.field(QStringLiteral("itemprocod"));
        const Value embcod = faixas.field(QStringLiteral("itemproembcod"));
        const Value vltab = faixas.field(QStringLiteral("itemvltab"));
        // Unit and new price as the lines now hold them.
        QString un;
        Currency vlven;
        for (int r = 0; r < item.recordCount(); ++r) {
            if (item.fieldAt(r, QStringLiteral("itemprocod")).toInt() == procod.toInt() &&
                item.fieldAt(r, QStringLiteral("itemproembcod")).toInt() == embcod.toInt() &&
                item.fieldAt(r, QStringLiteral("itemvltab")).toCurrency() == vltab.toCurrency()) {
                un = item.fieldAt(r, QStringLiteral("itemproun")).toString();
                vlven = item.fieldAt(r, QStringLiteral("itemvlven")).toCurrency();
                break;
            }
        }
        view_.appendBobina((faixas.field(QStringLiteral("itemcodbar")).toString() + u' ' +
                            faixas.field(QStringLiteral("itemprodes")).toString())
                               .left(kColunasBobina));
        view_.appendBobina(RPad(FormatFloat("#,##0.000", faixas.field(QStringLiteral("qtde")).toCurrency()) + un +
                                    QStringLiteral(" X ") + FormatFloat("#,##0.00", vltab.toCurrency()),
                                18, u' ') +
                           LPad(FormatFloat("#,##0.00", vlven) + u'g', 18, u' '));
    }
    view_.setCampo(PrincipalView::Campo::Total, FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()));
    return true;
}

void Principal::MeuDescontoItem()
{
    if (till_.MeuEstado() != u"VENDA")
        return;
    auto &cup = dm_.FDQueryCup;
    auto &item = dm_.FDQueryItem;
    DescItem d(till_, static_cast<int>(cup.field(QStringLiteral("cupcod")).toInt()));
    if (exibirDescItem)
        exibirDescItem(d);
    const int seq = d.item();
    if (!d.Selecionou || seq <= 0 || !item.locate(QStringLiteral("itemseq"), Value(seq)))
        return;

    const Currency qt = item.field(QStringLiteral("itemqt")).toCurrency();
    // The line's new amount is exactly the one the cashier was shown: its unit price is kept to
    // 4 decimals (9,50 for 3 units is 3,1667, not 3,16, which makes 9,48).
    const Currency vlVen =
        precoParaValor(qt, centavos(Currency::fromDouble(d.VlTotal))).value_or(Currency::fromDouble(d.VlVen));
    const Currency diferenca = centavos(item.field(QStringLiteral("itemvltotal")).toCurrency()) - valorLinha(qt, vlVen);
    till_.cupom().gravarNoCupom([&] {
        item.edit();
        item.setField(QStringLiteral("itemvlven"), vlVen);
        item.setField(QStringLiteral("itemvltotal"), valorLinha(qt, vlVen));
        item.setField(QStringLiteral("itemdeschorario"), QDateTime::currentDateTime());
        if (d.Fiscal > 0)
            item.setField(QStringLiteral("itemdescfiscalcod"), d.Fiscal);
        item.post();
        cup.edit();
        cup.setField(QStringLiteral("cuptotal"), till_.cupom().totalDoCupom());
        cup.post();
    });
    view_.appendBobina(linhaDescontoItem(seq, diferenca));
    view_.setCampo(PrincipalView::Campo::Total, FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()));
}

} // namespace corvane::pos
