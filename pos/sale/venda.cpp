// Item entry, the receipt in hand and its lines: the sale screen's Enter, opening and cancelling
// receipts and lines, document numbers, the customer and the searches.

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "common/util/funcao.h"
#include "pos/till/bobina.h"
#include "pos/sale/busca.h"
#include "pos/sale/produtoentrada.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/tef.h"
#include "pos/till/funcao.h"
#include "pos/till/prompts.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// The sale sells active products only.
const CondicoesProduto kCondicoesVenda{QStringLiteral(" prosta = 'A' and procodbar=:0"),
                                       QStringLiteral("  prosta = 'A' and procod=:0"),
                                       QStringLiteral("  prosta = 'A' and procod=:0"),
                                       QStringLiteral("  prosta = 'A' and procod=:0 and proembcod =:1")};

} // namespace

// Shows, as a whole number, the count of lines that the receipt object gives.
void Principal::mostrarVolume()
{
    view_.setCampo(PrincipalView::Campo::Volume, FormatFloat("#,##0", static_cast<double>(till_.cupom().volume())));
}

// Fills the panel and the three fields for the item about to be sold, then selects the entry line
// so that the next typing replaces it.
void Principal::MeuCarregarProduto(const QString &descricao, double vlTotal, double vlUnit, double qtVen)
{
    view_.setPainel(descricao);
    view_.setCampo(PrincipalView::Campo::Qtde, FormatFloat("#,##0.000", Arredondar(qtVen, 4, "T")));
    view_.setCampo(PrincipalView::Campo::VlUnit, FormatFloat("#,##0.00", Arredondar(vlUnit, 2, "T")));
    view_.setCampo(PrincipalView::Campo::SubTotal, FormatFloat("#,##0.00", centavos(Currency::fromDouble(vlTotal))));
    view_.setMens(QString());
    view_.selectMens();
}

void Principal::MeuNaoLocalizouProduto(const QString &prodOuTrib)
{
    // "T" stands for missing taxation; any other value reads as a product not found. The fields
    // are emptied so that no earlier item's figures remain on the screen.
    view_.setPainel(prodOuTrib == u"T" ? QStringLiteral("TRIBUTAÇÃO NÃO CADASTRADA") : QStringLiteral("PRODUTO NÃO LOCALIZADO"));
    view_.setCampo(PrincipalView::Campo::Qtde, QString());
    view_.setCampo(PrincipalView::Campo::VlUnit, QString());
    view_.setCampo(PrincipalView::Campo::SubTotal, QString());
    view_.setMens(QString());
    view_.focusMens();
}

