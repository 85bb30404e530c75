// The two discount dialogs' logic: a discount on one line (Ctrl+F7 on the sale screen) and on
// the receipt total (from the payment screen).

#include "pos/discount/desconto.h"

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"

#include <QDateTime>
#include <optional>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// A cancelled line takes no discount: it is not found.
const QString kMostrarItem = QStringLiteral(
    "select itemprocod,itemprodesreduzida,itemqt,itemvlven,itemvltotal,prodesc from item join pro on itemprocod=procod "
    "where itemcupcod=:0 and itemseq=:1 and itemcanchorario is null");
// Same filter as the lookup above, but returns the sale price, line total, quantity and the
// product's prodesc, which Aplicar uses as the discount limit; an empty line total means no row
// matched.
const QString kLerItem = QStringLiteral(
    "select itemvlven,itemvltotal,itemqt,prodesc from item join pro on itemprocod=procod "
    "where itemcupcod=:0 and itemseq=:1 and itemcanchorario is null");

// To the cent, cut: the system's Arredondar(v, 2, "T") of an exact quotient.
Currency trunc2(Currency v) { return v.rounded(4, Rounding::System).rounded(2, Rounding::Truncate); }

// The amount or percentage typed, in the shop's number format ("1.234,50").
std::optional<Currency> lerDesconto(const QString &texto)
{
    // lerValor gives nothing for text that does not parse; with the check below, zero and negative
    // amounts also count as nothing typed.
    const auto v = lerValor(texto);
    if (!v || *v <= Currency())
        return std::nullopt;
    return v;
}

// What reduzir returns; both fields are cut to the cent by trunc2.
struct Reducao {
    Currency desconto;   // percentage
    Currency total;      // what is left
};

// The discount typed on a total, by value ('V') or percentage ('P'); nothing when it would
// leave the total at zero or below.
std::optional<Reducao> reduzir(QChar tipo, Currency digitado, Currency total)
{
    const bool valor = tipo == u'V';
    const Currency cem = Currency::fromUnits(100 * Currency::kScale);
    // A value must stay below the total and a percentage below 100; being equal counts as too
    // much.
    if (!(digitado < (valor ? total : cem)))
        return std::nullopt;
    Reducao r;
    if (valor) {
        // Example: 10,00 off 33,33 gives 10×100/33,33 = 30,0030 at four places, cut to 30,00
        // percent, and a total of 23,33.
        r.desconto = trunc2(digitado.times(cem).dividedBy(total, 4));
        r.total = trunc2(total - digitado);
    } else {
        r.desconto = digitado;
        // Cut twice: first the percentage's share of the total, then what is left.
        r.total = trunc2(total - trunc2(total.percent(digitado)));
    }
    // Refuses a result that the cutting brings to zero or below.
    if (!(r.total > Currency()))
        return std::nullopt;
    return r;
}

// Above the limit a supervisor must log in. The supervisor who authorised this discount, 0 when
// none was needed, nullopt when nobody logged in.
std::optional<int> autorizado(Till &till, double desconto, double limite)
{
    // No login is asked for a zero percentage or one at or under the limit; such a discount
    // reports supervisor 0.
    if (!(desconto > 0) || !(desconto > limite))
        return 0;
    Mensagem(QStringLiteral("Desconto acima do permitido. Solicite apoio ao fiscal."), Advertencia);
    // Cleared first so a supervisor from an earlier login cannot count for this discount.
    CodigoFiscalLogado = 0;
    try {
        // A cancelled login ends in SilentAbort, which is swallowed here; the code check below
        // then refuses the discount.
        till.MeuEfetuarLoginFiscal();
    } catch (const SilentAbort &) {
    }
    if (CodigoFiscalLogado <= 0)
        return std::nullopt;
    return CodigoFiscalLogado;
}

bool confirmado() { return Mensagem(QStringLiteral("Tem certeza que deseja aplicar desconto?"), Confirmacao) == mrYes; }

// Authorised when above the limit, and confirmed: the dialog's result is set and it may close.
template <class Dialogo> bool concluir(Dialogo &d, Till &till, QChar tipo, double limite)
{
    // Authorisation comes before the confirmation question, so a refused login never asks it.
    const auto fiscal = autorizado(till, d.Desconto, limite);
    if (!fiscal || !confirmado())
        return false;
    // The result fields are written only on success; a failed attempt leaves TipoDesconto, Fiscal
    // and Selecionou as they were.
    d.TipoDesconto = tipo;
    d.Fiscal = *fiscal;
    d.Selecionou = true;
    return true;
}

bool desistiu() { return Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), Confirmacao) == mrYes; }

} // namespace

DescItem::DescItem(Till &till, int cupcod) : till_(till), cupcod_(cupcod) {}

// Reset on every show so the caller never reads a Selecionou left by an earlier opening.
void DescItem::FormShow() { Selecionou = false; }

