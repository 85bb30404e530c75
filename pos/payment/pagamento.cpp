/*
 * Runs the payment screen on the receipt row held by the till's data module. FormShow reads the
 * receipt's amounts, the payment types and the payments already stored. Each function key then
 * goes through MeuEfetuarPagamento: it checks the type and the amount, picks a collection offer,
 * and charges a card through TEF when the type asks. Inside one gravarNoCupom call it then writes
 * the first-payment fields, a pag row with its parc instalments and the new paid amount. The total
 * discount is held in desconto_ until that first payment, and FormCloseQuery and MeuCancelarCupom
 * decide when the screen may close.
 */
#include "pos/payment/pagamento.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/till/bobina.h"
#include "pos/discount/desconto.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/tef.h"

#include <QDateTime>
#include <QRegularExpression>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// Amounts as the screen fields and the tape show them, with thousands grouping and two decimals.
QString mascara(Currency v) { return FormatFloat("#,##0.00", v); }

// Offers of one payment type, :0 being its fincod, read by ofertas by position. numparc counts the
// ';'-separated terms of plpgcondicao, so "30;60;90" gives 3. coddes then becomes "description - 3
// PARC(plan)"; a single term that is a number above zero adds only the plan name.
const QString kSqlCob = QStringLiteral(
    "select cobfincod,cobcod,\n"
    "case\n"
    "when numparc>1 then cobdes||' - '||numparc||' PARC'||'('||plpgdes||')'\n"
    "when numparc=1 and cast(plpgcondicao as integer)>0 then cobdes||' - '||plpgdes\n"
    "else cobdes\n"
    "end as coddes,\n"
    "plpgcod,\n"
    "plpgdes,\n"
    "plpgcondicao,\n"
    "numparc\n"
    "from (\n"
    "select cobfincod,cobcod,cobdes,plpgdes,plpgcod,(select count(*) from regexp_split_to_table(plpgcondicao, ';')) as "
    "numparc,plpgcondicao --,*\n"
    "from cred\n"
    "join cob on credcobcod=cobcod\n"
    "join plpg on credplpgcod=plpgcod\n"
    ") as cob\n"
    "where cobfincod=:0\n"
    "order by cobfincod,cobdes,plpgcod");

// A payment or instalment row gets the receipt's shop, till, operation kind and code, and the
// time it was made.
void doCupom(db::Dataset &row, const QString &prefixo, const db::Dataset &cup)
{
    row.setField(prefixo + QStringLiteral("lojacod"), cup.field(QStringLiteral("cuplojacod")));
    row.setField(prefixo + QStringLiteral("pdvcod"), cup.field(QStringLiteral("cuppdvcod")));
    row.setField(prefixo + QStringLiteral("opnfcod"), cup.field(QStringLiteral("cupopnfcod")));
    row.setField(prefixo + QStringLiteral("cupcod"), cup.field(QStringLiteral("cupcod")));
    row.setField(prefixo + QStringLiteral("cadhorario"), QDateTime::currentDateTime());
}

} // namespace

// Both datasets run on the till's main connection; their SQL is set here and each is opened later
// with its parameter.
Pagamento::Pagamento(Till &till)
    : FDQueryPag(till.dm().FDDBCorvane, QStringLiteral("pag")),
      FDQueryParc(till.dm().FDDBCorvane, QStringLiteral("parc")),
      till_(till)
{
    // Payments of one receipt in entry order; MeuInsertPag counts these rows to number the next
    // one.
    FDQueryPag.setSql(QStringLiteral("select * from pag where pagcupcod=:0 order by pagseq, pagcod"));
    FDQueryParc.setSql(QStringLiteral("select *\nfrom parc\nwhere parcpagcod=:0"));
}

// A reference to the data module's own dataset, not a copy, so every write here changes the row
// the rest of the till sees.
db::Dataset &Pagamento::cup() { return till_.dm().FDQueryCup; }

