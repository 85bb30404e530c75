#include "common/prompt/errorbox.h"

#include "common/db/connection.h"
#include "common/prompt/prompter.h"

#include <QtGlobal>

namespace corvane {

namespace {

// The text of the box; empty for a silent abort.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort &) {
        return {};
    } catch (const db::DbError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro inesperado.");
    }
}

} // namespace

void showError(std::exception_ptr error) noexcept
{
    if (!error)
        return;
    try {
        const QString text = errorText(error);
        if (!text.isEmpty())
            prompter().showError(text);
    } catch (...) {
        // The box itself failed (no prompter, no memory): the text is not lost.
        try {
            qCritical("%s", qUtf8Printable(errorText(error)));
        } catch (...) {
        }
    }
}

void guarded(const std::function<void()> &action) noexcept
{
    std::exception_ptr error;
    try {
        action();
    } catch (...) {
        error = std::current_exception();
    }
    // Shown outside the handler: the box runs an event loop of its own.
    showError(error);
}

} // namespace corvane
