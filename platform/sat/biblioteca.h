#pragma once
// A SAT device's function library, loaded with dlopen from the till's setting and called one
// function at a time. Each call gets a new session number (six digits, none of the last 100,
// which are kept in a file so a restarted till does not repeat them). A sale or a cancellation
// whose reply is lost or garbled is asked for again by its session number before anything is
// said: the device may have issued the document.

#include "platform/sat/resposta.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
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

// The session numbers already used, newest last; persisted in a file when one is given.
class Sessoes {
public:
    explicit Sessoes(QString arquivo = {});
    // A new number: 100000..999999, none of the last 100.
    int proxima();
    const std::vector<int> &recentes() const { return recentes_; }

private:
    void gravar() const;
    QString arquivo_;
    std::vector<int> recentes_;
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
    Resposta enviarDadosVenda(const QByteArray &codigoAtivacao, const QByteArray &dadosVenda);
    Resposta cancelarUltimaVenda(const QByteArray &codigoAtivacao, const QString &chave,
                                 const QByteArray &dadosCancelamento);
    Resposta consultarNumeroSessao(const QByteArray &codigoAtivacao, int sessao);

    int ultimaSessao() const { return ultimaSessao_; }
    const QString &arquivo() const { return arquivo_; }

private:
    struct Funcoes;
    Resposta documento(const QByteArray &codigoAtivacao, const std::function<const char *(int)> &chamar);

    QString arquivo_;
    void *handle_ = nullptr;
    std::unique_ptr<Funcoes> f_;
    Sessoes sessoes_;
    int ultimaSessao_ = 0;
};

} // namespace corvane::sat