bool Pagamento::cinza(const Finalizadora &f) const
{
    // TKTEF and CRED are always greyed. TEF depends on usaTef_, which FormShow sets, so before
    // FormShow TEF also shows greyed.
    return f.fintipo == u"TKTEF" || f.fintipo == u"CRED" || (f.fintipo == u"TEF" && !usaTef_);
}

std::vector<Oferta> Pagamento::ofertas(int fincod)
{
    // Columns are read by position, in the select order of kSqlCob: cobfincod, cobcod, coddes,
    // plpgcod, plpgdes, plpgcondicao, numparc.
    const db::Result r = till_.dm().FDDBCorvane.exec(kSqlCob, fincod);
    std::vector<Oferta> v;
    for (int i = 0; i < r.rows(); ++i) {
        Oferta o;
        o.cobfincod = static_cast<int>(r.value(i, 0).toInt());
        o.cobcod = static_cast<int>(r.value(i, 1).toInt());
        o.coddes = r.value(i, 2).toString();
        o.plpgcod = static_cast<int>(r.value(i, 3).toInt());
        o.plpgdes = r.value(i, 4).toString();
        o.plpgcondicao = r.value(i, 5).toString();
        o.numparc = static_cast<int>(r.value(i, 6).toInt());
        v.push_back(o);
    }
    return v;
}

void Pagamento::FormShow()
{
    // Both amounts are cut to cents, not rounded: 10.129 shows as 10.12.
    const Currency total = cup().field(QStringLiteral("cuptotal")).toCurrency().rounded(2, Rounding::Truncate);
    const Currency pago = cup().field(QStringLiteral("cuppago")).toCurrency().rounded(2, Rounding::Truncate);
    // A payment taken up again shows the discount its first step wrote, as the screen showed it.
    const Currency desconto = cup().field(QStringLiteral("cupdesc")).toCurrency();
    // The shown total is the one before discount: a receipt whose first payment lowered it to
    // 90.00 with 10.00 off shows 100.00.
    EditTotal = mascara(total + desconto);
    EditDesconto = mascara(desconto);
    EditRestante = mascara(total - pago);
    EditPago = mascara(pago);

    // Whether the till uses TEF does not change while the screen is open.
    usaTef_ = till_.MeuUsaTEF();
    // The list is reloaded on each show, in finindice order, and the selection goes back to its
    // first row.
    fin.clear();
    const db::Result r = till_.dm().FDDBCorvane.exec(
        QStringLiteral("select fincod,findes,fintipo,finvinc,finindice,fintecla\nfrom fin\norder by finindice"));
    for (int i = 0; i < r.rows(); ++i)
        fin.push_back({static_cast<int>(r.value(i, 0).toInt()), r.value(i, 1).toString(), r.value(i, 2).toString(),
                       r.value(i, 3).toString(), r.value(i, 4).toString(), r.value(i, 5).toString()});
    finAtual = 0;
    // Loads the payments already stored for this receipt, which also sets the sequence number of
    // the next one.
    FDQueryPag.setParams(cup().field(QStringLiteral("cupcod")));
    FDQueryPag.open();
}

