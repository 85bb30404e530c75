#pragma once
// The Prompter of the running program: every prompt is a real modal dialog over the active
// window.

#include "common/prompt/prompter.h"

namespace corvane::pos {

class WidgetPrompter : public Prompter {
public:
    int mensagem(const QString &texto, TTipoMensagens tipo) override;
    InputResult input(const QString &titulo, const QString &acao, const QString &initial = {}) override;
    void acesso(AccessKind kind,
                const std::function<bool(const QString &usuario, const QString &senha)> &logar) override;
    void showMessage(const QString &texto) override;
    void showError(const QString &texto) override;
    // The search windows and the price check, on the local connection.
    std::optional<ClienteEscolhido> buscarCliente() override;
    std::optional<ProdutoEscolhido> buscarProduto(const QString &titulo, const QString &acao) override;
    void consultarPreco() override;
};

} // namespace corvane::pos
