#pragma once
// The till's TEF: the client with the program's answers to its events, the fiscal printer the
// client believes it talks to (estadoSimuladoEcf, the receipt in hand behind it), the payment
// index with its additional parameters, and the card transactions kept in teftrn so that a
// transaction a stop left unconfirmed is settled by what the receipt holds.

#include "common/util/currency.h"
#include "platform/tef/tefclient.h"
#include "pos/till/fiscalsettings.h"

#include <QImage>
#include <QString>
#include <optional>

namespace corvane::pos {

class Till;

// The simulated fiscal printer's state.
enum TStatusVenda { stsLivre, stsIniciada, stsEmPagamento, stsCancelada, stsAguardandoTEF, stsOperacaoTEF, stsFinalizada };

class TefPDV {
public:
    explicit TefPDV(Till &till);

    tef::TefClient cliente;
    TStatusVenda estadoSimuladoEcf = stsLivre;
    QString FIndicePagto;

    // The client's identification and options, its library and working folder.
    void configurar(const TefSettings &settings);
    // Initialise for PayGo Web; raises what the client raises.
    void Inicializar();
    // Initialise and check: "Cliente TEF não inicializado." when the client is still not up.
    void InicializarVerificando();
    // The payment index and its additional parameters.
    void AtualizaIndiceTEF(const QString &indice);

    // A card payment of valor with the payment index (the payment screen): the approved
    // response, or nullopt when the client denied it (the pending transactions then cancelled
    // and "Transação Negada" shown).
    std::optional<tef::Response> MeuVendaTEF(Currency valor, const QString &indice);
    // The approved payment's transaction, stored with its payment (inside the payment's own
    // database transaction): the row's tefcod.
    int registrarTransacao(const tef::Response &r, int cupcod, int pagcod);
    // Confirms an approved payment, its transaction marked confirmed first.
    void confirmarPagamento(const tef::Response &r);
    // Undoes an approved payment the receipt could not store.
    void desfazerPagamento(const tef::Response &r);
    // Leaves one whose storing has an unknown outcome to the next pending-transaction check.
    void esquecerPagamento(const tef::Response &r);
    // A receipt taken up after a stop: its card payments' vouchers wait for its end again.
    void recuperarComprovantes(int cupcod);

    // F10 on the sale screen: the client's administrative menu.
    void MeuAdministrativoTEF();
    // "Administrativo" of the general menu.
    void Administrativo();
    // After the fiscal document: the pending vouchers.
    void ImprimeTEF();
    // Giving up a partly paid sale: reverses the standing card payments of the receipt, each
    // one cancelled in the receipt as it is reversed; false (having said why) when one could
    // not be reversed.
    bool EstornarCartoes(int cupcod);

    void AdicionarLinhaImpressao(const QString &texto);

    // The event handlers.
    bool TEFExibeMsg(tef::MessageKind operacao, const QString &mensagem);
    void TEFExibeQRCode(const QString &dados);
    bool TEFComandaECF(tef::PrinterCommand operacao);
    bool TEFComandaECFSubtotaliza();
    bool TEFComandaECFImprimeVia(const QStringList &imagemComprovante);
    QString TEFInfoECF(tef::PrinterQuestion operacao);
    bool TEFPayGoWebExibeMenu(const QString &titulo, const QStringList &opcoes, int &itemSelecionado);
    bool TEFPayGoWebObtemCampo(const tef::FieldRequest &definicao, QString &resposta);
    void TEFPayGoWebExibeMensagem(const QString &mensagem, int tempoMs);
    void TEFPayGoWebAguardaPinPad(bool &cancelar);
    Uint32 TEFPayGoWebAvaliarTransacaoPendente(const tef::References &pendente);

    // The QR code as the window shows it: one pixel per module, quiet zone of 2.
    static QImage imagemQRCode(const QString &dados);

private:
    void pausa(int ms);
    void marcar(const tef::Response &r, const QString &situacao);

    Till &till_;
    bool qrAberto_ = false;
};

} // namespace corvane::pos
