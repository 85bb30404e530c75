#pragma once
// The payment screen's logic: the amounts of the receipt in hand, the shop's payment types on
// their function keys, one payment row (with its instalments) per settlement step, the total
// discount, the PIX voucher and the rules for leaving the screen. The window (TFormPagamento)
// shows the field texts kept here and forwards its keys.

#include "common/db/dataset.h"
#include "common/util/currency.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::tef {
struct Response;
}

namespace corvane::pos {

class Till;
class DescTotal;

// A payment type (fin), in finindice order.
struct Finalizadora {
    int fincod = 0;
    QString findes, fintipo, finvinc, finindice, fintecla;
};

// A collection offer: one (collection type, plan) pair of a payment type.
struct Oferta {
    int cobfincod = 0, cobcod = 0;
    QString coddes;
    int plpgcod = 0;
    QString plpgdes, plpgcondicao;
    int numparc = 0;
};

class Pagamento {
public:
    explicit Pagamento(Till &till);

    // Field texts: EditRestante is the one the cashier types in.
    QString EditTotal, EditDesconto, EditRestante, EditPago;

    // FDQueryFin, and the row the list stands on.
    std::vector<Finalizadora> fin;
    int finAtual = 0;
    // Drawn in silver: kinds never accepted here, and TEF on a till without it.
    bool cinza(const Finalizadora &f) const;
    // FDQueryCob for one payment type.
    std::vector<Oferta> ofertas(int fincod);

    void FormShow();
    // F1..F12 (Qt key codes): pays the amount in EditRestante with the type bound to the key.
    void MeuEfetuarPagamento(int key);
    // Ctrl+F7.
    void MeuDescontoTotal();
    // Ctrl+F4: the sale given up with the supervisor, whatever was paid; the screen closes.
    void MeuCancelarCupom();
    // Leaving the screen (Esc, or asked after the last payment): true lets it close.
    bool FormCloseQuery();
    // Set when the receipt is paid: the window closes itself.
    bool fechar = false;

    // TFormDescTotal (Ctrl+F7): the window shows it, tests script it.
    std::function<void(DescTotal &)> exibirDescTotal;
    // TFormCob: the offer chosen among several (index), or -1 when the cashier gave up.
    std::function<int(const std::vector<Oferta> &)> escolherCobranca;

    static Currency RetornarValorParcela(int numParc, int parcela, Currency total);
    static QDate RetornarDataParcela(const QString &condicao, int parcela);
    static Currency NumeroSemMascara(const QString &texto);

    QString IndicePagto;
    int Fiscal = 0;

    db::Dataset FDQueryPag;
    db::Dataset FDQueryParc;

private:
    void MeuInsertPag(const Finalizadora &f, const Oferta *oferta, Currency pago, const tef::Response *cartao);
    void mostrarValores();
    void imprimirPix(Currency valor);
    db::Dataset &cup();

    Till &till_;
    bool usaTef_ = false;
    bool cancelado_ = false;
    Currency desconto_;
};

} // namespace corvane::pos
