/*
 * Carries out the till's cash-period operations: opening with a float, supplies, withdrawals and
 * the closing that settles the period. Each validates the typed amount, writes a movement row
 * through the data module's dataset in gravarMovimento, puts a non-fiscal note on the sale
 * screen's roll and, on a till with a drawer, prints a voucher through the Till's hook. Opening
 * and closing wrap their writes in a transaction and, if anything throws, re-read the datasets and
 * rethrow. Validation failures return a Resultado telling the dialog which field to focus.
 */
#include "pos/cash/caixa.h"

#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/util/format.h"
#include "pos/till/till.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"

#include <QDateTime>
#include <optional>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

namespace {

// A rule of 45 dashes framing each note on the roll.
const QString kRegua = QString(45, u'-');

const QString kValorInvalido = QStringLiteral("Valor inválido.");

struct Finalizadora {
    int fincod;
    const char *findes, *fintipo, *finindice;
};

// Maps the dialog's payment label to its finalizadora code, description, type and index: "CHEQUE"
// is the one label besides cash, and any other label is recorded as DINHEIRO.
Finalizadora finalizadora(const QString &label)
{
    if (label == u"CHEQUE")
        return {2, "CHEQUE", "CH", "02"};
    return {1, "DINHEIRO", "DH", "01"};
}

} // namespace

Caixa::Caixa(Till &till) : till_(till) {}

void Caixa::comprovante(const QString &acao, const QString &finalizadora, Currency valor)
{
    // With no drawer hook set there is nothing to print.
    if (!till_.MeuAbrirGaveta2)
        return;
    // The movement is stored: a printer that fails is reported, the operation stands.
    try {
        // The hook takes the amount as a double.
        till_.MeuAbrirGaveta2(acao, finalizadora, valor.toDouble());
    } catch (const std::exception &e) {
        prompter().showError(QString::fromUtf8(e.what()));
    }
}

TDM &Caixa::dm() { return till_.dm(); }

bool Caixa::aberto() { return till_.MeuCaixaEstaAberto(); }

db::Value Caixa::principalSaldo() { return till_.MeuSaldoEmCaixa(); }

void Caixa::verificarGaveta() { till_.front().verificarGavetaAberta(); }

void Caixa::reler()
{
    // After a rollback the datasets may hold rows saved inside it: show what the database holds.
    // A failure here (the connection gone) must not hide the error that caused the rollback.
    try {
        dm().FDQueryAbertura.open();
        dm().FDQueryMv.open();
    } catch (const db::DbError &) {
    }
}

void Caixa::nota(const QString &linha)
{
    PrincipalView &v = till_.front().view();
    // The roll is cleared first, so the note replaces whatever was showing.
    v.clearBobina();
    v.appendBobina(kRegua);
    v.appendBobina(QStringLiteral("NÃO É UM DOCUMENTO FISCAL"));
    v.appendBobina(QStringLiteral("COMPROVANTE NÃO-FISCAL"));
    v.appendBobina(linha);
    v.appendBobina(kRegua);
}

void Caixa::gravarMovimento(const QString &tipo, Currency valor, const QString &finalizadora, const QString &obs)
{
    auto &mv = dm().FDQueryMv;
    // The dataset is opened on first use so append has rows to work on.
    if (!mv.active())
        mv.open();
    mv.append();
    mv.setField(QStringLiteral("mvcadhorario"), QDateTime::currentDateTime());
    // The movement is stamped with the logged-in till, operator and fiscal codes and tied to the
    // row now current in FDQueryAbertura, so that row must be the current period when this runs.
    mv.setField(QStringLiteral("mvpdvcod"), CodigoPDVLogado);
    mv.setField(QStringLiteral("mvpdvnum"), NumeroPDVLogado);
    mv.setField(QStringLiteral("mvtipo"), tipo);
    mv.setField(QStringLiteral("mvvalor"), valor);
    mv.setField(QStringLiteral("mvoperadcod"), CodigoOperadLogado);
    mv.setField(QStringLiteral("mvfiscalcod"), CodigoFiscalLogado);
    mv.setField(QStringLiteral("mvabertcod"), dm().FDQueryAbertura.field(QStringLiteral("abertcod")));
    // An empty finalizadora, as the opening and closing pass, leaves the four payment fields
    // unset.
    if (!finalizadora.isEmpty()) {
        // Qualified because the parameter named finalizadora hides the function of the same name.
        const Finalizadora f = ::corvane::pos::finalizadora(finalizadora);
        mv.setField(QStringLiteral("mvfincod"), f.fincod);
        mv.setField(QStringLiteral("mvfindes"), QString::fromLatin1(f.findes));
        mv.setField(QStringLiteral("mvfintipo"), QString::fromLatin1(f.fintipo));
        mv.setField(QStringLiteral("mvfinindice"), QString::fromLatin1(f.finindice));
    }
    mv.setField(QStringLiteral("mvobs"), obs);
    mv.post();
}

