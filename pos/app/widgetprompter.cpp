#include "pos/app/widgetprompter.h"

#include "common/ui/formmens.h"
#include "pos/sale/formacesso.h"
#include "pos/sale/formcli.h"
#include "pos/sale/formconsultapreco.h"
#include "pos/sale/formpro.h"
#include "pos/till/datamodule.h"
#include "pos/startup/forminput.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace corvane::pos {

namespace {

// The owner of a new dialog: the active window. A chain of dialogs that starts with an
// ownerless one (shown before the main window exists) gets no owner: matchbox, the window
// manager of the whole-program tests, would otherwise bounce the focus between the two
// windows forever.
QWidget *activeWindow()
{
    QWidget *active = QApplication::activeWindow();
    QWidget *root = active;
    while (root && root->parentWidget())
        root = root->parentWidget()->window();
    return qobject_cast<QDialog *>(root) ? nullptr : active;
}

} // namespace

int WidgetPrompter::mensagem(const QString &texto, TTipoMensagens tipo)
{
    return showMensagem(activeWindow(), texto, tipo);
}

InputResult WidgetPrompter::input(const QString &titulo, const QString &acao, const QString &initial)
{
    TFormInput dialog(activeWindow());
    dialog.Titulo = titulo;
    dialog.Acao = acao;
    dialog.EditInput->setText(initial);
    dialog.EditInput->selectAll();
    dialog.exec();
    return {dialog.Selecionou, dialog.EditInput->text()};
}

void WidgetPrompter::acesso(AccessKind kind,
                            const std::function<bool(const QString &usuario, const QString &senha)> &logar)
{
    if (kind == AccessKind::Fiscal) {
        TFormAcessoFiscal dialog(logar, activeWindow());
        dialog.exec();
    } else {
        TFormAcesso dialog(logar, activeWindow());
        dialog.exec();
    }
}

void WidgetPrompter::showMessage(const QString &texto)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Mensagem"), texto, QMessageBox::Ok, activeWindow());
    box.exec();
}

void WidgetPrompter::showError(const QString &texto)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), texto, QMessageBox::Ok, activeWindow());
    box.exec();
}

std::optional<ClienteEscolhido> WidgetPrompter::buscarCliente()
{
    TFormCli form(db::Connection::local(), activeWindow());
    // The customers are listed before the window shows.
    form.logic().abrir();
    form.exec();
    if (!form.logic().ClienteSelecionado)
        return std::nullopt;
    return form.cliente();
}

std::optional<ProdutoEscolhido> WidgetPrompter::buscarProduto(const QString &titulo, const QString &acao)
{
    TFormPro form(db::Connection::local(), activeWindow());
    form.setTitulo(titulo);
    form.logic().Acao = acao;
    form.exec();
    if (!form.logic().ProdutoSelecionado)
        return std::nullopt;
    return form.produto();
}

void WidgetPrompter::consultarPreco()
{
    // The till's scale, reached only when a weighed product is checked.
    TFormConsultaPreco form(
        db::Connection::local(),
        [] {
            scale::Balanca &balanca = DM().balanca;
            return balanca.ativo() ? balanca.LePesoValor(3000) : 0.0;
        },
        activeWindow());
    form.exec();
}

} // namespace corvane::pos
