#pragma once
// The cash session: opening with a float, supply, withdrawal and closing (settling) of the
// till's cash period, with their movements, roll notes and drawer vouchers. The dialogs pass
// what was typed and act on the outcome.

#include "common/db/value.h"
#include "common/util/currency.h"

#include <QString>
#include <optional>

namespace corvane::pos {

class Till;
class TDM;

class Caixa {
public:
    explicit Caixa(Till &till);

    // What the dialog does after Ok.
    enum class Resultado { Fechar, FocarValor, FocarFinalizadora };

    bool aberto();                                        // MeuCaixaEstaAberto
    db::Value principalSaldo();                           // MeuSaldoEmCaixa: the six figures
    void verificarGaveta();                               // an open drawer holds the till in "GAVETA"
    Resultado AbrirCaixa(const QString &valor, const QString &obs);
    Resultado Suprimento(const QString &valor, const QString &finalizadora, const QString &obs);
    // saque: the available-for-withdrawal figure kept when the dialog was shown.
    Resultado Sangria(const QString &valor, const QString &finalizadora, const QString &obs, Currency saque);

    // Opening + supplies + every sale - withdrawals - earlier closings of the current period.
    Currency MeuSaldoEmCaixaFechamento();
    // A movement not cancelled and not settled, of any period, of an operator in usu.
    bool haMovimentoNaoAcertado();
    // Settles the current period in one transaction; true when it was closed. A refused save
    // leaves nothing of it and rises to the caller.
    bool Acertar();

private:
    TDM &dm();
    // A supply or withdrawal amount: positive, in the typed form; otherwise says "Valor inválido.".
    std::optional<Currency> valorMovimento(const QString &texto);
    void reler();                      // re-opens the period and movement datasets after a rollback
    void nota(const QString &linha);   // non-fiscal note on the sale screen's roll
    void comprovante(const QString &acao, const QString &finalizadora, Currency valor);
    void gravarMovimento(const QString &tipo, Currency valor, const QString &finalizadora, const QString &obs);

    Till &till_;
};

} // namespace corvane::pos
