#pragma once
// Placement shared by the dialogs.

#include <QScreen>
#include <QWidget>

namespace corvane {

// Centres a top-level window on the screen it is on (the primary screen before it is shown).
inline void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace corvane