void Principal::MeuEnter(int embcod)
{
    // A locked entry line (the summary waiting for F1) or a blank line does nothing.
    if (entradaBloqueada_ || view_.mens().trimmed().isEmpty())
        return;
    auto &conn = dm_.FDDBCorvane;
    // resolverProduto throws for a labelled product without a price. That error leaves this method
    // before anything is sold.
    const ProdutoResolvido r = resolverProduto(conn, view_.mens(), kCondicoesVenda, embcod);
    switch (r.recusa) {
    case ProdutoResolvido::Recusa::QuantidadeInvalida:
        quantidadeInvalida();
        return;
    case ProdutoResolvido::Recusa::ProdutoNaoLocalizado:
        MeuNaoLocalizouProduto(QStringLiteral("P"));
        return;
    case ProdutoResolvido::Recusa::TributacaoNaoCadastrada:
        MeuNaoLocalizouProduto(QStringLiteral("T"));
        return;
    case ProdutoResolvido::Recusa::Nenhuma:
        break;
    }
    const double preco = r.preco.toDouble();
    // A label sells the amount printed on it. For example, a label of 15.99 for a product at 7.99
    // sells 2.0013 with etiquetaBalanca 1. A quantity of zero or less is refused.
    if (r.tipo == ProdutoResolvido::Tipo::Etiqueta) {
        // A scale label with its price: 2 PPPP C VVVVV D.
        const double valor = r.etiqueta.valor, qt = r.qt.toDouble();
        MeuCarregarProduto(r.pro[pro::prodes].toString(), valor, preco, qt);
        if (qt > 0)
            MeuVenderItem(r.pro, 1, valor, preco, qt);
        else
            quantidadeInvalida();
        return;
    }

    Value p = r.pro;
    Currency qt = r.qt;
    // The scale is read only for a weighable product named by its code and only on a PDV whose
    // pdvusabalanca is "S". In every other case the typed quantity stands.
    const bool balancaNoPdv =
        r.pesavel() &&
        EncontraValor(conn, QStringLiteral("select pdvusabalanca from pdv where pdvcod=:0"), CodigoPDVLogado).toString() == u"S";
    if (balancaNoPdv) {
        view_.setCampo(PrincipalView::Campo::Qtde, QString());
        view_.setCampo(PrincipalView::Campo::SubTotal, QString());
        view_.atualizarTela();
        // An inactive scale reads as zero, so the loop below asks the cashier instead of waiting
        // on the device.
        const auto ler = [this] {
            return dm_.balanca.isActive() ? Currency::fromDouble(dm_.balanca.readWeightKg(3000)) : Currency();
        };
        Currency peso = ler();
        // Until the weight is above zero: Yes reads the scale again, No asks for the weight by
        // hand, and cancelling that prompt gives the item up. A typed weight that cannot be read
        // becomes zero and asks again.
        while (!(peso > Currency())) {
            if (Mensagem(QStringLiteral("Balança sem comunicação. Tentar novamente?"), Confirmacao) == mrNo) {
                const InputResult lido = prompter().input(QStringLiteral("Informe o peso:"), QStringLiteral("PESO_QTDE"));
                if (!lido.selecionou) {
                    // Given up: the item is not sold.
                    view_.setPainel(QStringLiteral("PRÓXIMO PRODUTO"));
                    view_.setMens(QString());
                    view_.focusMens();
                    return;
                }
                peso = Currency::fromText(lido.text, 4).value_or(Currency());
            } else {
                peso = ler();
            }
        }
        // The weight replaces any quantity typed before the X.
        qt = peso;
        view_.setCampo(PrincipalView::Campo::Qtde, FormatFloat("#,##0.000", peso));
        view_.setCampo(PrincipalView::Campo::SubTotal, valorLinha(peso, r.preco).toText());
        // The typed code is recorded as the line's bar code, as for a label.
        p = comCodBar(p, r.entrada.codigo);
    }
    // A quantity of zero or less, whether typed as "0X123" or reached otherwise, sells nothing.
    if (!(qt > Currency())) {
        quantidadeInvalida();
        return;
    }
    // The shown total and the line's own amount are both quantity times price to the cent, so the
    // panel and the saved line agree.
    const double total = valorLinha(qt, r.preco).toDouble();
    MeuCarregarProduto(p[pro::prodes].toString(), total, preco, qt.toDouble());
    MeuVenderItem(p, 0, total, preco, qt.toDouble());
}

void Principal::quantidadeInvalida(const QString &aviso)
{
    view_.setPainel(aviso.isEmpty() ? QStringLiteral("QUANTIDADE INVÁLIDA") : aviso);
    view_.setMens(QString());
    view_.focusMens();
}

