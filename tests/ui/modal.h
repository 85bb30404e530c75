#pragma once
// Drives modal dialogs from inside their own event loop, as a cashier would: the dialog is
// opened the way the program opens it (exec, usually through WidgetPrompter), made the active
// window, and the script types real keys into whatever has the focus. A dialog the script
// leaves open is closed after a few seconds with -1 and the test fails, instead of hanging.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <functional>

// Types a key into the focused control of the active window.
inline void type(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no control has the focus";
    QTest::keyClick(target, key);
}

inline void type(const QString &text)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no control has the focus";
    QTest::keyClicks(target, text);
}

// Runs open (which shows a modal dialog and returns once it closes) and calls script with the
// dialog as soon as it is active.
template <class Dialog>
void driveModal(const std::function<void()> &open, const std::function<void(Dialog &)> &script)
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "the expected dialog is not open";
            return;
        }
        if (!QTest::qWaitForWindowActive(dialog)) {
            ADD_FAILURE() << "the dialog did not become active";
            return;
        }
        ran = true;
        script(*dialog);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open: " << dialog->windowTitle().toStdString();
            dialog->done(-1);
        }
    });
    guard.start(5000);
    open();
    EXPECT_TRUE(ran) << "the script never ran";
}