void Pagamento::MeuEfetuarPagamento(int key)
{
    // Keys outside F1..F12 are ignored; n is the function key's number, F1 being 1.
    if (key < Qt::Key_F1 || key > Qt::Key_F12)
        return;
    const int n = key - Qt::Key_F1 + 1;
    const QString tecla = QStringLiteral("F%1").arg(n);
    // F5, F6 and F11 get their own payment index and every other key gets 00; the index is passed
    // on to the card sale.
    IndicePagto = n == 5 ? QStringLiteral("04") : n == 6 ? QStringLiteral("03") : n == 11 ? QStringLiteral("05") : QStringLiteral("00");

    // The first type whose key label starts with the key's, in list order.
    int achou = -1;
    for (int i = 0; i < static_cast<int>(fin.size()); ++i) {
        // The label is trimmed and upper-cased first, so " f2 " matches key F2.
        if (fin[i].fintecla.trimmed().toUpper().startsWith(tecla)) {
            achou = i;
            break;
        }
    }
    if (achou < 0) {
        // The message names the type currently selected, or nothing when the list is empty or
        // finAtual is past its end.
        const QString atual = finAtual < static_cast<int>(fin.size()) ? fin[finAtual].findes : QString();
        Mensagem(QStringLiteral("Finalizadora não cadastrada na impressora: ") + atual, Informacao);
        return;
    }
    finAtual = achou;
    const Finalizadora f = fin[achou];
    static const QStringList aceitas{QStringLiteral("DH"), QStringLiteral("CH"), QStringLiteral("POS"), QStringLiteral("TKPOS"),
                                     QStringLiteral("CONV"), QStringLiteral("TEF"), QStringLiteral("PIX")};
    // Types outside this list, TKTEF and CRED among them, are refused even when a key is bound to
    // them.
    if (!aceitas.contains(f.fintipo)) {
        Mensagem(QStringLiteral("Finalizadora não habilitada."), Informacao);
        return;
    }
    if (f.fintipo == u"TEF" && !usaTef_) {
        Mensagem(QStringLiteral("Finalizadora não disponível."), Informacao);
        return;
    }
    // A CONV payment needs a customer on the receipt; a customer code below 1 counts as none.
    if (f.fintipo == u"CONV" && cup().field(QStringLiteral("cupclicod")).toInt() < 1) {
        Mensagem(QStringLiteral("Para pagamento tipo \"CONVÊNIO\" é obritário informar o cliente no início da venda."), Informacao);
        return;
    }

    // Nothing left to pay takes no payment: it would be stored as a negative amount.
    auto &c = cup();
    if (centavos(c.field(QStringLiteral("cuppago")).toCurrency()) >= centavos(c.field(QStringLiteral("cuptotal")).toCurrency())) {
        fechar = true;
        return;
    }
    // A payment of nothing, a negative one, a text that is no amount ("1.50") or one beyond
    // what the database holds would only corrupt the receipt's paid amount.
    const auto lido = lerValor(EditRestante);
    const Currency pago = lido.value_or(Currency());
    if (pago <= Currency() || !fitsNumeric(c.field(QStringLiteral("cuppago")).toCurrency() + pago)) {
        Mensagem(QStringLiteral("Valor inválido. Informe o valor recebido."), Informacao);
        EditRestante = mascara(c.field(QStringLiteral("cuptotal")).toCurrency() - desconto_ - c.field(QStringLiteral("cuppago")).toCurrency());
        return;
    }

    const std::vector<Oferta> lista = ofertas(f.fincod);
    // With no offer the payment is stored without a collection type or plan, and a single offer is
    // taken without asking. With several, the chooser decides; a missing chooser, a give-up or an
    // index out of range leaves with nothing stored.
    int escolhida = lista.empty() ? -1 : 0;
    if (lista.size() > 1) {
        escolhida = escolherCobranca ? escolherCobranca(lista) : -1;
        if (escolhida < 0 || escolhida >= static_cast<int>(lista.size()))
            return;
    }
    const Oferta *oferta = escolhida >= 0 ? &lista[escolhida] : nullptr;

    // A card is charged what is due at most: the change of a card payment would be cash the
    // customer never gave.
    std::optional<tef::Response> cartao;
    if (f.fintipo == u"TEF") {
        const Currency cuppago = c.field(QStringLiteral("cuppago")).toCurrency();
        const bool semDesconto = centavos(cuppago) == Currency();
        // The unstored discount counts only before the first payment. With a total of 100.00,
        // desconto_ 10.00 and nothing paid, 90.00 is due, and a card of 95.00 is refused.
        const Currency devido = c.field(QStringLiteral("cuptotal")).toCurrency() - (semDesconto ? desconto_ : Currency()) - cuppago;
        if (centavos(pago) > centavos(devido)) {
            Mensagem(QStringLiteral("O valor do cartão não pode ser maior que o restante a pagar."), Informacao);
            EditRestante = mascara(devido);
            return;
        }
        // The card is charged before anything is written, using the key's payment index. From here
        // on every exit path must confirm, undo or leave the charge pending.
        cartao = till_.tef().MeuVendaTEF(pago, IndicePagto);
        if (!cartao)
            return;   // denied: nothing is stored
    }

    // The receipt's first-payment fields, the payment, its instalments and the receipt's paid
    // amount are saved together: a payment is never recorded without being counted, nor
    // counted without its row.
    const bool primeiro = centavos(c.field(QStringLiteral("cuppago")).toCurrency()) == Currency();
    Currency troco;
    try {
        till_.cupom().gravarNoCupom([&] {
            if (primeiro) {
                c.edit();
                c.setField(QStringLiteral("cuptotalhorario"), QDateTime::currentDateTime());
                // With desconto_ 10.00 on a total of 100.00, cupdesc becomes 10.00 and cuptotal
                // 90.00. MeuInsertPag then reads 90.00 as the total to pay.
                if (desconto_ > Currency()) {
                    c.setField(QStringLiteral("cupdesc"), desconto_);
                    // The supervisor who authorised this discount, or none when none was needed.
                    c.setField(QStringLiteral("cupdescfiscalcod"), Fiscal > 0 ? Value(Fiscal) : Value());
                    c.setField(QStringLiteral("cupdeschorario"), QDateTime::currentDateTime());
                    c.setField(QStringLiteral("cuptotal"), c.field(QStringLiteral("cuptotal")).toCurrency() - desconto_);
                }
                c.post();
            }
            // Runs after the receipt's total is lowered, so the payment row's due amount and
            // change see the discounted total.
            MeuInsertPag(f, oferta, pago, cartao ? &*cartao : nullptr);
            if (cartao)
                till_.tef().registrarTransacao(*cartao, static_cast<int>(c.field(QStringLiteral("cupcod")).toInt()),
                                               static_cast<int>(FDQueryPag.field(QStringLiteral("pagcod")).toInt()));
            // The receipt's paid amount grows by the full amount given, change included. With
            // 30.00 due and 50.00 given, cuppago rises by 50.00 and cuptroco by 20.00.
            troco = FDQueryPag.field(QStringLiteral("pagtroco")).toCurrency();
            c.edit();
            c.setField(QStringLiteral("cuppago"), c.field(QStringLiteral("cuppago")).toCurrency() + pago);
            c.setField(QStringLiteral("cuptroco"), c.field(QStringLiteral("cuptroco")).toCurrency() + troco);
            c.post();
        });
    } catch (const db::DbError &e) {
        // A card approved for a payment the receipt does not hold is undone; when the commit's
        // outcome is unknown it stays pending, and the library's next report of it is settled
        // by what the database holds.
        if (cartao) {
            if (e.kind() == db::DbError::Kind::CommitUnknown)
                till_.tef().esquecerPagamento(*cartao);
            else
                till_.tef().desfazerPagamento(*cartao);
        }
        FDQueryPag.open();   // the receipt itself is read again by gravarNoCupom
        throw;
    } catch (...) {
        if (cartao)
            till_.tef().desfazerPagamento(*cartao);
        FDQueryPag.open();
        throw;
    }
    // Only a save that went through confirms the card sale.
    if (cartao)
        till_.tef().confirmarPagamento(*cartao);

    auto &view = till_.front().view();
    const Currency cuptotal = c.field(QStringLiteral("cuptotal")).toCurrency();
    if (primeiro) {
        // The subtotal, discount and total lines go on the tape once, with the first payment;
        // later payments add only their own line.
        view.appendBobina(regua());
        if (desconto_ > Currency()) {
            view.appendBobinaNegrito(linhaValor(QStringLiteral("Subtotal R$ "), cuptotal + desconto_));
            view.appendBobinaNegrito(linhaValor(QStringLiteral("Desconto no total "), desconto_));
        }
        view.appendBobinaNegrito(linhaValor(QStringLiteral("Total R$ "), cuptotal));
        // The till moves to the payment state on the first payment, unless it is already there.
        if (till_.MeuEstado() != kPagamento)
            till_.AtualizarMeuEstado(kPagamento);
    }
    view.appendBobina(linhaValor(f.findes + u' ', pago));
    // The sale screen's total is the receipt's, discount taken off.
    view.setCampo(PrincipalView::Campo::Total, mascara(cuptotal));

    const Currency cuppago = c.field(QStringLiteral("cuppago")).toCurrency();
    // Paid and total are compared in cents. A settled receipt closes the window; otherwise the
    // fields show the total before discount, the remainder and the paid amount.
    if (centavos(cuppago) >= centavos(cuptotal)) {
        fechar = true;
    } else {
        EditTotal = mascara(cuptotal + c.field(QStringLiteral("cupdesc")).toCurrency());
        EditRestante = mascara(cuptotal - cuppago);
        EditPago = mascara(cuppago);
    }
    const Currency cuptroco = c.field(QStringLiteral("cuptroco")).toCurrency();
    // Prints the receipt's accumulated change, not only this payment's.
    if (cuptroco > Currency())
        view.appendBobina(linhaValor(QStringLiteral("Troco R$ "), cuptroco));

    const QString cobdes = FDQueryPag.field(QStringLiteral("pagcobdes")).toString();
    // The PIX voucher is printed only when the stored offer description is exactly "PIX" or "pix".
    // It is for the amount kept, not the amount given.
    if (cobdes == u"PIX" || cobdes == u"pix")
        imprimirPix(FDQueryPag.field(QStringLiteral("pagvalor")).toCurrency());
}