Caixa::Resultado Caixa::AbrirCaixa(const QString &valorTexto, const QString &obs)
{
    // An empty float is a float of zero; a negative one is never meant.
    const std::optional<Currency> lido = valorTexto.trimmed().isEmpty() ? Currency() : lerValor(valorTexto);
    if (!lido || *lido < Currency()) {
        Mensagem(kValorInvalido, Informacao);
        return Resultado::FocarValor;
    }
    const Currency valor = *lido;
    // A zero float needs confirmation; answering No sends the focus back to the amount.
    if (valor == Currency() &&
        Mensagem(QStringLiteral("Tem certeza que deseja abrir caixa sem suprimento?"), Confirmacao) == mrNo)
        return Resultado::FocarValor;

    // No period without its opening movement: the two stand or fall together.
    try {
        db::Transacao transacao(dm().FDDBCorvane);
        auto &ab = dm().FDQueryAbertura;
        if (!ab.active())
            ab.open();
        ab.append();
        ab.setField(QStringLiteral("abertpdvcod"), CodigoPDVLogado);
        ab.setField(QStringLiteral("abertpdvnum"), NumeroPDVLogado);
        ab.setField(QStringLiteral("abertinihorario"), QDateTime::currentDateTime());
        ab.setField(QStringLiteral("abertinifiscalcod"), CodigoFiscalLogado);
        ab.setField(QStringLiteral("abertoperadcod"), CodigoOperadLogado);
        ab.post();
        // gravarMovimento reads abertcod from this dataset, so it must show the new row before the
        // opening movement is written.
        ab.open();   // the new cash period
        gravarMovimento(QStringLiteral("ABERTURA"), valor, QString(), obs.toUpper());
        transacao.commit();
    } catch (...) {
        reler();
        throw;
    }
    // The voucher prints only after the commit and only for a positive float: a zero opening opens
    // no drawer.
    if (till_.MeuUsaGaveta() && valor > Currency())
        comprovante(QStringLiteral("ABRIR CAIXA"), QStringLiteral("DINHEIRO"), valor);
    // The sale screen shows the free till at once, drawer or not, with the opening's note on the
    // roll until the first sale.
    till_.front().MeuColocarCaixaLivre();
    nota(QStringLiteral("ABERTURA:  %1    ABERTURA").arg(FormatFloat("#,##0.00", valor)));
    return Resultado::Fechar;
}

std::optional<Currency> Caixa::valorMovimento(const QString &texto)
{
    // Money goes in or out: zero or less is never meant.
    const std::optional<Currency> valor = lerValor(texto);
    // Both zero and negative amounts fail here, e.g. "0" and "-10".
    if (!valor || *valor <= Currency()) {
        Mensagem(kValorInvalido, Informacao);
        return std::nullopt;
    }
    return valor;
}

Caixa::Resultado Caixa::Suprimento(const QString &valorTexto, const QString &fin, const QString &obs)
{
    // An empty amount gets its own message before parsing, so the operator sees "Informe o Valor."
    // rather than "Valor inválido.".
    if (valorTexto.trimmed().isEmpty()) {
        Mensagem(QStringLiteral("Informe o Valor."), Informacao);
        return Resultado::FocarValor;
    }
    const std::optional<Currency> valor = valorMovimento(valorTexto);
    if (!valor)
        return Resultado::FocarValor;
    // The amount is checked before the finalizadora, so with both missing the focus goes to the
    // amount first.
    if (fin.isEmpty()) {
        Mensagem(QStringLiteral("Informe a Finalizadora."), Informacao);
        return Resultado::FocarFinalizadora;
    }
    // A supply is a single post with no transaction of its own, unlike the opening and closing.
    gravarMovimento(QStringLiteral("SUPRIMENTO"), *valor, fin, obs.toUpper());
    nota(QStringLiteral("SUPRIMENTO  %1    %2").arg(FormatFloat("#,##0.00", *valor), fin));
    if (till_.MeuUsaGaveta())
        comprovante(QStringLiteral("SUPRIMENTO"), finalizadora(fin).findes, *valor);
    return Resultado::Fechar;
}

Caixa::Resultado Caixa::Sangria(const QString &valorTexto, const QString &fin, const QString &obs, Currency saque)
{
    if (valorTexto.trimmed().isEmpty()) {
        Mensagem(QStringLiteral("Informe o Valor."), Informacao);
        return Resultado::FocarValor;
    }
    const std::optional<Currency> valor = valorMovimento(valorTexto);
    if (!valor)
        return Resultado::FocarValor;
    // saque is the figure kept when the dialog appeared, not re-read now: e.g. with 150.00
    // available, 150.01 is refused and 150.00 passes.
    if (*valor > saque) {
        Mensagem(QStringLiteral("Valor da sangria maior que o valor disponível."), Informacao);
        return Resultado::FocarValor;
    }
    if (fin.isEmpty()) {
        Mensagem(QStringLiteral("Informe a Finalizadora."), Informacao);
        return Resultado::FocarFinalizadora;
    }
    gravarMovimento(QStringLiteral("SANGRIA"), *valor, fin, obs.toUpper());
    nota(QStringLiteral("SANGRIA  %1    %2").arg(FormatFloat("#,##0.00", *valor), fin));
    if (till_.MeuUsaGaveta())
        comprovante(QStringLiteral("SANGRIA"), finalizadora(fin).findes, *valor);
    return Resultado::Fechar;
}

