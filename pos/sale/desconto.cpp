// Discounts on the receipt in hand: quantity tiers before payment, a discount on one line
// (Ctrl+F7 on the sale screen) and on the receipt total (from the payment screen).

#include "pos/sale/desconto.h"

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/sale/bobina.h"
#include "pos/sale/principal.h"
#include "pos/startup/datamodule.h"
#include "pos/startup/funcao.h"

#include <QDateTime>
#include <optional>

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

// A cancelled line takes no discount: it is not found.
const QString kMostrarItem = QStringLiteral(
    "select itemprocod,itemprodesreduzida,itemqt,itemvlven,itemvltotal,prodesc from item join pro on itemprocod=procod "
    "where itemcupcod=:0 and itemseq=:1 and itemcanchorario is null");
// Same row as kMostrarItem but with prodesc in column 3, which Aplicar passes to autorizado as the
// percentage a supervisor must authorise above.
const QString kLerItem = QStringLiteral(
    "select itemvlven,itemvltotal,itemqt,prodesc from item join pro on itemprocod=procod "
    "where itemcupcod=:0 and itemseq=:1 and itemcanchorario is null");

// Two decimals through Arredondar in its "T" mode; every percentage and total worked out below
// goes through it.
double trunc2(double v) { return Arredondar(v, 2, "T"); }

// The amount or percentage typed, in the shop's number format ("1.234,50").
std::optional<double> lerDesconto(const QString &texto)
{
    // Text lerValor cannot read, and any value of zero or below, both count as no discount typed.
    const auto v = lerValor(texto);
    if (!v || *v <= Currency())
        return std::nullopt;
    return v->toDouble();
}

// The item's sequence number as typed; text that is not a whole number after trimming gives 0,
// which every caller treats as no item.
int lerItem(const QString &texto)
{
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The outcome of reduzir, filled only when the discount is accepted.
struct Reducao {
    double desconto = 0;   // percentage
    double total = 0;      // what is left
};

// The discount typed on a total, by value ('V') or percentage ('P'); nothing when it would
// leave the total at zero or below.
std::optional<Reducao> reduzir(QChar tipo, double digitado, double total)
{
    // Only 'V' means an amount; any other character is taken as a percentage.
    const bool valor = tipo == u'V';
    // An amount must be below the total and a percentage below 100; equal is refused too, so 10,00
    // off a total of 10,00 gives nothing.
    if (!(digitado < (valor ? total : 100.0)))
        return std::nullopt;
    Reducao r;
    if (valor) {
        // Example: 1,00 off 9,50 gives 1/9,5*100 = 10,526... kept to two decimals by trunc2, and a
        // total of 8,50.
        r.desconto = trunc2(digitado / total * 100);
        r.total = trunc2(total - digitado);
    } else {
        r.desconto = digitado;
        // Example: 10% of 9,50 takes off 0,95 and leaves 8,55.
        r.total = trunc2(total - trunc2(digitado / 100 * total));
    }
    // The two-decimal steps can still leave nothing on a small total, and that is refused as well.
    if (!(r.total > 0))
        return std::nullopt;
    return r;
}

// Above the limit a supervisor must log in. The supervisor who authorised this discount, 0 when
// none was needed, nullopt when nobody logged in.
std::optional<int> autorizado(Principal &principal, double desconto, double limite)
{
    // No discount, or one at or under the limit, needs nobody: 0.
    if (!(desconto > 0) || !(desconto > limite))
        return 0;
    Mensagem(QStringLiteral("Desconto acima do permitido. Solicite apoio ao fiscal."), Advertencia);
    // Cleared first so that a supervisor logged in earlier does not count for this discount.
    CodigoFiscalLogado = 0;
    // A login that is given up ends in SilentAbort; the outcome is judged only by
    // CodigoFiscalLogado afterwards.
    try {
        principal.MeuEfetuarLoginFiscal();
    } catch (const SilentAbort &) {
    }
    if (CodigoFiscalLogado <= 0)
        return std::nullopt;
    return CodigoFiscalLogado;
}

// Only Yes confirms.
bool confirmado() { return Mensagem(QStringLiteral("Tem certeza que deseja aplicar desconto?"), Confirmacao) == mrYes; }

bool desistiu() { return Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), Confirmacao) == mrYes; }

} // namespace

