#pragma once
// The general error box: how an error that ended an action reaches the user. Event handlers
// never let an exception out (see common/ui/guardedapplication.h); what escapes an action ends
// here.

#include <exception>
#include <functional>

namespace corvane {

// Shows an error through the installed Prompter's error box: a database error by its message,
// any other std::exception by its text, anything else as an unexpected error. A SilentAbort
// ends its action without a word. Never throws: with no Prompter the text goes to the log.
void showError(std::exception_ptr error) noexcept;

// Runs an action; whatever it throws is shown by showError and the caller goes on.
void guarded(const std::function<void()> &action) noexcept;

} // namespace corvane