namespace {
// Opening + supplies + sales - withdrawals - earlier closings of the movements selected by filtro.
QString saldoFechamento(const QString &filtro)
{
    // Each sum uses "else 0", so it is null only when no row matches the filter; coalesce then
    // gives 0. E.g. opening 100, supplies 50, sales 300, withdrawals 120 and no earlier closing
    // give 330.
    return QStringLiteral("select coalesce(valor_abertura+valor_suprimento+valor_pagamento-valor_sangria-valor_transferencia,0) "
                          "as valor_caixa from ( select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as valor_abertura, "
                          "sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, "
                          "sum(case when mvtipo='VENDA' then mvvalor else 0 end) as valor_pagamento, "
                          "sum(case when mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, "
                          "sum(case when mvtipo='FECHAMENTO' then mvvalor else 0 end) as valor_transferencia "
                          "from mv ") + filtro + QStringLiteral(" ) as t ");
}
} // namespace

Currency Caixa::MeuSaldoEmCaixaFechamento()
{
    // Only movements not cancelled (mvcanchorario null) of the period now in FDQueryAbertura
    // count; its abertcod binds to :0.
    return EncontraValor(dm().FDDBCorvane, saldoFechamento(QStringLiteral("where  mvcanchorario is null and mvabertcod=:0")),
                         dm().FDQueryAbertura.field(QStringLiteral("abertcod")))
        .toCurrency();
}

bool Caixa::haMovimentoNaoAcertado()
{
    // Whatever the balance: a period whose cash was all taken out still has to be closed.
    return db::Encontrou(dm().FDDBCorvane,
                         QStringLiteral("select 1 from mv join usu on mvoperadcod=usucod "
                                        "where mvcanchorario is null and mvdtacerto is null limit 1"),
                         QString());
}

bool Caixa::Acertar()
{
    if (!aberto()) {
        Mensagem(QStringLiteral("Caixa não está aberto!"), Informacao);
        return false;
    }
    if (Mensagem(QStringLiteral("Tem certeza que deseja fechar Caixa?"), Confirmacao) != mrYes)
        return false;
    // Documents count as pending when closed but not sent, rejected or in contingency, leaving out
    // those whose operation has opnfsta 'G'.
    const bool pendentes = db::Encontrou(
        dm().FDDBCorvane,
        QStringLiteral("select cupcod from cupom where cupsefazsituacao in ('NAO ENVIADO','REJEITADO','CONTINGENCIA') "
                       "and cupopnfcod not in (select opnfcod from opnf where opnfsta = 'G') and cupsta = 'FECHADO'"),
        QString());
    const QString permite =
        EncontraValor(dm().FDDBCorvane, QStringLiteral("select pdvpermitefecharcaixa from pdv"), QString()).toString();
    // Pending documents block the closing only when the till's setting is exactly "N"; any other
    // value lets it close.
    if (pendentes && permite == u"N") {
        Mensagem(QStringLiteral("Caixa não pode ser fechado pois existem DOCs não enviados para SEFAZ."), Informacao);
        return false;
    }

    auto &ab = dm().FDQueryAbertura;
    ab.open();   // the current period
    // The balance is read before the transaction, so the closing movement records it as it stood
    // at that moment.
    const Currency saldo = MeuSaldoEmCaixaFechamento();

    // The closing movement, the period's end and the settling of its movements stand or fall
    // together: a period is never left open with its closing written, nor closed unsettled.
    try {
        db::Transacao transacao(dm().FDDBCorvane);
        // The closing is written as FECHAMENTO, which the balance query subtracts, so if nothing
        // else is written this period's balance then reads zero.
        gravarMovimento(QStringLiteral("FECHAMENTO"), saldo, QString(), QStringLiteral("REFERENTE AO FECHAMENTO DE CAIXA"));
        ab.edit();
        ab.setField(QStringLiteral("abertfimhorario"), QDateTime::currentDateTime());
        ab.setField(QStringLiteral("abertfimfiscalcod"), CodigoFiscalLogado);
        ab.post();
        // Every movement of the period, the closing one included, is marked settled by the fiscal
        // user; the values bind to :0 and :1 in list order.
        db::ExecutaQuery(dm().FDDBCorvane,
                         QStringLiteral("update mv set mvdtacerto=now(), mvacertofiscalcod=:0 where mvabertcod=:1"),
                         {Value(CodigoFiscalLogado), ab.field(QStringLiteral("abertcod"))});
        transacao.commit();
    } catch (...) {
        reler();
        throw;
    }

    nota(QStringLiteral("FECHAMENTO:  %1    FECHAMENTO").arg(FormatFloat("#,##0.00", saldo)));
    // A balance of zero units reports a closing without movement, e.g. a period closing at 0.00.
    Mensagem(saldo.units() != 0 ? QStringLiteral("Caixa fechado.") : QStringLiteral("Caixa fechado sem movimento."),
             Informacao);
    return true;
}

} // namespace corvane::pos
