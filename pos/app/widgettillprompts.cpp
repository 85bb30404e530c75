/*
 * Opens the till's modal windows over the active window: the operator or fiscal login, the
 * customer and product searches and the price check on the local database connection, and the
 * DANFE preview. Each method blocks in exec() and reads its result from the form or its logic
 * after the window closes.
 */
#include "pos/app/widgettillprompts.h"

#include "common/ui/widgetprompter.h"
#include "platform/escpos/render.h"
#include "pos/fiscal/formpreviewdanfe.h"
#include "pos/sale/formacesso.h"
#include "pos/sale/formcli.h"
#include "pos/sale/formconsultapreco.h"
#include "pos/sale/formpro.h"
#include "pos/till/datamodule.h"

namespace corvane::pos {

void WidgetTillPrompts::acesso(AccessKind kind,
                            const std::function<bool(const QString &usuario, const QString &senha)> &logar)
{
    // Only the fiscal kind gets the fiscal login form; every other kind uses the operator form,
    // and both check the typed user and password through logar.
    if (kind == AccessKind::Fiscal) {
        TFormAcessoFiscal dialog(logar, activeWindow());
        dialog.exec();
    } else {
        TFormAcesso dialog(logar, activeWindow());
        dialog.exec();
    }
}

std::optional<Customer> WidgetTillPrompts::buscarCliente()
{
    TFormCli form(db::Connection::local(), activeWindow());
    // The customers are listed before the window shows.
    form.logic().abrir();
    form.exec();
    // Whether a customer was picked is read from the logic's flag, not from what exec() returned.
    if (!form.logic().ClienteSelecionado)
        return std::nullopt;
    return form.cliente();
}

std::optional<ProdutoEscolhido> WidgetTillPrompts::buscarProduto(const QString &titulo, const QString &acao)
{
    TFormPro form(db::Connection::local(), activeWindow());
    form.setTitulo(titulo);
    form.logic().Acao = acao;
    form.exec();
    if (!form.logic().ProdutoSelecionado)
        return std::nullopt;
    return form.produto();
}

void WidgetTillPrompts::consultarPreco()
{
    // The till's scale, reached only when a weighed product is checked.
    TFormConsultaPreco form(
        db::Connection::local(),
        [] {
            scale::Scale &balanca = DM().balanca;
            // An inactive scale is never read: the check gets a weight of 0.0.
            return balanca.isActive() ? balanca.readWeightKg(3000) : 0.0;
        },
        activeWindow());
    form.exec();
}

bool WidgetTillPrompts::visualizarDanfe(const QString &danfe, const escpos::JobOptions &impressora)
{
    // The text is rendered with the printer's job options into an image, so the preview looks as
    // printed; true only when the preview is accepted.
    TFormPreviewDanfe form(escpos::renderText(danfe, impressora).image, activeWindow());
    return form.exec() == QDialog::Accepted;
}

} // namespace corvane::pos