// Keeps a reference to principal, which must outlive the dialog.
DescItem::DescItem(Principal &principal, int cupcod) : principal_(principal), cupcod_(cupcod) {}

void DescItem::FormShow() { Selecionou = false; }

// Remembers the number on entering the field, so EditItemExit can tell whether it changed.
void DescItem::EditItemEnter() { EditItemAnt = EditItem; }

// Loads the line only when the number changed, is not blank and is above 0; otherwise the fields
// keep what they show.
void DescItem::EditItemExit()
{
    const int seq = lerItem(EditItem);
    if (EditItem == EditItemAnt || EditItem.trimmed().isEmpty() || seq <= 0)
        return;
    // Recorded before the lookup so leaving the field again with the same number does not look it
    // up twice.
    EditItemAnt = EditItem;
    const Value l = EncontraValor(principal_.dm().FDDBCorvane, kMostrarItem, {Value(cupcod_), Value(seq)});
    // A line that is not found, or was cancelled, does not give a product code above 0.
    if (l[0].toInt() > 0) {
        EditProduto = l[1].toString();
        EditQtde = FormatFloat("#,##0.000", l[2].toCurrency());
        EditVlUnit = FormatFloat("#,##0.00", l[3].toCurrency());
        EditVlTotal = FormatFloat("#,##0.00", l[4].toCurrency());
        // A discount typed for the previous line is not carried over.
        EditDesconto.clear();
        foco = Foco::Desconto;
        return;
    }
    Mensagem(QStringLiteral("Item não localizado!"), Informacao);
    EditItem.clear();
    EditDesconto.clear();
    EditProduto.clear();
    EditQtde.clear();
    EditVlUnit.clear();
    EditVlTotal.clear();
    foco = Foco::Item;
}

// Checks run in order (item typed, discount typed, line found, discount possible, authorised,
// confirmed) and each failure returns false with focus set; only full success sets TipoDesconto,
// Fiscal and Selecionou.
bool DescItem::Aplicar(QChar tipo)
{
    if (EditItem.trimmed().isEmpty()) {
        Mensagem(QStringLiteral("Informe o Item."), Informacao);
        foco = Foco::Item;
        return false;
    }
    const auto digitado = lerDesconto(EditDesconto);
    if (!digitado) {
        Mensagem(QStringLiteral("Informe o Desconto."), Informacao);
        foco = Foco::Desconto;
        return false;
    }
    // The line is read again from the current EditItem, not from the fields EditItemExit filled,
    // so it holds even when the field was never left.
    const Value l = EncontraValor(principal_.dm().FDDBCorvane, kLerItem, {Value(cupcod_), Value(lerItem(EditItem))});
    // An empty total or a quantity not above 0 counts as not found.
    if (l[1].isEmpty() || !(l[2].toDouble() > 0)) {
        Mensagem(QStringLiteral("Item não localizado!"), Informacao);
        foco = Foco::Item;
        return false;
    }
    const Currency itemvltotal = l[1].toCurrency();
    VlTotal = itemvltotal.toDouble();
    VlVen = l[0].toDouble();
    // Reset so a refused discount leaves no percentage from an earlier attempt.
    Desconto = 0;
    const auto r = reduzir(tipo, *digitado, VlTotal);
    if (!r) {
        Mensagem(QStringLiteral("Desconto maior ou igual ao valor do item."), Informacao);
        foco = Foco::Desconto;
        return false;
    }
    Desconto = r->desconto;
    VlTotal = r->total;
    // The new total per unit, to two decimals; MeuDescontoItem uses it only when precoParaValor
    // gives no four-decimal price.
    VlVen = trunc2(VlTotal / l[2].toDouble());
    // What is taken off, worked in Currency from the line's stored total: 9,50 down to 8,50 gives
    // 1,00.
    Diferenca = (itemvltotal - Currency::fromDouble(VlTotal)).toDouble();

    // Set before authorising and confirming, so a refusal there leaves the cashier on the discount
    // field.
    foco = Foco::Desconto;
    const auto fiscal = autorizado(principal_, Desconto, l[3].toDouble());
    // A login nobody made and a No both return false with Selecionou still false.
    if (!fiscal || !confirmado())
        return false;
    TipoDesconto = tipo;
    Fiscal = *fiscal;
    Selecionou = true;
    return true;
}

