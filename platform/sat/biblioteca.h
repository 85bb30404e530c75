#pragma once
// A SAT device's function library, loaded with dlopen from the till's setting and called one
// function at a time. Each call gets a new session number (six digits, none of the last 100,
// which are kept in a file so a restarted till does not repeat them). A sale or a cancellation
// whose reply is lost or garbled is asked for again by its session number before anything is
// said: the device may have issued the document. A sale or cancellation the caller names is kept
// as pending (its session, in a second file) until the caller has recorded its outcome, so a till
// stopped in between asks the device for that session before sending the document again.

#include "platform/sat/resposta.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane::sat {

// The device or its library could not be reached; the text is worded for the user.
class SatErro : public std::runtime_error {
public:
    explicit SatErro(const QString &mensagem) : std::runtime_error(mensagem.toStdString()), mensagem_(mensagem) {}
    const QString &mensagem() const { return mensagem_; }

private:
    QString mensagem_;
};

// The session numbers already used, newest last, and the pending documents' sessions by the
// caller's name for them; persisted in files when one is given (the pending ones in
// "<name>-pendentes.txt" beside "<name>.txt").
class Sessoes {
public:
    explicit Sessoes(QString arquivo = {});
    // A new number: 100000..999999, none of the last 100.
    int proxima();
    const std::vector<int> &recentes() const { return recentes_; }

    void marcar(const QString &documento, int sessao);
    std::optional<int> pendente(const QString &documento) const;
    void concluir(const QString &documento);

private:
    void gravar() const;
    void gravarPendentes() const;
    QString arquivo_;
    QString arquivoPendentes_;
    std::vector<int> recentes_;
    std::vector<std::pair<QString, int>> pendentes_;
};

class Biblioteca {
public:
    // modelo: 1 C calling convention, 2 the Windows one (the same on Linux x86-64); 0 none and 3
    // (integrator XML) are refused. Throws SatErro when the library cannot be loaded or lacks a
    // function the till calls.
    Biblioteca(const QString &arquivo, int modelo, Sessoes sessoes = Sessoes());
    ~Biblioteca();
    Biblioteca(const Biblioteca &) = delete;
    Biblioteca &operator=(const Biblioteca &) = delete;

    // Each returns the reply read; SatErro when the library gave no SAT reply (after asking a
    // sale's or a cancellation's session again).
    Resposta consultarSAT();
    Resposta consultarStatusOperacional(const QByteArray &codigoAtivacao);
    // pendente: the caller's name for the document ("venda 12"), kept with its session until
    // concluir(pendente); empty, nothing is kept. A document still pending from an earlier call
    // (a till stopped before recording its outcome) is not sent again when the device issued it
    // then: that session's reply is returned. SatErro when the device does not answer about it.
    Resposta enviarDadosVenda(const QByteArray &codigoAtivacao, const QByteArray &dadosVenda,
                              const QString &pendente = {});
    Resposta cancelarUltimaVenda(const QByteArray &codigoAtivacao, const QString &chave,
                                 const QByteArray &dadosCancelamento, const QString &pendente = {});
    Resposta consultarNumeroSessao(const QByteArray &codigoAtivacao, int sessao);

    // The caller has recorded the document's outcome.
    void concluir(const QString &pendente) { sessoes_.concluir(pendente); }

    int ultimaSessao() const { return ultimaSessao_; }
    const QString &arquivo() const { return arquivo_; }

private:
    struct Funcoes;
    // emitido: the code of an issued document (6000, 7000).
    Resposta documento(const QByteArray &codigoAtivacao, const QString &pendente, int emitido,
                       const std::function<const char *(int)> &chamar);
    // The pending document's session reply when it says `emitido`; otherwise nothing, and it is
    // no longer pending (the device did not issue it, or has forgotten the session).
    std::optional<Resposta> retomar(const QByteArray &codigoAtivacao, const QString &pendente, int emitido);

    QString arquivo_;
    void *handle_ = nullptr;
    std::unique_ptr<Funcoes> f_;
    Sessoes sessoes_;
    int ultimaSessao_ = 0;
};

} // namespace corvane::sat
