#pragma once
// The application object of both programs. Qt event dispatch, and QDialog::exec in particular,
// is not exception safe: an exception unwinding out of a modal dialog's event loop leaves the
// dialog pointing at its destroyed loop, and destroying the dialog then crashes. So every event
// delivered to every window passes through notify(), which lets nothing out: an error shows in
// the general error box (showError), a silent abort ends its handler quietly, and the event
// loop that delivered the event (the main one or a modal dialog's) goes on.

#include <QApplication>

namespace corvane {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace corvane
