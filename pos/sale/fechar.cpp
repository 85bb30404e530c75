// Going to payment, closing the receipt, the end-of-sale summary with the drawer, and taking an
// interrupted sale up again after a restart.

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/payment/pagamento.h"
#include "pos/till/bobina.h"
#include "pos/sale/principal.h"
#include "pos/till/tef.h"
#include "pos/till/datamodule.h"
#include "pos/till/nfce.h"
#include "pos/till/sat.h"
#include "pos/till/funcao.h"

#include <QDateTime>
#include <algorithm>
#include <exception>
#include <numeric>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

const QString kFechado = QStringLiteral("FECHADO");

// The receipt just closed: paid, total, its lines not cancelled, number.
const QString kSqlResumo = QStringLiteral(
    "select cuppago,cuptotal,(select count(distinct itemcod) from item where itemcanchorario is null and itemcupcod=cupcod) "
    "as qtitem,cupnum from cupom where cupcod=:0");

} // namespace

void Principal::MeuInformarPagamento()
{
    auto &cup = dm_.FDQueryCup;
    // Only a sale in progress goes to payment: never a receipt already closed or cancelled.
    if (!cup.active() || cup.field(QStringLiteral("cupcod")).toInt() <= 0 ||
        cup.field(QStringLiteral("cupsta")).toString() != u"ABERTO")
        return;
    const auto pago = [&cup] { return centavos(cup.field(QStringLiteral("cuppago")).toCurrency()); };
    const auto total = [&cup] { return centavos(cup.field(QStringLiteral("cuptotal")).toCurrency()); };
    // Nothing to pay (every line cancelled): back to selling, never closed as a sale.
    if (total() <= Currency()) {
        if (till_.MeuEstado() == kPagamento)
            till_.AtualizarMeuEstado(kVenda);
        return;
    }
    // Tiers settle the total before the first payment; after it the total is what is paid.
    if (pago() == Currency() && !ValidaDescQtde())
        return;
    const QString estado = till_.MeuEstado();
    if (estado != kVenda && estado != kPagamento)
        return;

    till_.AtualizarMeuEstado(kPagamento);
    // Paid in full before the program stopped: no further payment, only the closing.
    if (pago() < total()) {
        Pagamento pagamento(till_);
        pagamento.exibirDescTotal = [this](DescTotal &d) {
            if (exibirDescTotal)
                exibirDescTotal(d);
        };
        if (exibirPagamento)
            exibirPagamento(pagamento);
    }
    if (!cup.active() || cup.field(QStringLiteral("cupcod")).toInt() <= 0)
        return;
    if (total() > Currency() && pago() >= total())
        MeuFecharCupom();
}

void Principal::MeuFecharCupom()
{
    auto &cup = dm_.FDQueryCup;
    auto &conn = dm_.FDDBCorvane;
    const Value cupcod = cup.field(QStringLiteral("cupcod"));
    const bool imprimePedido =
        !view_.cbOp() && !dm_.UsaSat &&
        EncontraValor(conn, QStringLiteral("select pdvimprimeped from pdv where pdvcod=:0"), CodigoPDVLogado).toString() == u"S";
    // The order ticket is read before the discount on the total is spread: each line at what
    // it was sold for, the discount on its own line.
    const QString pedido = imprimePedido ? textoPedido(cupcod) : QString();

    // Spreading the discount, the status and the number stand or fall together: a number is
    // never taken by a receipt that stays open.
    till_.cupom().gravarNoCupom([&] {
        conn.exec(QStringLiteral("select * from f_ratear_desconto(:0)"), cupcod);
        cup.edit();
        cup.setField(QStringLiteral("cupsta"), kFechado);
        cup.setField(QStringLiteral("cupfimhorario"), QDateTime::currentDateTime());
        const auto [numero, serie] = till_.MeuRetornarNumCupom(static_cast<int>(cup.field(QStringLiteral("cupopnfcod")).toInt()));
        cup.setField(QStringLiteral("cupnum"), numero);
        cup.setField(QStringLiteral("cupserie"), serie);
        cup.post();
    });

    std::exception_ptr erro;
    try {
        if (view_.cbOp() && dm_.UsaSat) {
            view_.setMens(QStringLiteral("Imprimindo DOCe"));
            till_.emissorSAT().MeuImprimirSAT(static_cast<int>(cupcod.toInt()), true);
            view_.setMens(QStringLiteral("DOCe impresso"));
        } else if (view_.cbOp()) {
            view_.setMens(QStringLiteral("Imprimindo DOCe"));
            till_.emissorNFCe().MeuImprimirNFCe(static_cast<int>(cupcod.toInt()), true);
            view_.setMens(QStringLiteral("DOCe impresso"));
        } else if (imprimePedido) {
            view_.setMens(QStringLiteral("Imprimindo DOC"));
            MeuImprimirPV(pedido);
            view_.setMens(QStringLiteral("DOC impresso"));
        }
    } catch (...) {
        erro = std::current_exception();
    }
    // The sale's card vouchers the document did not print (no fiscal document, a send that
    // failed or stopped short) are printed now: none is carried into the next sale.
    if (till_.MeuUsaTEF()) {
        try {
            till_.tef().ImprimeTEF();
        } catch (...) {
            if (!erro)
                erro = std::current_exception();
        }
        till_.tef().cliente.pendingResponses.clear();
    }
    // A closed sale is exported here, or when the till is freed (SAT till, a document or a
    // drawer that failed).
    exportacaoPendente_ = true;
    view_.setLabelCupom(QString());
    MeuAbrirGaveta(cupcod);
    if (erro)
        std::rethrow_exception(erro);
    till_.AtualizarMeuEstado(kLivre);
    if (!dm_.UsaSat && !exportarAutomatico()) {
        // The entry line keeps the error beside the instruction for the next customer.
        view_.setMens(QStringLiteral("Erro ao exportar cupons. F1 p/ próximo cliente"));
        till_.AtualizarMeuEstado(kLivre);
    }
}

