#include "common/ui/guardedapplication.h"

#include "common/prompt/errorbox.h"

#include <QEvent>

namespace corvane {

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    std::exception_ptr error;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        error = std::current_exception();
    }
    // The failed handler has had the event: nothing else acts on it, and a window whose close
    // was being decided stays open.
    if (event->type() == QEvent::Close)
        event->ignore();
    showError(error);
    return true;
}

} // namespace corvane