bool DescItem::Desistir() { return desistiu(); }

// The receipt total is fixed when the dialog is made; Aplicar works on this copy and never reads
// it again.
DescTotal::DescTotal(Principal &principal, Currency cuptotal) : principal_(principal), cuptotal_(cuptotal) {}

void DescTotal::FormShow() { Selecionou = false; }

// The same steps as DescItem::Aplicar without the line lookup and without moving focus.
bool DescTotal::Aplicar(QChar tipo)
{
    const auto digitado = lerDesconto(EditDesconto);
    if (!digitado) {
        Mensagem(QStringLiteral("Informe o Desconto."), Informacao);
        return false;
    }
    Total = cuptotal_.toDouble();
    Desconto = 0;
    const auto r = reduzir(tipo, *digitado, Total);
    if (!r) {
        Mensagem(QStringLiteral("Desconto maior ou igual ao total da venda."), Informacao);
        return false;
    }
    Desconto = r->desconto;
    Total = r->total;
    Diferenca = (cuptotal_ - Currency::fromDouble(Total)).toDouble();

    // The limit here is the logged operator's usudesc, not a product's.
    const double usudesc =
        EncontraValor(principal_.dm().FDDBCorvane, QStringLiteral("select usudesc from usu where usucod=:0"), CodigoOperadLogado)
            .toDouble();
    const auto fiscal = autorizado(principal_, Desconto, usudesc);
    if (!fiscal || !confirmado())
        return false;
    TipoDesconto = tipo;
    Fiscal = *fiscal;
    Selecionou = true;
    return true;
}

bool DescTotal::Desistir() { return desistiu(); }

