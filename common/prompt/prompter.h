#pragma once
// Every modal interaction goes through the current Prompter: the program installs the one
// that shows real dialogs, tests install one that answers from a script.

#include <QString>
#include <functional>

namespace corvane {

enum TTipoMensagem { tmExclusao, tmGravacao, tmAdvertencia, tmInformacao, tmConfirmacao, tmResAC, tmResAEC, tmErro };

// Set of message kinds, one bit per member in enumeration order.
using TTipoMensagens = unsigned;
inline constexpr TTipoMensagens Exclusao = 1u << tmExclusao;
inline constexpr TTipoMensagens Gravacao = 1u << tmGravacao;
inline constexpr TTipoMensagens Advertencia = 1u << tmAdvertencia;
inline constexpr TTipoMensagens Informacao = 1u << tmInformacao;
inline constexpr TTipoMensagens Confirmacao = 1u << tmConfirmacao;
inline constexpr TTipoMensagens ResAC = 1u << tmResAC;
inline constexpr TTipoMensagens ResAEC = 1u << tmResAEC;
inline constexpr TTipoMensagens Erro = 1u << tmErro;

// Modal results.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Icon of a plain message box.
enum class MessageIcon { Information, Warning, Error };

// What the input dialog returns.
struct InputResult {
    bool selecionou = false;
    QString text;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // The message dialog: shows texto with the given kinds and returns the modal result.
    virtual int mensagem(const QString &texto, TTipoMensagens tipo) = 0;
    // The single-line input dialog (actions "CPF", "VENDEDOR", "PESO_QTDE", "CANCELAR_ITEM",
    // "CONFIG").
    virtual InputResult input(const QString &title, const QString &action, const QString &initial = {}) = 0;
    // A plain message box waiting for OK (no kinds, no flashing).
    virtual void showMessage(const QString &text) = 0;
    // A plain message box with its caption and icon, waiting for OK.
    virtual void messageBox(const QString &text, const QString &caption, MessageIcon icon)
    {
        (void)caption;
        (void)icon;
        showMessage(text);
    }
    // The general error box: an error that ended an action.
    virtual void showError(const QString &text) { showMessage(text); }
};

// Raised to end the calling action silently (a failed login, a refused authorisation); the
// event loop catches it and goes on.
struct SilentAbort {};

Prompter &prompter();
void setPrompter(Prompter *p);

// The message dialog of the system.
inline int Mensagem(const QString &texto, TTipoMensagens tipo) { return prompter().mensagem(texto, tipo); }

} // namespace corvane