void Pagamento::MeuInsertPag(const Finalizadora &f, const Oferta *oferta, Currency pago, const tef::Response *cartao)
{
    auto &c = cup();
    // One past the payments loaded for the receipt: with two stored, this one gets 3.
    const int seq = FDQueryPag.recordCount() + 1;
    const Currency total = c.field(QStringLiteral("cuptotal")).toCurrency();
    const Currency pagoAntes = c.field(QStringLiteral("cuppago")).toCurrency();

    FDQueryPag.append();
    auto &p = FDQueryPag;
    // pagcod and parccod take nextval of their sequences as the rows are inserted.
    doCupom(p, QStringLiteral("pag"), c);
    p.setField(QStringLiteral("pagseq"), seq);
    p.setField(QStringLiteral("pagtotalcup"), total);
    p.setField(QStringLiteral("pagpagocup"), pagoAntes);

    const Currency devido = total - pagoAntes;
    // A payment above what is due keeps only the due amount, and the rest is change. With 30.00
    // due and 50.00 given: pagpago 50.00, pagvalor 30.00, pagtroco 20.00.
    const Currency valor = centavos(pago) > centavos(devido) ? devido : pago;
    p.setField(QStringLiteral("pagpago"), pago);
    p.setField(QStringLiteral("pagvalor"), valor);
    p.setField(QStringLiteral("pagtroco"), centavos(pago) > centavos(valor) ? pago - valor : Currency());

    p.setField(QStringLiteral("pagfincod"), f.fincod);
    p.setField(QStringLiteral("pagfindes"), f.findes);
    p.setField(QStringLiteral("pagfintipo"), f.fintipo);
    p.setField(QStringLiteral("pagfinindice"), f.finindice);
    // Without an offer the collection and plan codes are 0 and their texts empty.
    p.setField(QStringLiteral("pagcobcod"), oferta ? oferta->cobcod : 0);
    p.setField(QStringLiteral("pagcobdes"), oferta ? oferta->coddes.left(80) : QString());
    p.setField(QStringLiteral("pagplpgcod"), oferta ? oferta->plpgcod : 0);
    p.setField(QStringLiteral("pagplpgdes"), oferta ? oferta->plpgdes : QString());
    p.setField(QStringLiteral("pagplpgcondicao"), oferta ? oferta->plpgcondicao : QString());
    if (cartao) {
        p.setField(QStringLiteral("pagtefcnpj"), cartao->acquirerCnpj.left(18));
        p.setField(QStringLiteral("pagteftband"), cartao->brandCode.left(3));
        p.setField(QStringLiteral("pagtefcaut"), cartao->authorisation.left(20));
        p.setField(QStringLiteral("pagtefnsu"), cartao->nsu.left(50));
        p.setField(QStringLiteral("pagtefrede"), cartao->network.left(20));
    }
    p.post();

    // Reopened on the new pagcod so the appended instalments belong to it. With no offer, numparc
    // is 0 and no instalment is written.
    FDQueryParc.setParams(p.field(QStringLiteral("pagcod")));
    FDQueryParc.open();
    const int numparc = oferta ? oferta->numparc : 0;
    for (int n = 1; n <= numparc; ++n) {
        FDQueryParc.append();
        auto &q = FDQueryParc;
        doCupom(q, QStringLiteral("parc"), c);
        q.setField(QStringLiteral("parcpagcod"), p.field(QStringLiteral("pagcod")));
        q.setField(QStringLiteral("parcseq"), n);
        // Instalments split pagvalor, the amount kept, so change never reaches an instalment.
        const Currency parcela = RetornarValorParcela(numparc, n, valor);
        q.setField(QStringLiteral("parcvalor"), parcela);
        q.setField(QStringLiteral("parcpago"), parcela);
        // oferta is set whenever this loop runs, since numparc is above 0 only when an offer
        // exists.
        q.setField(QStringLiteral("parcdtvenc"), RetornarDataParcela(oferta->plpgcondicao, n));
        q.post();
    }
}