void Principal::MeuAbrirCupom()
{
    // Only a free till opens a receipt, so every item after the first goes straight to its line.
    if (till_.MeuEstado() != u"LIVRE")
        return;
    // No receipt without an open cash session.
    if (!till_.MeuCaixaEstaAberto()) {
        view_.setPainel(QStringLiteral("CAIXA FECHADO"));
        view_.setMens(QStringLiteral("CTRL+F1 P/ ABRIR CAIXA"));
        // SilentAbort also ends MeuVenderItem, so nothing is sold while the cash session is
        // closed.
        throw SilentAbort{};
    }
    try {
        view_.setTotalVisible(true);
        auto &pdv = dm_.FDQueryPDV;
        pdv.open();
        int vendedor = 0;
        // When pdvusarca is "S", a vendor code is asked for. A cancelled prompt or text that is
        // not a number gives vendor 0.
        if (pdv.field(QStringLiteral("pdvusarca")).toString() == u"S") {
            const InputResult r = prompter().input(QStringLiteral("Informe o Código do Vendedor:"), QStringLiteral("VENDEDOR"));
            vendedor = r.selecionou ? r.text.trimmed().toInt() : 0;
        }
        if (pdv.field(QStringLiteral("pdvusaclientecart")).toString() == u"S" &&
            Mensagem(QStringLiteral("Informar dados do consumidor?"), Confirmacao) == mrYes)
            MeuBuscarCliente();
        // Reset for each receipt. inserirCPF sets it to "S", and back to "N" if its prompt is
        // cancelled.
        till_.cupom().NotaLegal = QStringLiteral("N");
        if (Mensagem(QStringLiteral("Nota legal?"), Confirmacao) == mrYes)
            inserirCPF();

        auto &cup = dm_.FDQueryCup;
        cup.setSql(QStringLiteral("select * from cupom where cupcod=0"));
        cup.open();
        const Customer &cli = till_.cupom().cliente;
        cup.append();
        cup.setField(QStringLiteral("cuplojacod"), CodigoLojaLogada);
        cup.setField(QStringLiteral("cuppdvcod"), CodigoPDVLogado);
        cup.setField(QStringLiteral("cupsta"), QStringLiteral("ABERTO"));
        cup.setField(QStringLiteral("cupsefazsituacao"), QStringLiteral("NAO ENVIADO"));
        // A checked CBOp gives the receipt the fiscal-note operation read at start-up; an
        // unchecked one gives the other operation.
        cup.setField(QStringLiteral("cupopnfcod"), view_.cbOp() ? CodigoOpnfNF : CodigoOpnfDoc);
        cup.setField(QStringLiteral("cupoperadcod"), CodigoOperadLogado);
        cup.setField(QStringLiteral("cupinihorario"), QDateTime::currentDateTime());
        cup.setField(QStringLiteral("cupclicod"), cli.Clicod);
        // Customer text is cut to the column widths (document 18, names 120, phone 15, UF 2) so
        // that the insert is not refused.
        cup.setField(QStringLiteral("cupclicnpjcpf"), cli.CliCPF.left(18));
        cup.setField(QStringLiteral("cupclides"), cli.CliDes.left(120));
        cup.setField(QStringLiteral("cupclifan"), cli.CliFan.left(120));
        cup.setField(QStringLiteral("cupclicontrib"), cli.CliContrib.left(1));
        cup.setField(QStringLiteral("cupclifone"), cli.CliFone.left(15));
        cup.setField(QStringLiteral("cupclicep"), cli.CliCEP);
        cup.setField(QStringLiteral("cupclirua"), cli.CliRua.left(120));
        cup.setField(QStringLiteral("cupcliendernum"), cli.CliEnderNum.left(10));
        cup.setField(QStringLiteral("cupcliendercompl"), cli.CliEnderCompl.left(120));
        cup.setField(QStringLiteral("cupclibai"), cli.CliBai.left(120));
        cup.setField(QStringLiteral("cupclimun"), cli.CliMun.left(80));
        cup.setField(QStringLiteral("cupclimuncod"), cli.CliMunCod);
        cup.setField(QStringLiteral("cupcliuf"), cli.CliUF.left(2));
        cup.setField(QStringLiteral("cupnotalegal"), till_.cupom().NotaLegal);
        cup.setField(QStringLiteral("cupvendcod"), vendedor);
        // The receipt and the state that says a sale is in hand stand or fall together.
        till_.cupom().gravarNoCupom([&] {
            cup.post();
            till_.AtualizarMeuEstado(kVenda);
        });
        // The receipt in hand, with its lines following it: the row the database returned as it
        // saved it, and no line yet (a new key has none).
        const Value cupcod = cup.field(QStringLiteral("cupcod"));
        // The query is rebound to the saved key, so later edits and totals work on this receipt
        // alone.
        cup.rebind(QStringLiteral("select * from cupom where cupcod=:0"), cupcod);
        auto &item = dm_.FDQueryItem;
        if (item.active() && item.isEmpty())
            item.rebind(item.sql(), cupcod);
        else
            cup.first();   // its lines read as for any receipt taken in hand

        view_.clearBobina();
        // The tape header is built from the database together with the customer's document, name
        // and street.
        mostrarNaBobina(cabecalhoBobina(dm_.FDDBCorvane, cli.CliCPF, cli.CliDes, cli.CliRua, cupcod));
        view_.setLabelCupom(QStringLiteral("Cupom: ") + cupcod.toString());
    } catch (const SilentAbort &) {
        throw;
    } catch (...) {
        view_.appendPainel(QStringLiteral("ERRO AO ABRIR CUPOM"));
        throw;
    }
}

