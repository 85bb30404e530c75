#pragma once
// The CF-e of a closed receipt on a SAT till: the sale data read from the receipt's rows (the
// NFC-e's queries), stored in the receipt before the device sees it and reused on every later
// attempt, handed to the device, recorded from its reply, and its receipt printed. The device's
// operational status at start-up. The device is the SAT function library of the till's
// settings, loaded on first use.

#include "platform/sat/dadosvenda.h"
#include "platform/sat/resposta.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace corvane::sat {
class Biblioteca;
}

namespace corvane::pos {

class Till;

class EmissorSAT {
public:
    explicit EmissorSAT(Till &till);
    ~EmissorSAT();

    // The library of pdvsatdll with the calling convention of pdvsatmodelo, its session numbers
    // kept beside the program (sat-sessoes.txt). Raises sat::SatErro when it cannot be loaded.
    sat::Biblioteca &biblioteca();
    // Makes the library; replaced by tests.
    std::function<std::unique_ptr<sat::Biblioteca>()> carregar;

    // ConsultarStatusOperacional; raises sat::SatErro when the device cannot be reached.
    sat::Resposta consultarStatus();
    // The sale screen's start: the status on the tape, or the reply's text there and "SAT
    // OFFline" in the panel. Raises when the library cannot be loaded or does not answer.
    void MeuStatusInicial();

    // The sale data of a closed receipt, from its rows.
    sat::DadosVenda montarDadosVenda(int cupom);
    // The stored sale data of the receipt, or new data stored in it (cupsefazxmlnaoautorizado).
    QByteArray MeuCarregarSAT(int cupom);
    // The device check, the send and its outcome recorded; the receipt printed when imprime.
    void MeuImprimirSAT(int cupom, bool imprime);

    // The document screen's reprint: the receipt of the issued CF-e again.
    void MeuReimprimirSAT(int cupom);
    // The document screen's cancellation of the receipt's CF-e (the device cancels its last
    // sale only): recorded and its receipt printed when the device accepts (7000); otherwise
    // the device's answer or the error is said and kept in the receipt. True when cancelled.
    bool MeuCancelarSAT(int cupom);

    // The receipt of an issued CF-e; by default on the till's printer.
    std::function<void(const QByteArray &cfe)> imprimirExtrato;
    // The receipt of a cancellation: the cancelled CF-e and the cancelling one.
    std::function<void(const QByteArray &cfe, const QByteArray &cfeCanc)> imprimirExtratoCancelamento;
    // The pending TEF receipts of the sale.
    std::function<void()> ImprimeTEF;
    // The document screen's cbExibirXML, while that screen is open.
    std::function<bool()> exibirXML;

    // The device's last reply to a sale.
    const sat::Resposta &resposta() const { return resposta_; }

private:
    // A send that did not issue: said when the sale screen shows errors, and kept in the receipt.
    void falha(int cupom, const QString &situacao, const QString &mensagem, const QByteArray &dados);
    void gravar(int cupom, const QString &situacao, const QString &chave, const QString &mensagem, const QByteArray &cfe,
                const QString &retorno);

    Till &till_;
    std::unique_ptr<sat::Biblioteca> biblioteca_;
    sat::Resposta resposta_;
};

} // namespace corvane::pos
