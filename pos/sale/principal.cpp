/*
 * Drives the sale screen through its till. FormShow opens the session queries. MeuAtivar reads the
 * store and till settings, starts the scale and ends by freeing the till. MeuColocarCaixaLivre
 * logs an operator in, takes up an interrupted sale or payment, and otherwise clears the screen
 * for the next customer. FormKeyDown maps keys to actions by the till's state, read afresh on each
 * press, and refuses most actions until an operator is logged in. The till's state and the receipt
 * query FDQueryCup are the shared state that every step reads and updates.
 */
#include "pos/sale/principal.h"

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "pos/till/datamodule.h"
#include "pos/till/nfce.h"
#include "pos/till/tef.h"
#include "pos/till/funcao.h"
#include "pos/till/prompts.h"
#include "pos/till/sat.h"
#include "pos/till/sincronismo.h"
#include "common/util/format.h"

#include <QDateTime>

namespace corvane::pos {

using db::EncontraValor;
using db::Value;

// Registers with the till as its front. The destructor clears that registration again, so the till
// is not left holding a destroyed screen.
Principal::Principal(Till &till, PrincipalView &view) : till_(till), dm_(till.dm()), view_(view) { till_.setFront(this); }

Principal::~Principal() { till_.setFront(nullptr); }

// The flag that MeuEnter checks and the entry line's read-only state change together, so what the
// cashier can type and what Enter does agree.
void Principal::bloquearEntrada(bool bloquear)
{
    entradaBloqueada_ = bloquear;
    view_.setMensReadOnly(bloquear);
}

void Principal::verificarGavetaAberta()
{
    // Goes on only for a till set up with a drawer whose sensor hook exists and reports it open; a
    // missing hook counts as closed.
    if (!till_.MeuUsaGaveta() || !till_.gavetaAberta || !till_.gavetaAberta())
        return;
    dm_.impressora.openDrawer(1);
    view_.setPainel(QStringLiteral("GAVETA ABERTA"));
    view_.appendBobina(QStringLiteral(" "));
    view_.setMens(QStringLiteral("F1 p/ próximo cliente"));
    // Entry stays locked and the state stays in GAVETA until F1, which moves a drawer till back to
    // free.
    bloquearEntrada(true);
    till_.AtualizarMeuEstado(kGaveta);
}

// Opens the queries that FormClose closes again, then lets ValidaBanco report any findings through
// the message line.
void Principal::FormShow()
{
    dm_.FDQueryAbertura.open();
    dm_.FDQueryEstado.open();
    dm_.FDQueryMv.open();
    dm_.ValidaBanco([this](const QString &m) { view_.setMens(m); });
}

void Principal::MeuAtivar()
{
    view_.setPainel(QStringLiteral("INICIALIZANDO"));
    view_.clearBobina();

    // One row of single-value subqueries on emp and pdv, so the indexes below follow this select's
    // column order: 0 empcod, 2 regtrib, 3 pdvcod, 4 pdvnum, 5 pdvopnfnf, 6 pdvopnfdoc, 7
    // pdvambientedesc, 8 pdvusabalanca.
    const Value ctx = EncontraValor(dm_.FDDBCorvane,
                                    QStringLiteral("select\n"
                                                   "(select empcod from emp) as empcod,\n"
                                                   "(select empuf from emp) as empuf,\n"
                                                   "(select empregtrib from emp) as regtrib,\n"
                                                   "(select pdvcod from pdv) as pdvcod,\n"
                                                   "(select pdvnum from pdv) as pdvnum,\n"
                                                   "(select pdvopnfnf from pdv) as pdvopnfnf,\n"
                                                   "(select pdvopnfdoc from pdv) as pdvopnfdoc,\n"
                                                   "(select pdvambientedesc from pdv) as pdvambientedesc,\n"
                                                   "(select pdvusabalanca from pdv) as pdvusabalanca,\n"
                                                   "(select pdvusarca from pdv) as pdvusarca,\n"
                                                   "(select pdvusaclientecart from pdv) as pdvusaclientecart"),
                                    QString());
    CodigoLojaLogada = static_cast<int>(ctx[0].toInt());
    CodigoPDVLogado = static_cast<int>(ctx[3].toInt());
    NumeroPDVLogado = ctx[4].toString();
    view_.setLabelPDV(QStringLiteral("PDV: ") + NumeroPDVLogado);
    // The two operation codes are kept so that each new receipt takes one or the other according
    // to the CBOp checkbox.
    CodigoOpnfNF = static_cast<int>(ctx[5].toInt());
    CodigoOpnfDoc = static_cast<int>(ctx[6].toInt());
    RegTrib = ctx[2].toString();
    // Ctrl+F7 reads this value: empty or "C" allows a discount only on the sale's total.
    till_.AmbienteDesc = ctx[7].toString();

    dm_.FDQueryPDV.open();
    dm_.CarregarACBR();
    // Closing a sale issues the fiscal document while CBOp is checked; a till taking cards by
    // TEF cannot uncheck it.
    view_.setCbOp(true);
    view_.setCbOpEnabled(dm_.CBOpHabilitado);
    dm_.FDQueryEmp.setSql(QStringLiteral("select * from emp limit 1 "));
    dm_.FDQueryEmp.open();

    // The scale is set up only when pdvusabalanca is "S". Its port, model and speed come from the
    // first bal row.
    if (ctx[8].toString() == u"S") {
        dm_.FDQueryBal.setSql(QStringLiteral("select * from bal limit 1"));
        dm_.FDQueryBal.open();
        auto &bal = dm_.balanca;
        bal.setPort(dm_.FDQueryBal.field(QStringLiteral("balporta")).toString());
        // The model is stored as text. It is trimmed and converted, so text that is not a number
        // gives model 0.
        bal.setModel(static_cast<int>(dm_.FDQueryBal.field(QStringLiteral("balbalanca")).toString().trimmed().toInt()));
        bal.setSpeed(static_cast<int>(dm_.FDQueryBal.field(QStringLiteral("balvelocidade")).toInt()));
        view_.setMens(QStringLiteral("Procurando Balança..."));
        view_.setMens(QStringLiteral("Ativando Balança..."));
        try {
            bal.activate();
        } catch (const std::exception &) {
            // a scale that cannot be reached is only reported below
        }
        // The outcome is read back from isActive, so a failed activation shows the same message
        // whether or not it threw.
        view_.setMens(bal.isActive() ? QStringLiteral("Balança Ativada") : QStringLiteral("Não foi possivel encontrar a balança"));
    }

    // A SAT till shows its device's status on the tape; a library that cannot be reached ends
    // the start here (the error box says why).
    if (dm_.UsaSat)
        till_.emissorSAT().MeuStatusInicial();

    view_.setMens(QStringLiteral("Verificando sincronismo..."));
    // Start-up always ends by freeing the till, which also asks for the operator's login.
    MeuColocarCaixaLivre();
}

void Principal::MeuColocarCaixaLivre()
{
    view_.setMensEnabled(true);
    view_.setPainel(QStringLiteral("LIBERANDO CAIXA"));
    view_.setMens(QStringLiteral("Verificando status..."));
    // MeuEfetuarLogin throws SilentAbort when the login fails, so nothing below runs without an
    // operator.
    if (CodigoOperadLogado <= 0)
        MeuEfetuarLogin();

    view_.setMens(QStringLiteral("Liberando caixa..."));
    // A closed cash session stops here, before any sale is taken up. Only Ctrl+F1 can move on from
    // this point.
    if (!till_.MeuCaixaEstaAberto()) {
        view_.setPainel(QStringLiteral("CAIXA FECHADO"));
        view_.clearBobina();
        view_.setMens(QStringLiteral("CTRL+F1 P/ ABRIR CAIXA"));
        return;
    }

    // An interrupted sale comes back; a payment taken up may close the sale, whose summary then
    // stays on the screen until F1.
    resumoNaTela_ = false;
    if (till_.MeuEstado() == kVenda)
        RetomarVenda();
    // The state is read again after RetomarVenda, so whatever state that call leaves decides
    // whether the payment is taken up as well.
    if (till_.MeuEstado() == kPagamento)
        RetomarPagamento();
    if (resumoNaTela_)
        return;

    // No receipt in hand: the till is free.
    if (!dm_.FDQueryCup.active() || dm_.FDQueryCup.field(QStringLiteral("cupcod")).toInt() == 0)
        till_.AtualizarMeuEstado(kLivre);
    // Any state other than free at this point (a receipt still in hand) leaves the screen as it
    // stands.
    if (till_.MeuEstado() != kLivre)
        return;

    view_.clearBobina();
    view_.setPainel(QStringLiteral("CAIXA LIVRE"));
    view_.clearValores();
    view_.setTotalVisible(false);
    till_.cupom().limparCliente();
    bloquearEntrada(false);
    view_.setMens(QString());
    view_.focusMens();
    view_.setLabelCupom(QString());
    // The receipt query is reopened on cupcod=0, the same query used elsewhere to leave no receipt
    // in hand for F5 or the summary to pick up.
    dm_.FDQueryCup.setSql(QStringLiteral("select * from cupom where cupcod=0"));
    dm_.FDQueryCup.setParams({});
    dm_.FDQueryCup.open();

    // The flag starts out true, so the first freeing of the till after start-up runs the export. A
    // failure only shows a message; the till stays free.
    if (exportacaoPendente_ && !exportarAutomatico())
        view_.setMens(QStringLiteral("Erro ao exportar cupons."));
}

bool Principal::exportarAutomatico()
{
    // The flag is cleared before the attempt, so the attempt is made once each time the flag is
    // set, whatever its outcome.
    exportacaoPendente_ = false;
    try {
        // A till whose pdvusasincronismo is not "S" counts as exported, without any attempt.
        if (EncontraValor(dm_.FDDBCorvane, QStringLiteral("select pdvusasincronismo from pdv where pdvcod=:0"), CodigoPDVLogado)
                .toString() != u"S")
            return true;
        till_.sincronismo().Exportar(QStringLiteral("OPERADOR"));
        return true;
    } catch (const std::exception &) {
        return false;   // the receipts stay pending for the next run
    }
}

bool Principal::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Alt alone passes the key on unhandled. Alt together with Ctrl is handled as a Ctrl key.
    if ((modifiers & Qt::AltModifier) && !ctrl)
        return false;

