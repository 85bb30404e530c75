#pragma once
// The sale screen's logic: the POS state, the start-up sequence, freeing the till, the key map,
// the till queries and the logins. The window (TFormPrincipal) forwards its events here.

#include "common/db/value.h"
#include "common/util/currency.h"
#include "pos/sale/bobina.h"
#include "pos/sale/principalview.h"

#include <Qt>
#include <functional>
#include <utility>

namespace corvane::pos {

class TDM;
class DescItem;
class DescTotal;
class Pagamento;

// The POS states kept in estado.
inline const QString kLivre = QStringLiteral("LIVRE");
inline const QString kVenda = QStringLiteral("VENDA");
inline const QString kPagamento = QStringLiteral("PAGAMENTO");
inline const QString kDanfe = QStringLiteral("DANFE");
inline const QString kGaveta = QStringLiteral("GAVETA");

class Principal {
public:
    Principal(TDM &dm, PrincipalView &view);

    // POS state, kept in the single row of estado.
    QString MeuEstado() const;
    void AtualizarMeuEstado(const QString &estado);

    void FormShow();
    void MeuAtivar();
    void MeuColocarCaixaLivre();
    // Key map; returns true when the key was handled. Raises SilentAbort to end an action.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The window asks before it closes: false keeps it open.
    bool FormCloseQuery();
    void FormClose();

    bool MeuCaixaEstaAberto();
    db::Value MeuSaldoEmCaixa();
    bool MeuUsaGaveta();
    bool MeuUsaTEF();

    void MeuEfetuarLogin();
    void MeuEfetuarLoginFiscal();
    // Validation of the login dialogs: true when the user may log in.
    bool LogarOperador(const QString &usuario, const QString &senha);
    bool LogarFiscal(const QString &usuario, const QString &senha);

    // Item entry and the receipt.
    void MeuEnter(int embcod = 0);
    void MeuCarregarProduto(const QString &descricao, double vlTotal, double vlUnit, double qtVen);
    void MeuNaoLocalizouProduto(const QString &prodOuTrib);
    void MeuAbrirCupom();
    void MeuVenderItem(const db::Value &arrPro, int etiquetaBalanca, double vlTotal, double vlUnit, double qtVen);
    void MeuCancelarItem();
    void MeuCancelarCupom();
    std::pair<int, int> MeuRetornarNumCupom(int opnf);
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
    void RetomarVenda();
    void RetomarPagamento();

    // Saves to the receipt in hand that stand or fall together, in one transaction; when one is
    // refused the receipt and its lines are read again, so the screen shows only what the
    // database holds, and the error goes on to the caller.
    void gravarNoCupom(const std::function<void()> &gravar);

    // What the receipt in hand owes: its lines not cancelled, each to the cent, less the
    // discount on the total.
    Currency totalDoCupom() const;
    void limparCliente();   // freeing the till
    void mostrarVolume();   // EditVolume: lines of the receipt not cancelled

    // Customer of the next receipt.
    int Clicod = 0;
    QString CliCPF, CliDes, CliFan, CliContrib, CliFone;
    int CliCEP = 0;
    QString CliRua, CliEnderNum, CliEnderCompl, CliBai, CliMun;
    int CliMunCod = 0;
    QString CliUF;
    QString NotaLegal = QStringLiteral("N");

    PrincipalView &view() { return view_; }
    TDM &dm() { return dm_; }

    QString AmbienteDesc;
    // Whether this version issues the fiscal document when CBOp is checked.
    static constexpr bool emiteDocumentoFiscal = false;

    // Hooks for the parts that plug into the sale screen later (general menu, drawer state).
    std::function<void()> MeuAbrirMenu;
    // The printer's drawer status (the printer is activated on its port first when needed).
    std::function<bool()> gavetaAberta;
    // Drawer voucher printed twice, then the drawer opened (Acao, Finalizadora, Valor).
    std::function<void(const QString &, const QString &, double)> MeuAbrirGaveta2;
    // The modal screens of the sale: the window shows them, tests script them.
    std::function<void(Pagamento &)> exibirPagamento;
    std::function<void(DescItem &)> exibirDescItem;
    std::function<void(DescTotal &)> exibirDescTotal;

    // The printer on the till's port, activated when it is not (end of sale, vouchers).
    void ativarImpressora();
    void AbrirGaveta2(const QString &acao, const QString &finalizadora, double valor);
    // The withdrawal dialog: an open drawer leaves the till waiting in "GAVETA".
    void verificarGavetaAberta();

private:
    void mostrarNaBobina(const std::vector<LinhaBobina> &linhas);
    // Nothing sold: the panel says why (a quantity by default).
    void quantidadeInvalida(const QString &aviso = {});
    // Rebuilds the receipt in hand on the screen (shared by both ways of taking a sale up).
    // aceitaFechado: a receipt closed before its summary was shown is taken up too. False when
    // there was nothing to take up (the till is then free).
    bool recuperarCupom(bool aceitaFechado);
    bool resumoNaTela_ = false;   // the end-of-sale summary waits for F1
    // The entry line read-only while the screen waits for F1: Enter sells nothing then.
    void bloquearEntrada(bool bloquear);
    bool entradaBloqueada_ = false;

    TDM &dm_;
    PrincipalView &view_;
};

} // namespace corvane::pos