// Each line's own bold flag chooses how the tape shows it.
void Principal::mostrarNaBobina(const std::vector<LinhaBobina> &linhas)
{
    for (const LinhaBobina &l : linhas) {
        if (l.negrito)
            view_.appendBobinaNegrito(l.texto);
        else
            view_.appendBobina(l.texto);
    }
}

void Principal::MeuVenderItem(const Value &p, int etiquetaBalanca, double vlTotal, double vlUnit, double qtVen)
{
    const Currency qt = Currency::fromDouble(qtVen);
    Currency vl = Currency::fromDouble(vlUnit);
    // The line's amount is qt x price to the cent: what the receipt counts, the tape shows and
    // the document declares. A scale label charges the amount printed on it; its unit price
    // is the one, to 4 decimals, that gives that amount for the weight.
    Currency total = valorLinha(qt, vl);
    if (etiquetaBalanca == 1) {
        // The label's amount is taken to the cent, and precoParaValor looks for the unit price
        // that gives that amount for the weight. If no such price is found, the line keeps
        // quantity times price.
        const Currency etiqueta = centavos(Currency::fromDouble(vlTotal));
        if (const auto preco = precoParaValor(qt, etiqueta)) {
            vl = *preco;
            total = etiqueta;
        }
    }
    // Nothing the database cannot hold: the quantity, the line and the receipt's total.
    const Currency atual = till_.MeuEstado() == kLivre ? Currency() : dm_.FDQueryCup.field(QStringLiteral("cuptotal")).toCurrency();
    // These checks run before MeuAbrirCupom, so an oversized quantity or total neither opens a
    // receipt nor leaves a line behind.
    if (!fitsNumeric(qt) || !fitsNumeric(valorLinha(qt, vl))) {
        quantidadeInvalida();
        return;
    }
    if (!fitsNumeric(atual + total)) {
        quantidadeInvalida(QStringLiteral("TOTAL DO CUPOM ACIMA DO LIMITE"));
        return;
    }
    MeuAbrirCupom();
    auto &item = dm_.FDQueryItem;
    auto &cup = dm_.FDQueryCup;

    QString des = p[pro::prodes].toString(), desRed = p[pro::prodesreduzida].toString();
    if (etiquetaBalanca == 1) {
        // Label lines carry their quantity, unit and price in the description, in both the full
        // and the short text.
        const QString sufixo = u' ' + FormatFloat("#,##0.000", qt) + p[pro::proun].toString() + QStringLiteral(" x ") + FormatFloat("#,##0.00", vl);
        des += sufixo;
        desRed += sufixo;
    }
    const Currency aliq = p[pro::tribicms].toCurrency();
    const Currency percRed = p[pro::tribpercredbcicms].toCurrency();
    // The ICMS base is the reduced share of the total when a reduction is set, the whole total
    // when only a rate is set, and zero otherwise. For example, a total of 10.00 with a 60
    // reduction gives a base of 6.00, and 6.00 at 18 gives 1.08.
    Currency bc;
    if (percRed.units() > 0)
        bc = total.percent(percRed);
    else if (aliq.units() > 0)
        bc = total;

    item.append();
    item.setField(QStringLiteral("itemcodbar"), p[pro::procodbar].toString());
    item.setField(QStringLiteral("itemprocod"), p[pro::procod]);
    item.setField(QStringLiteral("itemproemb"), p[pro::proemb]);
    item.setField(QStringLiteral("itemproun"), p[pro::proun]);
    item.setField(QStringLiteral("itempromult"), p[pro::promult]);
    item.setField(QStringLiteral("itemproembcod"), p[pro::proembcod]);
    item.setField(QStringLiteral("itemtipoemb"), p[pro::protipoemb]);
    item.setField(QStringLiteral("itemqt"), qt);
    item.setField(QStringLiteral("itemvltab"), vl);
    item.setField(QStringLiteral("itemvlven"), vl);
    item.setField(QStringLiteral("itemvltotal"), total);
    item.setField(QStringLiteral("itemncm"), p[pro::proncm]);
    item.setField(QStringLiteral("itemtribcfopcod"), p[pro::tribcfopcod]);
    item.setField(QStringLiteral("itemtribcsosncod"), p[pro::tribcsosncod]);
    item.setField(QStringLiteral("itemtribaliqicms"), p[pro::tribicms]);
    item.setField(QStringLiteral("itemtribpercredbcicms"), p[pro::tribpercredbcicms]);
    item.setField(QStringLiteral("itemtribcst"), p[pro::tribcst]);
    item.setField(QStringLiteral("itemtribcstpiscofinscod"), p[pro::procstpiscofinscod]);
    item.setField(QStringLiteral("itemtribbcicms"), bc);
    item.setField(QStringLiteral("itemtribvlicms"), bc.percent(aliq));
    item.setField(QStringLiteral("itemtribvloutros"), Currency());
    // PIS and COFINS are computed only for CST "01", with rates from the company row (zero when
    // emp is not open) and values truncated to 2 decimals. For example, a base of 6.00 at 1.65
    // gives 0.099, which becomes 0.09. Any other CST records zero values and leaves the rate
    // columns unset.
    const bool pisCofins = p[pro::procstpiscofinscod].toString() == u"01";
    const auto &emp = dm_.FDQueryEmp;
    for (const auto &[aliqCol, vlCol, empCol] :
         {std::tuple{"itemtribaliqpis", "itemtribvlpis", "empaliqpis"}, std::tuple{"itemtribaliqcofins", "itemtribvlcofins", "empaliqcofins"}}) {
        if (pisCofins) {
            const Currency a = emp.active() ? emp.field(QLatin1String(empCol)).toCurrency() : Currency();
            item.setField(QLatin1String(aliqCol), a);
            item.setField(QLatin1String(vlCol), bc.percent(a).rounded(2, Rounding::Truncate));
        } else {
            item.setField(QLatin1String(vlCol), Currency());
        }
    }
    // Descriptions longer than their columns would be refused: they are cut to fit.
    item.setField(QStringLiteral("itemprodes"), des.left(120));
    item.setField(QStringLiteral("itemprodesreduzida"), desRed.left(30));
    // The line and the receipt's total stand or fall together, sent in one round trip: the
    // total counts the new line as it will be saved.
    const Currency novoTotal = till_.cupom().totalDoCupom();
    till_.cupom().gravarNoCupom([&] {
        item.post();
        cup.edit();
        cup.setField(QStringLiteral("cuptotal"), novoTotal);
        cup.post();
    });
    // The total is read back from the saved receipt, so the screen shows what the database holds.
    view_.setCampo(PrincipalView::Campo::Total, FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()));

    // Tape: number and code, then quantity x price, rate and amount.
    ItemBobina linha;
    // The tape numbers the line by the itemseq that the posted row holds. That is the number F4
    // asks for to cancel the line.
    linha.seq = static_cast<int>(item.field(QStringLiteral("itemseq")).toInt());
    linha.codbar = item.field(QStringLiteral("itemcodbar")).toString();
    linha.descricao = item.field(QStringLiteral("itemprodes")).toString();
    linha.un = item.field(QStringLiteral("itemproun")).toString();
    linha.aliquota = aliquotaTexto(p[pro::tribicms]);
    linha.qt = qt;
    linha.preco = vl;
    linha.valor = total;
    linha.etiqueta = etiquetaBalanca == 1;
    for (const QString &t : linhasItem(linha))
        view_.appendBobina(t);
    mostrarVolume();
    view_.setMens(QString());
    view_.selectMens();
}