    // Nothing is sold, paid or cancelled without an operator; F1 offers the login again,
    // whatever the state (a sale taken up comes back after it).
    if (CodigoOperadLogado <= 0) {
        if (!ctrl && key == Qt::Key_F1) {
            MeuColocarCaixaLivre();
            return true;
        }
        // Without an operator, Enter, F2 to F12 and Ctrl+F3, Ctrl+F4 and Ctrl+F7 are swallowed
        // with a login error. Other keys, such as Escape or Ctrl+F1, fall through to the map
        // below.
        const bool acao = ctrl ? (key == Qt::Key_F3 || key == Qt::Key_F4 || key == Qt::Key_F7)
                               : (key == Qt::Key_Return || key == Qt::Key_Enter || (key >= Qt::Key_F2 && key <= Qt::Key_F12));
        if (acao) {
            view_.setPainel(QStringLiteral("ERRO - LOGIN INVÁLIDO"));
            view_.setMens(QStringLiteral("F1 p/ Login"));
            return true;
        }
    }

    if (ctrl) {
        switch (key) {
        case Qt::Key_F1:
            // Ctrl+F1 asks for a supervisor only when the till is free. The menu opens only if
            // that login set a code and the window supplied the hook.
            if (till_.MeuEstado() == kLivre) {
                // Reset so that an earlier supervisor login cannot open the menu when this one
                // fails.
                CodigoFiscalLogado = 0;
                till_.MeuEfetuarLoginFiscal();
                if (CodigoFiscalLogado > 0 && MeuAbrirMenu)
                    MeuAbrirMenu();
            }
            return true;
        case Qt::Key_F2:   // pre-sale import: not defined in this system
            till_.MeuEstado();
            return true;
        case Qt::Key_F3:
            MeuBuscarProduto(QStringLiteral("CONSULTA"));
            return true;
        case Qt::Key_F4:
            MeuCancelarCupom();
            return true;
        case Qt::Key_F7:
            // AmbienteDesc comes from pdvambientedesc at start-up. An empty value or "C" allows a
            // discount only on the total.
            if (till_.AmbienteDesc.isEmpty() || till_.AmbienteDesc == u"C")
                Mensagem(QStringLiteral("Sistema configurado para desconto somente no total da venda!"), Informacao);
            else
                MeuDescontoItem();
            return true;
        default:
            return false;
        }
    }

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter sells what the entry line names, with no package chosen.
        MeuEnter(0);
        return true;
    case Qt::Key_F2:
        if (till_.MeuEstado() == kLivre)
            MeuBuscarCliente();
        return true;
    case Qt::Key_F3:
        // The sale search is allowed only when pdvusabuscaproduto is "S", which is read from the
        // database on each press.
        if (EncontraValor(dm_.FDDBCorvane, QStringLiteral("select pdvusabuscaproduto from pdv where pdvcod=:0"), CodigoPDVLogado)
                .toString() == u"S")
            MeuBuscarProduto(QStringLiteral("VENDA"));
        return true;
    case Qt::Key_F4:
        MeuCancelarItem();
        return true;
    case Qt::Key_F5: {
        // A sale in progress only: in "LIVRE" or "GAVETA" there is nothing to pay (and no
        // drawer to open).
        const QString estado = till_.MeuEstado();
        if (estado == kVenda || estado == kPagamento)
            MeuInformarPagamento();
        return true;
    }
    case Qt::Key_F9: {
        const QString estado = till_.MeuEstado();
        if (estado == kVenda || estado == kPagamento)
            inserirCPF();
        return true;
    }
    case Qt::Key_F10:
        // The TEF client's administrative function, in any state.
        till_.tef().MeuAdministrativoTEF();
        return true;
    case Qt::Key_F11:
        MeuConsultarProduto();
        return true;
    case Qt::Key_Escape:
        // Escape closes the window only when the till is free. The close still goes through
        // FormCloseQuery's confirmation.
        if (till_.MeuEstado() == kLivre)
            view_.fechar();
        return true;
    case Qt::Key_F1: {
        // F1 does nothing during a sale, so an item entry cannot be cut off by moving to the next
        // customer.
        if (till_.MeuEstado() == kVenda)
            return true;
        if (till_.MeuUsaGaveta()) {
            // A printer that does not answer does not report the drawer open: it cannot keep
            // the till from the next customer.
            bool aberta = false;
            try {
                aberta = till_.gavetaAberta && till_.gavetaAberta();
            } catch (const std::exception &) {
            }
            if (aberta)
                prompter().showMessage(QStringLiteral("imp"));
            // A drawer till is set back to free on F1 whether the drawer was open or not; an open
            // drawer only adds the warning first.
            till_.AtualizarMeuEstado(kLivre);
        }
        const QString estado = till_.MeuEstado();
        // Without a drawer, only a till already free or in DANFE is freed. Payment and the other
        // states keep their screen.
        if (estado == kLivre || estado == kDanfe)
            MeuColocarCaixaLivre();
        return true;
    }
    case Qt::Key_F6:   // draft print: not defined in this system
        Mensagem(QStringLiteral("Impressão de rascunho não disponível neste PDV."), Informacao);
        return true;
    case Qt::Key_F8: {
        if (!MeuAbrirDocumentos)
            return true;
        const QString antes = till_.MeuEstado();
        MeuAbrirDocumentos();
        // A sale in hand stays in hand: the screen's sends leave the till in "DANFE".
        if ((antes == kVenda || antes == kPagamento) && till_.MeuEstado() != antes)
            till_.AtualizarMeuEstado(antes);
        return true;
    }
    case Qt::Key_F7:
        return true;
    case Qt::Key_F12:
        // The fiscal-document checkbox changes only between sales and only on a till without TEF,
        // as at start-up.
        if (till_.MeuEstado() == kLivre && !till_.MeuUsaTEF())
            view_.setCbOp(!view_.cbOp());
        return true;
    default:
        return false;
    }
}

