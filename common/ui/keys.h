#pragma once
// Key handling shared by the dialogs: Enter in either of its keys, and the key presses that
// belong to one window (its own controls, not a dialog shown over it).

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace corvane {

inline bool isEnter(const QKeyEvent *key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// The key press of event when it reaches a control of window; nullptr for any other event.
inline QKeyEvent *windowKeyPress(const QWidget *window, QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != window)
        return nullptr;
    return static_cast<QKeyEvent *>(event);
}

} // namespace corvane
