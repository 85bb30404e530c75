#pragma once
// The till: its data module (connections, datasets, devices), the POS state, the till's own
// queries (cash open, balance, drawer, TEF), the logins, the printer and drawer, and the
// receipt in hand. Every module of the POS works on it; what a module asks of the screen in
// front of the till goes through TillFront, never through the sale screen itself.

#include "common/db/value.h"
#include "pos/till/principalview.h"
#include "pos/till/receipt.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>

namespace corvane::pos {

class TDM;
class EmissorNFCe;
class EmissorSAT;
class TefPDV;
class Sincronismo;

// The POS states kept in estado.
inline const QString kLivre = QStringLiteral("LIVRE");
inline const QString kVenda = QStringLiteral("VENDA");
inline const QString kPagamento = QStringLiteral("PAGAMENTO");
inline const QString kDanfe = QStringLiteral("DANFE");
inline const QString kGaveta = QStringLiteral("GAVETA");

// What the modules ask of the screen in front of the till (the sale screen).
class TillFront {
public:
    virtual ~TillFront() = default;
    virtual PrincipalView &view() = 0;
    virtual void MeuColocarCaixaLivre() = 0;
    virtual void RetomarVenda() = 0;
    virtual void MeuCancelarCupom() = 0;
    // An open drawer leaves the till waiting in "GAVETA" until F1.
    virtual void verificarGavetaAberta() = 0;
};

class Till {
public:
    explicit Till(TDM &dm);
    ~Till();

    TDM &dm() { return dm_; }
    Receipt &cupom() { return cupom_; }
    // The NFC-e issuer of this till, made on first use.
    EmissorNFCe &emissorNFCe();
    // The CF-e of a SAT till.
    EmissorSAT &emissorSAT();
    // The TEF client of this till, made on first use with the settings read at start-up.
    TefPDV &tef();
    // The sales export of this till, made on first use.
    Sincronismo &sincronismo();
    const Receipt &cupom() const { return cupom_; }
    void setFront(TillFront *front) { front_ = front; }
    TillFront &front();

    // POS state, kept in the single row of estado.
    QString MeuEstado() const;
    void AtualizarMeuEstado(const QString &estado);

    bool MeuCaixaEstaAberto();
    db::Value MeuSaldoEmCaixa();
    bool MeuUsaGaveta();
    bool MeuUsaTEF();
    // The next number and series of the operation's counter (fiscal "GC" or document "G"),
    // advancing it; (0, 0) for an operation without a counter.
    std::pair<int, int> MeuRetornarNumCupom(int opnf);

    // The supervisor's authorisation: raises SilentAbort when nobody authorised.
    void MeuEfetuarLoginFiscal();
    // Validation of the login dialogs: true when the user may log in.
    bool LogarOperador(const QString &usuario, const QString &senha);
    bool LogarFiscal(const QString &usuario, const QString &senha);

    // The printer on the till's port, activated when it is not (end of sale, vouchers).
    void ativarImpressora();
    // A voucher in the printer's tag language, on the activated printer, with the cut.
    void imprimir(const QString &texto);
    // Drawer voucher printed twice, then the drawer opened.
    void AbrirGaveta2(const QString &acao, const QString &finalizadora, double valor);
    // The drawer voucher and opening as the modules call it (tests record it instead).
    std::function<void(const QString &, const QString &, double)> MeuAbrirGaveta2;
    // Reverses the standing card payments of the receipt before it is cancelled; false (having
    // said why) keeps the sale open. The TEF client's by default.
    std::function<bool(int cupcod)> estornarCartoes;
    // The printer's drawer status.
    std::function<bool()> gavetaAberta;

    // pdvambientedesc: where discounts are given ("C" total only, "I" items too).
    QString AmbienteDesc;

private:
    TDM &dm_;
    Receipt cupom_;
    std::unique_ptr<EmissorNFCe> emissor_;
    std::unique_ptr<EmissorSAT> emissorSat_;
    std::unique_ptr<TefPDV> tef_;
    std::unique_ptr<Sincronismo> sincronismo_;
    TillFront *front_ = nullptr;
};

} // namespace corvane::pos
