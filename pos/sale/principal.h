#pragma once
// The sale screen's logic: the start-up sequence, freeing the till, the key map, item entry, the
// operator's login, taking payment and closing the sale. The window (TFormPrincipal) forwards its
// events here; the till and the receipt in hand are the till core's.

#include "common/db/value.h"
#include "common/util/currency.h"
#include "pos/till/bobina.h"
#include "pos/till/principalview.h"
#include "pos/till/till.h"

#include <Qt>
#include <functional>
#include <utility>

namespace corvane::pos {

class TDM;
class DescItem;
class DescTotal;
class Pagamento;

class Principal : public TillFront {
public:
    Principal(Till &till, PrincipalView &view);
    ~Principal() override;

    void FormShow();
    // Every 30 minutes: the contingency documents are sent again while the till is free.
    void TimerContigenciaTimer();
    void MeuAtivar();
    void MeuColocarCaixaLivre() override;
    // Key map; returns true when the key was handled. Raises SilentAbort to end an action.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The window asks before it closes: false keeps it open.
    bool FormCloseQuery();
    void FormClose();

    void MeuEfetuarLogin();

    // Item entry and the receipt.
    void MeuEnter(int embcod = 0);
    void MeuCarregarProduto(const QString &descricao, double vlTotal, double vlUnit, double qtVen);
    void MeuNaoLocalizouProduto(const QString &prodOuTrib);
    void MeuAbrirCupom();
    void MeuVenderItem(const db::Value &arrPro, int etiquetaBalanca, double vlTotal, double vlUnit, double qtVen);
    void MeuCancelarItem();
    void MeuCancelarCupom() override;
    // The order ticket of a receipt, from what the database holds, and its printing.
    QString textoPedido(const db::Value &cupcod);
    void MeuImprimirPV(const QString &pedido);
    void MeuBuscarCliente();
    void inserirCPF();
    void MeuBuscarProduto(const QString &estado);
    void MeuConsultarProduto();
    // Discounts: quantity tiers before payment, the item discount (Ctrl+F7).
    bool ValidaDescQtde();
    void MeuDescontoItem();

    // Payment, closing the sale and taking up an interrupted one.
    void MeuInformarPagamento();
    void MeuFecharCupom();
    void MeuAbrirGaveta(const db::Value &cupcod);
    void RetomarVenda() override;
    void RetomarPagamento();

    void mostrarVolume();   // EditVolume: lines of the receipt not cancelled

    PrincipalView &view() override { return view_; }
    Till &till() { return till_; }
    TDM &dm() { return dm_; }

    // The general menu (Ctrl+F1 once the supervisor logged in).
    std::function<void()> MeuAbrirMenu;
    // F8: the electronic documents screen, modal.
    std::function<void()> MeuAbrirDocumentos;
    // The modal screens of the sale: the window shows them, tests script them.
    std::function<void(Pagamento &)> exibirPagamento;
    std::function<void(DescItem &)> exibirDescItem;
    std::function<void(DescTotal &)> exibirDescTotal;

    // The withdrawal dialog: an open drawer leaves the till waiting in "GAVETA".
    void verificarGavetaAberta() override;

private:
    void mostrarNaBobina(const std::vector<LinhaBobina> &linhas);
    // Nothing sold: the panel says why (a quantity by default).
    void quantidadeInvalida(const QString &aviso = {});
    // Rebuilds the receipt in hand on the screen (shared by both ways of taking a sale up).
    // aceitaFechado: a receipt closed before its summary was shown is taken up too. False when
    // there was nothing to take up (the till is then free).
    bool recuperarCupom(bool aceitaFechado);
    bool resumoNaTela_ = false;   // the end-of-sale summary waits for F1
    // The automatic export of the closed sales (pdvusasincronismo "S"); false when it failed.
    // It runs once at start-up and once per closed sale, so that a back office that does not
    // answer costs the cashier one short attempt per sale.
    bool exportarAutomatico();
    bool exportacaoPendente_ = true;
    // The entry line read-only while the screen waits for F1: Enter sells nothing then.
    void bloquearEntrada(bool bloquear);
    bool entradaBloqueada_ = false;

    Till &till_;
    TDM &dm_;
    PrincipalView &view_;
};

} // namespace corvane::pos