void Principal::MeuCancelarItem()
{
    // Lines can be cancelled only during the sale, not once payment has begun.
    if (till_.MeuEstado() != u"VENDA")
        return;
    till_.MeuEfetuarLoginFiscal();
    const InputResult r = prompter().input(QStringLiteral("Item:"), QStringLiteral("CANCELAR_ITEM"));
    // Dots are removed before reading. A cancelled prompt or text that is not a number gives 0,
    // and nothing is cancelled.
    const int numero = r.selecionou ? RetirarPonto(r.text).trimmed().toInt() : 0;
    if (numero <= 0)
        return;
    const QString falha = QStringLiteral("Cancelamento não efetuado. Item não localizado ou já excluído anteriormente.");
    auto &item = dm_.FDQueryItem;
    auto &cup = dm_.FDQueryCup;
    try {
        // A line number that is not found, or a line that already has a cancellation time, is
        // refused with the same message.
        if (!item.locate(QStringLiteral("itemseq"), Value(numero)) || !item.field(QStringLiteral("itemcanchorario")).isEmpty()) {
            Mensagem(falha, Informacao);
            return;
        }
        // The line takes off what it put on: its amount as it stands.
        const Currency valor = centavos(item.field(QStringLiteral("itemvltotal")).toCurrency());
        till_.cupom().gravarNoCupom([&] {
            item.edit();
            item.setField(QStringLiteral("itemcanchorario"), QDateTime::currentDateTime());
            item.setField(QStringLiteral("itemcancfiscalcod"), CodigoFiscalLogado);
            item.post();
            cup.edit();
            // The total is recomputed after the line is marked and within the same write, so it no
            // longer counts the cancelled line.
            cup.setField(QStringLiteral("cuptotal"), till_.cupom().totalDoCupom());
            cup.post();
        });
        view_.appendBobina(linhaCancelamento(numero, valor));
        mostrarVolume();
        view_.setCampo(PrincipalView::Campo::Total, FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()));
    } catch (const db::DbError &e) {
        if (e.connectionLost())
            throw;   // said as it is by the error box, not as a line not found
        Mensagem(falha, Informacao);
    } catch (const std::exception &) {
        Mensagem(falha, Informacao);
    }
}

