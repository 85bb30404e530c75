#pragma once
// The till's own modal windows: the two logins, the customer and product searches, the price
// check and the DANFE preview. The program installs the windows, tests a script; like the
// Prompter of common/prompt.

#include "pos/till/receipt.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace corvane::escpos {
struct JobOptions;
}

namespace corvane::pos {

// The two login dialogs.
enum class AccessKind { Operador, Fiscal };

// The product chosen in the product search.
struct ProdutoEscolhido {
    int procod = 0;
    QString procodbar, prodes, proemb, proun;
    double provl = 0;
    QString probalanca;
    int proembcod = 0;
};

class TillPrompts {
public:
    virtual ~TillPrompts() = default;
    // A login dialog: "Ok" calls logar with the typed user and password; the dialog closes
    // when it returns true, or when the user gives up.
    virtual void acesso(AccessKind kind, const std::function<bool(const QString &usuario, const QString &senha)> &logar) = 0;
    // The search windows and the price check; nullopt when nothing was chosen.
    virtual std::optional<Customer> buscarCliente() { return std::nullopt; }
    virtual std::optional<ProdutoEscolhido> buscarProduto(const QString &titulo, const QString &acao)
    {
        (void)titulo;
        (void)acao;
        return std::nullopt;
    }
    virtual void consultarPreco() {}
    // The DANFE on screen before printing (pdvpreviewdanfe "S"), as the printer with these
    // options would print the text; true to print it.
    virtual bool visualizarDanfe(const QString &danfe, const escpos::JobOptions &impressora)
    {
        (void)danfe;
        (void)impressora;
        return true;
    }
};

inline TillPrompts *g_tillPrompts = nullptr;

// The installed till prompts; none installed is a programming error.
inline TillPrompts &tillPrompts()
{
    if (!g_tillPrompts)
        throw std::logic_error("no till prompts installed");
    return *g_tillPrompts;
}
inline void setTillPrompts(TillPrompts *p) { g_tillPrompts = p; }

} // namespace corvane::pos
