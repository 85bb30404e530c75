#pragma once
// A Prompter (and the till's prompts) that answers from a script and records what the program
// showed.

#include "common/prompt/prompter.h"
#include "pos/till/prompts.h"

#include <QStringList>
#include <deque>
#include <utility>

namespace corvane::test {

class ScriptedPrompter : public Prompter, public pos::TillPrompts {
public:
    ScriptedPrompter()
    {
        setPrompter(this);
        pos::setTillPrompts(this);
    }
    ~ScriptedPrompter() override
    {
        setPrompter(nullptr);
        pos::setTillPrompts(nullptr);
    }

    // Answers of the next message dialogs; without one a dialog answers its default button
    // (No for confirmations, OK otherwise).
    std::deque<int> answers;
    // Credentials typed into the next login dialogs, tried in order until one logs in; when
    // they run out the cashier gives up.
    std::deque<std::pair<QString, QString>> logins;
    std::deque<InputResult> inputs;

    QStringList messages;   // every text shown, in order
    QStringList errors;
    int accessCount = 0;

    int mensagem(const QString &texto, TTipoMensagens tipo) override
    {
        messages << texto;
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return (tipo & (Confirmacao | Exclusao)) ? mrNo : mrOk;
    }
    InputResult input(const QString &title, const QString &, const QString &) override
    {
        messages << title;
        if (inputs.empty())
            return {};
        InputResult r = inputs.front();
        inputs.pop_front();
        return r;
    }
    void acesso(pos::AccessKind, const std::function<bool(const QString &, const QString &)> &logIn) override
    {
        ++accessCount;
        while (!logins.empty()) {
            const auto [u, s] = logins.front();
            logins.pop_front();
            if (logIn(u, s))
                return;
        }
    }
    void showMessage(const QString &text) override { messages << text; }
    void showError(const QString &text) override { errors << text; }
};

} // namespace corvane::test