bool Principal::FormCloseQuery()
{
    // Any answer other than No lets the window close.
    return Mensagem(QStringLiteral("Tem certeza que deseja fechar aplicação?"), Confirmacao) != mrNo;
}

void Principal::FormClose()
{
    // Closes the queries that FormShow opened, in reverse order.
    dm_.FDQueryMv.close();
    dm_.FDQueryEstado.close();
    dm_.FDQueryAbertura.close();
}

void Principal::MeuEfetuarLogin()
{
    view_.setMens(QStringLiteral("Aguardando login..."));
    // Cleared first, so the check below sees only what this prompt's login set.
    CodigoOperadLogado = 0;
    tillPrompts().acesso(AccessKind::Operador, [this](const QString &u, const QString &s) { return till_.LogarOperador(u, s); });
    if (CodigoOperadLogado <= 0) {
        view_.setPainel(QStringLiteral("ERRO - LOGIN INVÁLIDO"));
        view_.setMens(QStringLiteral("F1 p/ Login"));
        // SilentAbort ends the caller's action with the error already on the panel.
        // MeuColocarCaixaLivre therefore stops before freeing the till.
        throw SilentAbort{};
    }
    view_.setLabelOperad(QStringLiteral("Operador: ") + OperadLogado);
}

void Principal::TimerContigenciaTimer()
{
    // Contingency documents are sent only while the till is free, so no send runs in the middle of
    // a sale.
    if (till_.MeuEstado() == kLivre)
        till_.emissorNFCe().EnviarContigencia(dm_.cont);
}

} // namespace corvane::pos
