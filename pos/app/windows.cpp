#include "pos/app/windows.h"

#include "pos/cash/formmenugeral.h"
#include "pos/discount/formdesc.h"
#include "pos/payment/formpagamento.h"
#include "pos/sale/formprincipal.h"

#include <QApplication>

namespace corvane::pos {

void wireWindows(TFormPrincipal &form)
{
    Principal &logic = form.logic();
    QWidget *tela = &form;
    logic.MeuAbrirMenu = [&logic, tela] {
        TFormMenuGeral menu(logic.till(), tela);
        menu.exec();
    };
    logic.exibirPagamento = [tela](Pagamento &pagamento) {
        TFormPagamento janela(pagamento, tela);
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
        TFormDescTotal f(d, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : tela);
        f.exec();
    };
}

} // namespace corvane::pos