void Pagamento::imprimirPix(Currency valor)
{
    const QString estrelas = QStringLiteral("*----------------------------------------------*");
    // The voucher's lines are joined with line feeds and handed to the till's printer as one text;
    // the last entry is passed on as it stands.
    const QStringList linhas{
        QString(),
        estrelas,
        QStringLiteral("* RECIBO DE PAGAMENTO PIX *"),
        QStringLiteral("CONTROLE: ") + cup().field(QStringLiteral("cupcod")).toString(),
        QStringLiteral("VALOR R$: ") + LPad(mascara(valor), 35, u' '),
        QStringLiteral("USUARIO: %1 - %2").arg(CodigoFiscalLogado).arg(OperadLogado),
        QStringLiteral("PDV: ") + NumeroPDVLogado,
        estrelas,
        QString(),
        QStringLiteral("</corte_total>"),
    };
    till_.imprimir(linhas.join(u'\n'));
}

void Pagamento::MeuDescontoTotal()
{
    // Refused only when the till's discount setting is "I"; any other value allows a total
    // discount.
    if (till_.AmbienteDesc == u"I") {
        Mensagem(QStringLiteral("Sistema configurado para desconto somente no item!"), Informacao);
        return;
    }
    // Does nothing outside the payment state.
    if (till_.MeuEstado() != kPagamento)
        return;
    // The discount reaches the receipt with its first payment; after it there is nothing left
    // to apply it to.
    if (centavos(cup().field(QStringLiteral("cuppago")).toCurrency()) > Currency()) {
        Mensagem(QStringLiteral("Pagamento já iniciado. Não é possível conceder desconto no total."), Informacao);
        return;
    }
    const Currency cuptotal = cup().field(QStringLiteral("cuptotal")).toCurrency();
    // The discount window works on the receipt's total before any discount. Without
    // exibirDescTotal it is never shown, and an unselected result leaves everything as it was.
    DescTotal d(till_, cuptotal);
    if (exibirDescTotal)
        exibirDescTotal(d);
    if (!d.Selecionou)
        return;
    // Kept for the first payment, which stores it as cupdescfiscalcod; 0 stores null.
    Fiscal = d.Fiscal;
    desconto_ = centavos(Currency::fromDouble(d.Diferenca));   // as "Desc" shows it
    EditDesconto = mascara(desconto_);
    EditRestante = mascara(cuptotal - desconto_ - cup().field(QStringLiteral("cuppago")).toCurrency());
}

