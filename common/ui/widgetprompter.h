#pragma once
// The Prompter of a running program: every prompt is a real modal dialog over the active window.

#include "common/prompt/prompter.h"

class QWidget;

namespace corvane {

class WidgetPrompter : public Prompter {
public:
    int mensagem(const QString &texto, TTipoMensagens tipo) override;
    InputResult input(const QString &title, const QString &action, const QString &initial = {}) override;
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    void messageBox(const QString &text, const QString &caption, MessageIcon icon) override;
};

// The owner of a new dialog: the active window. A chain of dialogs that starts with an
// ownerless one (shown before the main window exists) gets no owner: matchbox, the window
// manager of the whole-program tests, would otherwise bounce the focus between the two windows
// forever.
QWidget *activeWindow();

} // namespace corvane
