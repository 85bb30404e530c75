#pragma once
// The till's modal windows as the running program shows them: real dialogs over the active
// window, the searches and the price check on the local connection.

#include "pos/till/prompts.h"

namespace corvane::pos {

class WidgetTillPrompts : public TillPrompts {
public:
    void acesso(AccessKind kind, const std::function<bool(const QString &usuario, const QString &senha)> &logar) override;
    std::optional<Customer> buscarCliente() override;
    std::optional<ProdutoEscolhido> buscarProduto(const QString &titulo, const QString &acao) override;
    void consultarPreco() override;
    bool visualizarDanfe(const QString &danfe, const escpos::JobOptions &impressora) override;
};

} // namespace corvane::pos