void Pagamento::MeuCancelarCupom()
{
    auto &c = cup();
    const Value cupcod = c.field(QStringLiteral("cupcod"));
    // A receipt code of 0 or less means there is no receipt to cancel.
    if (cupcod.toInt() <= 0)
        return;
    // The sale screen's cancellation: the supervisor, the reversal of the card payments, the
    // receipt and (through the database) its payments and their movements, the voucher, the
    // free till.
    till_.front().MeuCancelarCupom();
    // Cancelled, the till is free; a cancellation the database refused leaves the sale in hand.
    if (till_.MeuEstado() == kLivre) {
        cancelado_ = true;
        fechar = true;
    }
}

bool Pagamento::FormCloseQuery()
{
    // A cancelled sale may always leave.
    if (cancelado_)
        return true;
    const Currency pago = centavos(cup().field(QStringLiteral("cuppago")).toCurrency());
    const Currency total = centavos(cup().field(QStringLiteral("cuptotal")).toCurrency());
    // A total of zero never counts as paid here; with nothing paid, it falls through to the
    // question below.
    if (total > Currency() && pago >= total)
        return true;
    if (pago > Currency()) {
        Mensagem(QStringLiteral("Pagamento já iniciado. É necessário concluir o pagamento."), Informacao);
        return false;
    }
    // Any answer but yes keeps the screen open.
    if (Mensagem(QStringLiteral("Tem certeza que deseja desistir do pagamento e retomar a venda?"), Confirmacao) != mrYes)
        return false;
    // The state changes before RetomarVenda, so a failure while showing the sale again is only
    // reported, and the screen still closes.
    till_.AtualizarMeuEstado(kVenda);
    // Back in "VENDA" the screen closes whatever happens while the sale is shown again.
    try {
        till_.front().RetomarVenda();
    } catch (const db::DbError &e) {
        prompter().showError(e.message());
    } catch (const std::exception &e) {
        prompter().showError(QString::fromUtf8(e.what()));
    }
    return true;
}

