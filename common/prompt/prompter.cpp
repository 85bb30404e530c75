/*
 * Keeps the installed Prompter as a non-owning pointer; prompter() throws until setPrompter
 * supplies one.
 */
#include "common/prompt/prompter.h"

#include <stdexcept>

namespace corvane {

namespace {
Prompter *g_prompter = nullptr;
}

Prompter &prompter()
{
    if (!g_prompter)
        throw std::logic_error("no prompter installed");
    return *g_prompter;
}

void setPrompter(Prompter *p) { g_prompter = p; }

} // namespace corvane