// Remembers the text on entering so EditItemExit can skip the lookup when nothing changed.
void DescItem::EditItemEnter() { EditItemAnt = EditItem; }

int DescItem::item() const
{
    bool ok = false;
    // Anything that is not a whole number, an empty field included, gives 0.
    const int n = EditItem.trimmed().toInt(&ok);
    return ok ? n : 0;
}

void DescItem::EditItemExit()
{
    const int seq = item();
    // Nothing happens for unchanged text, an empty field or a line number of 0 or less; the fields
    // keep what they show.
    if (EditItem == EditItemAnt || EditItem.trimmed().isEmpty() || seq <= 0)
        return;
    EditItemAnt = EditItem;
    const Value l = EncontraValor(till_.dm().FDDBCorvane, kMostrarItem, {Value(cupcod_), Value(seq)});
    // itemprocod above 0 means the line exists and is not cancelled; the typed discount is cleared
    // since it belonged to the previous line.
    if (l[0].toInt() > 0) {
        EditProduto = l[1].toString();
        EditQtde = FormatFloat("#,##0.000", l[2].toCurrency());
        EditVlUnit = FormatFloat("#,##0.00", l[3].toCurrency());
        EditVlTotal = FormatFloat("#,##0.00", l[4].toCurrency());
        EditDesconto.clear();
        foco = Foco::Desconto;
        return;
    }
    // On a miss every field is emptied, the item number too, and focus goes back to it.
    Mensagem(QStringLiteral("Item não localizado!"), Informacao);
    EditItem.clear();
    EditDesconto.clear();
    EditProduto.clear();
    EditQtde.clear();
    EditVlUnit.clear();
    EditVlTotal.clear();
    foco = Foco::Item;
}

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
    // The line is read again from the database by the typed number; the shown texts take no part
    // in the calculation.
    const Value l = EncontraValor(till_.dm().FDDBCorvane, kLerItem, {Value(cupcod_), Value(item())});
    // No row, or a quantity of zero or less, counts as a missing line; the quantity is a divisor
    // below.
    if (l[1].isEmpty() || !(l[2].toDouble() > 0)) {
        Mensagem(QStringLiteral("Item não localizado!"), Informacao);
        foco = Foco::Item;
        return false;
    }
    const Currency itemvltotal = l[1].toCurrency();
    // Reset to the line's own values first, so a rejected discount reports no reduction.
    VlTotal = itemvltotal.toDouble();
    VlVen = l[0].toDouble();
    Desconto = 0;
    const auto r = reduzir(tipo, *digitado, itemvltotal);
    if (!r) {
        Mensagem(QStringLiteral("Desconto maior ou igual ao valor do item."), Informacao);
        foco = Foco::Desconto;
        return false;
    }
    Desconto = r->desconto.toDouble();
    VlTotal = r->total.toDouble();
    // The new unit price is the reduced total over the quantity, cut to the cent: 23,33 over 2,000
    // gives 11,665, kept as 11,66.
    VlVen = trunc2(r->total.dividedBy(l[2].toCurrency(), 4)).toDouble();
    // Diferenca is the money taken off, whichever type was typed.
    Diferenca = (itemvltotal - r->total).toDouble();

    foco = Foco::Desconto;
    // The limit is the product's prodesc, compared with Desconto as a percentage.
    return concluir(*this, till_, tipo, l[3].toDouble());
}

bool DescItem::Desistir() { return desistiu(); }

DescTotal::DescTotal(Till &till, Currency cuptotal) : till_(till), cuptotal_(cuptotal) {}

void DescTotal::FormShow() { Selecionou = false; }

bool DescTotal::Aplicar(QChar tipo)
{
    const auto digitado = lerDesconto(EditDesconto);
    if (!digitado) {
        Mensagem(QStringLiteral("Informe o Desconto."), Informacao);
        return false;
    }
    // Same order as DescItem: reset, reduce, then read the limit.
    Total = cuptotal_.toDouble();
    Desconto = 0;
    const auto r = reduzir(tipo, *digitado, cuptotal_);
    if (!r) {
        Mensagem(QStringLiteral("Desconto maior ou igual ao total da venda."), Informacao);
        return false;
    }
    Desconto = r->desconto.toDouble();
    Total = r->total.toDouble();
    Diferenca = (cuptotal_ - r->total).toDouble();

    // The limit for the total is the logged operator's usudesc, looked up on each attempt.
    const double usudesc =
        EncontraValor(till_.dm().FDDBCorvane, QStringLiteral("select usudesc from usu where usucod=:0"), CodigoOperadLogado)
            .toDouble();
    return concluir(*this, till_, tipo, usudesc);
}

bool DescTotal::Desistir() { return desistiu(); }

} // namespace corvane::pos