Currency Pagamento::RetornarValorParcela(int numParc, int parcela, Currency total)
{
    // A count of 0 or less is treated as one instalment, and an instalment number past the count
    // is worth zero.
    const int n = numParc <= 0 ? 1 : numParc;
    if (parcela > n)
        return Currency();
    // T / N to the cent, halves away from zero.
    const std::int64_t den = 100LL * n, q = total.units() / den, r = total.units() % den;
    const std::int64_t centavos = 2 * r >= den ? q + 1 : -2 * r >= den ? q - 1 : q;
    const Currency base = Currency::fromUnits(centavos * 100);
    if (parcela < n)
        return base;
    // The last instalment takes what the others leave, so the parts add up to the total: 33.33 +
    // 33.33 + 33.34 = 100.00.
    return corvane::centavos(base + (total - Currency::fromUnits(base.units() * n)));
}

QDate Pagamento::RetornarDataParcela(const QString &condicao, int parcela)
{
    // Terms are split on semicolons or spaces, with empty parts dropped: "30;60" or "30 60" give
    // 30 and 60 days.
    static const QRegularExpression separadores(QStringLiteral("[; ]"));
    const QStringList dias = condicao.split(separadores, Qt::SkipEmptyParts);
    // An instalment with no term of its own, or with a term that is no number, falls due today.
    const int d = parcela >= 1 && parcela <= dias.size() ? dias[parcela - 1].trimmed().toInt() : 0;
    return QDateTime::currentDateTime().addDays(d).date();
}

Currency Pagamento::NumeroSemMascara(const QString &texto)
{
    // Only digits, commas and minus signs are kept, so "R$ 1.234,56" becomes "1234,56" before
    // conversion. An empty or unreadable result gives zero.
    QString s;
    for (const QChar ch : texto)
        if (ch.isDigit() || ch == u',' || ch == u'-')
            s += ch;
    if (s.isEmpty())
        return Currency();
    const auto v = StrToFloat(s, Grouping::Reject);
    return v ? Currency::fromDouble(*v) : Currency();
}

} // namespace corvane::pos