void Principal::MeuCancelarCupom()
{
    auto &cup = dm_.FDQueryCup;
    const QString estado = till_.MeuEstado();
    // Outside a sale or payment, the target is the latest receipt by start time, which may belong
    // to an earlier session.
    if (estado != u"VENDA" && estado != kPagamento) {
        // The latest receipt is looked at only to cancel it: refused, it is not left in hand,
        // where F5 or the summary would take it for the sale in progress.
        const auto largar = [this, &cup] {
            cup.setSql(QStringLiteral("select * from cupom where cupcod=0"));
            cup.setParams({});
            cup.open();
        };
        const Value ultimo =
            EncontraValor(dm_.FDDBCorvane, QStringLiteral("select cupcod from cupom order by cupinihorario desc limit 1"), QString());
        cup.setSql(QStringLiteral("select * from cupom where cupcod=:0"));
        cup.setParams(Value(ultimo.toInt()));
        cup.open();
        const QString total = FormatFloat("#,##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency());
        QString recusa;
        // "-" marks that no receipt exists; it is refused without a message. The checks run in
        // order: already cancelled, processed, finished. Only a receipt that passes all of them
        // can be cancelled here.
        if (cup.isEmpty())
            recusa = QStringLiteral("-");
        else if (!cup.field(QStringLiteral("cupcanchorario")).isEmpty())
            recusa = QStringLiteral("Último cupom de R$ %1 já cancelado.").arg(total);
        else if (!cup.field(QStringLiteral("cupprochorario")).isEmpty())
            recusa = QStringLiteral("Cupom já processado, favor utilizar a rotina NFce!");
        else if (!cup.field(QStringLiteral("cupfimhorario")).isEmpty())
            recusa = QStringLiteral("Cupom já finalizado, favor utilizar a tecla F8 para realizar o cancelamento.");
        if (!recusa.isEmpty()) {
            largar();
            if (recusa != u"-")
                Mensagem(recusa, Informacao);
            return;
        }
        // Refusing the confirmation releases the receipt just as a refused receipt is released,
        // leaving nothing in hand.
        if (Mensagem(QStringLiteral("Tem certeza que deseja cancelar o cupom de valor R$ %1?").arg(total), Confirmacao) == mrNo) {
            largar();
            return;
        }
        try {
            // A failed supervisor login first releases the receipt, then lets the abort end the
            // action.
            till_.MeuEfetuarLoginFiscal();
        } catch (const SilentAbort &) {
            largar();
            throw;
        }
    } else {
        // A sale in hand needs a supervisor too. Its receipt is already in the query, so no lookup
        // is needed.
        till_.MeuEfetuarLoginFiscal();
        // The card payments are reversed first: one the client cannot reverse keeps the sale.
        if (till_.estornarCartoes && !till_.estornarCartoes(static_cast<int>(cup.field(QStringLiteral("cupcod")).toInt())))
            return;
    }
    try {
        cup.edit();
        cup.setField(QStringLiteral("cupsta"), QStringLiteral("CANCELADO"));
        cup.setField(QStringLiteral("cupcanchorario"), QDateTime::currentDateTime());
        cup.setField(QStringLiteral("cupcancfiscalcod"), CodigoFiscalLogado);
        cup.post();
    } catch (const std::exception &e) {
        // Not cancelled: the sale stays in hand as the database holds it.
        Mensagem(QString::fromUtf8(e.what()), Informacao);
        // Reopening reloads the receipt as saved, discarding the edit that failed.
        cup.open();
        return;
    }
    try {
        // The voucher is built as print markup lines and handed to the till's printer as one text.
        const QStringList linhas{
            QStringLiteral("</linha_simples>"), QString(), QStringLiteral("* COMPROVANTE DE CANCELAMENTO"), QString(),
            QStringLiteral("</linha_simples>"), QString(), QStringLiteral("PDV: ") + NumeroPDVLogado,
            QStringLiteral("Data: ") + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")),
            QStringLiteral("Usuario: %1").arg(CodigoFiscalLogado),
            QStringLiteral("Controle: ") + cup.field(QStringLiteral("cupcod")).toString(),
            QStringLiteral("Valor: R$ ") + FormatFloat("##0.00", cup.field(QStringLiteral("cuptotal")).toCurrency()), QString(),
            QStringLiteral("</linha_simples>"), QString(), QStringLiteral("</corte_total>")};
        till_.imprimir(linhas.join(u'\n'));
    } catch (const std::exception &e) {
        // The receipt is cancelled; the voucher that failed is reported.
        Mensagem(QString::fromUtf8(e.what()), Informacao);
    }
    // Both queries are closed and the till set to free before MeuColocarCaixaLivre clears the
    // screen for the next customer.
    cup.close();
    dm_.FDQueryItem.close();
    // Its cards were reversed: nothing of them is left to print.
    if (till_.MeuUsaTEF())
        till_.tef().cliente.pendingResponses.clear();
    till_.AtualizarMeuEstado(kLivre);
    MeuColocarCaixaLivre();
}

QString Principal::textoPedido(const Value &cupcod)
{
    // The order ticket is rebuilt from the receipt's saved lines rather than from the screen's
    // tape.
    return textoBobina(bobinaDoCupom(dm_.FDDBCorvane, cupcod));
}

void Principal::MeuImprimirPV(const QString &pedido)
{
    // Wraps the ticket in the printer's markup, ending in a full cut.
    till_.imprimir(QStringLiteral("</ae>\n") + pedido + QStringLiteral("\n</linha_dupla>\n</corte_total>"));
}

void Principal::MeuBuscarCliente()
{
    // A customer can be chosen only before the receipt opens. Cancelling the search clears any
    // customer chosen earlier.
    if (till_.MeuEstado() != u"LIVRE")
        return;
    const auto c = tillPrompts().buscarCliente();
    if (c)
        till_.cupom().cliente = *c;
    else
        till_.cupom().limparCliente();
}

void Principal::inserirCPF()
{
    till_.cupom().NotaLegal = QStringLiteral("S");
    // NotaLegal becomes "S" even for a registered customer, whose own document is kept without
    // being asked for.
    if (till_.cupom().cliente.Clicod != 0)
        return;
    const InputResult r = prompter().input(QStringLiteral("Informe o CNPJ/CPF para Nota Legal:"), QStringLiteral("CPF"));
    if (r.selecionou)
        till_.cupom().cliente.CliCPF = r.text;
    else
        till_.cupom().NotaLegal = QStringLiteral("N");
    auto &cup = dm_.FDQueryCup;
    // The number is written only to a receipt already saved. The state is then set to sale.
    if (cup.active() && !cup.isEmpty() && cup.field(QStringLiteral("cupcod")).toInt() > 0) {
        cup.edit();
        cup.setField(QStringLiteral("cupclicnpjcpf"), till_.cupom().cliente.CliCPF.left(18));
        cup.post();
        till_.AtualizarMeuEstado(kVenda);
    }
    // The document is printed on the tape between two rules whether or not the prompt was
    // answered.
    view_.appendBobina(regua());
    view_.appendBobina(QStringLiteral("CNPJ/CPF CONSUMIDOR: ") + till_.cupom().cliente.CliCPF);
    view_.appendBobina(regua());
}

void Principal::MeuBuscarProduto(const QString &estado)
{
    // Searches are refused while the drawer waits for F1.
    if (till_.MeuEstado() == u"GAVETA")
        return;
    const QString titulo = estado == u"VENDA" ? QStringLiteral("PRODUTO (VENDA)") : QStringLiteral("PRODUTO (CONSULTA)");
    const auto p = tillPrompts().buscarProduto(titulo, estado);
    // A price-check search only browses; only a product chosen in a sale search is sold.
    if (estado != u"VENDA" || !p)
        return;
    view_.setPainel(p->prodes);
    const InputResult r = prompter().input(p->probalanca == u"S" ? QStringLiteral("Informe o peso do produto:")
                                                                 : QStringLiteral("Informe a qtde do produto:"),
                                           QStringLiteral("PESO_QTDE"));
    // The quantity or weight is read to 4 decimals. A cancelled prompt, unreadable text or zero
    // leaves the item unsold.
    const double qt = r.selecionou ? lerValor(r.text, 4).value_or(Currency()).toDouble() : 0.0;
    if (!(qt > 0)) {
        view_.setPainel(QStringLiteral("PRÓXIMO PRODUTO"));
        view_.setMens(QString());
        return;
    }
    const QString qtTexto = FormatFloat("#,##0.000", Arredondar(qt, 4, "T"));
    view_.setCampo(PrincipalView::Campo::Qtde, qtTexto);
    view_.setCampo(PrincipalView::Campo::SubTotal,
                   FormatFloat("#,##0.00", valorLinha(Currency::fromDouble(qt), Currency::fromDouble(p->provl))));
    // By its bar code, unless that would read as a scale label (more than 6 characters starting
    // with "2"): then by its code, with the chosen package.
    const QString codbar = p->procodbar.trimmed();
    const bool porCodigo = codbar.isEmpty() || (codbar.size() > 6 && codbar.startsWith(u'2'));
    // An entry of the form quantity, X, code is built and sold through MeuEnter, so the usual
    // lookup, taxation checks and scale rules apply. The chosen package counts only when the entry
    // goes by code.
    view_.setMens(qtTexto + u'X' + (porCodigo ? QString::number(p->procod) : codbar));
    MeuEnter(p->proembcod);
}

void Principal::MeuConsultarProduto()
{
    if (till_.MeuEstado() == u"GAVETA")
        return;
    // The price check runs as its own prompt and leaves the sale untouched.
    tillPrompts().consultarPreco();
}

} // namespace corvane::pos