// Every return in this method is true.
bool Principal::ValidaDescQtde()
{
    auto &conn = dm_.FDDBCorvane;
    auto &cup = dm_.FDQueryCup;
    auto &item = dm_.FDQueryItem;
    const Value cupcod = cup.field(QStringLiteral("cupcod"));
    // With no receipt in hand there is nothing to price.
    if (cupcod.toInt() <= 0)
        return true;
    db::Query faixas(conn);
    faixas.setSql(kFaixas);
    faixas.setParams(cupcod);
    faixas.open();
    if (faixas.isEmpty())
        return true;

    // The lines and the receipt total change together.
    gravarNoCupom([&] {
        // Each tier found sets a fixed price when dqivl is above 0 and a percentage off the table
        // price otherwise; each value is bound twice because the statements use it in two
        // placeholders.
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
        // Reopened so that the report below and totalDoCupom read the prices just written.
        item.close();
        item.open();
        cup.edit();
        cup.setField(QStringLiteral("cuptotal"), totalDoCupom());
        cup.post();
    });

    view_.appendBobina(QStringLiteral(" "));
    view_.appendBobina(QStringLiteral("             RELATORIO DE DESCONTOS"));
    view_.appendBobina(QStringLiteral("ITEM CÓD  DESCRIÇÃO"));
    view_.appendBobina(RPad(QStringLiteral("QTD.UN.  VL_TAB(R$)"), 18, u' ') + LPad(QStringLiteral("VL_ITEM(R$)"), 18, u' '));
    view_.appendBobina(regua());
    // faixas still holds what was read before the updates, so the new price is taken from the
    // reopened item lines.
    for (faixas.first(); !faixas.eof(); faixas.next()) {
        const Value procod = faixas.field(QStringLiteral("itemprocod"));
        const Value embcod = faixas.field(QStringLiteral("itemproembcod"));
        const Value vltab = faixas.field(QStringLiteral("itemvltab"));
        // Unit and new price as the lines now hold them.
        QString un;
        Currency vlven;
        // The first line with the same product, packaging and table price; when none matches, the
        // unit stays empty and the price zero.
        for (int r = 0; r < item.recordCount(); ++r) {
            if (item.fieldAt(r, QStringLiteral("itemprocod")).toInt() == procod.toInt() &&
                item.fieldAt(r, QStringLiteral("itemproembcod")).toInt() == embcod.toInt() &&
                item.fieldAt(r, QStringLiteral("itemvltab")).toCurrency() == vltab.toCurrency()) {
                un = item.fieldAt(r, QStringLiteral("itemproun")).toString();
                vlven = item.fieldAt(r, QStringLiteral("itemvlven")).toCurrency();
                break;
            }
        }
        // Code and description, cut to the tape's width.
        view_.appendBobina((faixas.field(QStringLiteral("itemcodbar")).toString() + u' ' +
                            faixas.field(QStringLiteral("itemprodes")).toString())
                               .left(kColunasBobina));
        // Quantity, unit and table price padded to 18 on the left, the new price with a trailing
        // 'g' right-aligned in 18.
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
    // Discounts are taken only while selling.
    if (MeuEstado() != u"VENDA")
        return;
    auto &cup = dm_.FDQueryCup;
    auto &item = dm_.FDQueryItem;
    DescItem d(*this, static_cast<int>(cup.field(QStringLiteral("cupcod")).toInt()));
    // Without a dialog to show, Selecionou stays false and nothing changes.
    if (exibirDescItem)
        exibirDescItem(d);
    const int seq = lerItem(d.EditItem);
    // locate also moves the item dataset onto that line, which the edit below relies on.
    if (!d.Selecionou || seq <= 0 || !item.locate(QStringLiteral("itemseq"), Value(seq)))
        return;

    const Currency qt = item.field(QStringLiteral("itemqt")).toCurrency();
    // The line's new amount is exactly the one the cashier was shown: its unit price is kept to
    // 4 decimals (9,50 for 3 units is 3,1667, not 3,16, which makes 9,48).
    const Currency vlVen =
        precoParaValor(qt, centavos(Currency::fromDouble(d.VlTotal))).value_or(Currency::fromDouble(d.VlVen));
    // Worked from the line as stored against the new amount, in cents; this is what the tape shows
    // as taken off.
    const Currency diferenca = centavos(item.field(QStringLiteral("itemvltotal")).toCurrency()) - valorLinha(qt, vlVen);
    // The line and the receipt total are written together.
    gravarNoCupom([&] {
        item.edit();
        item.setField(QStringLiteral("itemvlven"), vlVen);
        item.setField(QStringLiteral("itemvltotal"), valorLinha(qt, vlVen));
        item.setField(QStringLiteral("itemdeschorario"), QDateTime::currentDateTime());
        // The supervisor is recorded only when one authorised the discount.
        if (d.Fiscal > 0)
            item.setField(QStringLiteral("itemdescfiscalcod"), d.Fiscal);
        item.post();
        cup.edit();
        cup.setField(QStringLiteral("cuptotal"), totalDoCupom());
        cup.post();
    });
    view_.appendBobina(linhaDescontoItem(seq, diferenca));
    view_.setCampo(PrincipalView::Campo::Total, FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()));
}

} // namespace corvane::pos
