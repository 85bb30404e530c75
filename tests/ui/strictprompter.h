#pragma once
// A Prompter that answers the nested messages of a dialog under test from a queue and keeps
// what was asked; a prompt it has no answer for fails the test. Installed for its lifetime.

#include "common/prompt/prompter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>
#include <vector>

class StrictPrompter : public corvane::Prompter {
public:
    StrictPrompter() { corvane::setPrompter(this); }
    ~StrictPrompter() override { corvane::setPrompter(nullptr); }

    // Answers for the next messages, in order.
    std::deque<int> answers;
    // Every message shown, with its kinds.
    QStringList texts;
    std::vector<corvane::TTipoMensagens> kinds;

    int mensagem(const QString &texto, corvane::TTipoMensagens tipo) override
    {
        texts << texto;
        kinds.push_back(tipo);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message: " << texto.toStdString();
            return corvane::mrCancel;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    corvane::InputResult input(const QString &title, const QString &, const QString &) override
    {
        ADD_FAILURE() << "unexpected input dialog: " << title.toStdString();
        return {};
    }
    void showMessage(const QString &text) override
    {
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
    }
};
