/*
 * Connects the sale screen's logic to the real windows: each hook on Principal becomes a lambda
 * that builds a modal form parented to the sale screen and runs it, and the data module gets a
 * factory for status windows backed by TFormStatus. The hooks capture the sale screen and its
 * logic by reference, so they must not outlive the form.
 */
#include "pos/app/windows.h"

#include "common/ui/formstatus.h"
#include "pos/cash/formmenugeral.h"
#include "pos/discount/formdesc.h"
#include "pos/fiscal/formnfce.h"
#include "pos/payment/formpagamento.h"
#include "pos/sale/formprincipal.h"
#include "pos/till/datamodule.h"

#include <QApplication>

namespace corvane::pos {

namespace {

// TFormStatus as the till core's status window.
class FormStatusWindow : public StatusWindow {
public:
    void setStatus(const QString &text) override { form_.setStatus(text); }
    void showOnTop() override
    {
        form_.show();
        form_.raise();
    }
    void hide() override { form_.hide(); }

private:
    TFormStatus form_;
};

} // namespace

void wireWindows(TFormPrincipal &form)
{
    Principal &logic = form.logic();
    QWidget *tela = &form;
    logic.dm().statusWindowFactory = [] { return std::make_unique<FormStatusWindow>(); };
    logic.MeuAbrirMenu = [&logic, tela] {
        TFormMenuGeral menu(logic.till(), tela);
        menu.exec();
    };
    logic.MeuAbrirDocumentos = [&logic, tela] {
        TFormNFCe documentos(logic.till(), tela);
        documentos.exec();
    };
    logic.exibirPagamento = [tela](Pagamento &pagamento) {
        TFormPagamento janela(pagamento, tela);
        // The collection list opens over the payment window and returns the offer chosen in it.
        pagamento.escolherCobranca = [&janela](const std::vector<Oferta> &ofertas) {
            TFormCob cob(ofertas, &janela);
            cob.exec();
            return cob.escolhida();
        };
        janela.exec();
    };
    logic.exibirDescItem = [tela](DescItem &d) {
        TFormDescItem f(d, tela);
        f.exec();
    };
    logic.exibirDescTotal = [tela](DescTotal &d) {
        // The total discount can be asked for while another modal window is open, such as the
        // payment screen; parenting it to that window keeps it on top, and the sale screen is used
        // when no modal window is active.
        TFormDescTotal f(d, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : tela);
        f.exec();
    };
}

} // namespace corvane::pos