void Principal::MeuAbrirGaveta(const Value &cupcod)
{
    const Value r = EncontraValor(dm_.FDDBCorvane, kSqlResumo, cupcod);
    const Currency pago = centavos(r[0].toCurrency());
    const Currency total = centavos(r[1].toCurrency());
    const Currency troco = pago > total ? pago - total : Currency();
    view_.setPainel(QStringLiteral("TROCO: ") + FormatFloat("#,##0.00", troco));

    view_.setTotalVisible(false);
    view_.clearBobina();
    view_.clearValores();
    view_.appendBobinaResumo(QStringLiteral("VOLUME: ") + FormatFloat("#,##0", static_cast<double>(r[2].toInt())), false);
    view_.appendBobinaResumo(QStringLiteral("TOTAL: ") + FormatFloat("#,##0.00", total), false);
    view_.appendBobinaResumo(QStringLiteral("PAGO: ") + FormatFloat("#,##0.00", pago), false);
    view_.appendBobinaResumo(QStringLiteral("TROCO: ") + FormatFloat("#,##0.00", troco), true);
    view_.appendBobina(QStringLiteral(" "));

    view_.setMens(QStringLiteral("F1 p/ próximo cliente"));
    bloquearEntrada(true);
    resumoNaTela_ = true;

    dm_.FDQueryCup.close();
    dm_.FDQueryItem.close();

    if (!till_.MeuUsaGaveta()) {
        till_.AtualizarMeuEstado(kLivre);
        return;
    }
    // A printer that cannot be reached is reported, and the till waits in "GAVETA" for F1 all
    // the same.
    try {
        till_.ativarImpressora();
        dm_.impressora.openDrawer(1);
    } catch (...) {
        till_.AtualizarMeuEstado(kGaveta);
        throw;
    }
    till_.AtualizarMeuEstado(kGaveta);
}

bool Principal::recuperarCupom(bool aceitaFechado)
{
    view_.setMens(QStringLiteral("Recuperando venda..."));
    auto &cup = dm_.FDQueryCup;
    auto &conn = dm_.FDDBCorvane;
    cup.close();
    const Value ultimo = EncontraValor(conn, QStringLiteral("select cupcod from cupom order by cupinihorario desc limit 1"), QString());
    cup.setSql(QStringLiteral("select * from cupom where cupcod=:0"));
    cup.setParams(Value(ultimo.toInt()));
    cup.open();

    // Only a receipt still open is taken up (or, for a payment, one closed before its end was
    // shown); a cancelled one leaves the till free.
    const QString sta = cup.field(QStringLiteral("cupsta")).toString();
    if (cup.isEmpty() || !(sta == u"ABERTO" || (aceitaFechado && sta == kFechado))) {
        cup.close();
        dm_.FDQueryItem.close();
        till_.AtualizarMeuEstado(kLivre);
        return false;
    }

    view_.clearBobina();
    view_.setPainel(QStringLiteral("PRÓXIMO PRODUTO"));
    mostrarVolume();
    view_.setCampo(PrincipalView::Campo::Qtde, QString());
    view_.setCampo(PrincipalView::Campo::VlUnit, QString());
    view_.setCampo(PrincipalView::Campo::SubTotal, QString());
    view_.setCampo(PrincipalView::Campo::Total, FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()));
    view_.setTotalVisible(true);

    // The tape as selling wrote it, from the receipt's rows.
    const Value cupcod = cup.field(QStringLiteral("cupcod"));
    mostrarNaBobina(bobinaDoCupom(conn, cupcod));
    view_.setLabelCupom(QStringLiteral("Cupom: ") + cupcod.toString());
    bloquearEntrada(false);
    view_.setMens(QString());
    view_.focusMens();
    return true;
}

void Principal::RetomarVenda() { recuperarCupom(false); }

void Principal::RetomarPagamento()
{
    if (!recuperarCupom(true))
        return;
    auto &cup = dm_.FDQueryCup;
    // A receipt closed just before the program stopped: only its end is left to do.
    if (cup.field(QStringLiteral("cupsta")).toString() == kFechado) {
        view_.setLabelCupom(QString());
        MeuAbrirGaveta(cup.field(QStringLiteral("cupcod")));
        till_.AtualizarMeuEstado(kLivre);
        return;
    }
    if (till_.MeuUsaTEF())
        till_.tef().recuperarComprovantes(static_cast<int>(cup.field(QStringLiteral("cupcod")).toInt()));
    MeuInformarPagamento();
}

} // namespace corvane::pos
