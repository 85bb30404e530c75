// CorvanePDV: the point of sale.

#include "common/db/sqlhelpers.h"
#include "common/prompt/errorbox.h"
#include "common/prompt/prompter.h"
#include "common/ui/guardedapplication.h"
#include "common/ui/widgetprompter.h"
#include "pos/app/singleinstance.h"
#include "pos/app/widgettefprompts.h"
#include "pos/app/widgettillprompts.h"
#include "pos/app/windows.h"
#include "pos/sale/formprincipal.h"
#include "pos/till/datamodule.h"
#include "pos/till/till.h"

#include <QCoreApplication>
#include <QScreen>

using namespace corvane;
using namespace corvane::pos;

int main(int argc, char **argv)
{
    // No exception leaves an event handler of any window: it reaches the general error box.
    GuardedApplication app(argc, argv);

    // Another copy running: bring it to the front and end, creating nothing.
    SingleInstance instance(QStringLiteral("CorvanePDV"));
    if (!instance.primeira())
        return 0;

    QApplication::setApplicationName(QStringLiteral("CorvanePDV"));
    QApplication::setApplicationDisplayName(QStringLiteral("CORVANE PDV"));

    WidgetPrompter prompts;
    setPrompter(&prompts);
    WidgetTillPrompts janelas;
    setTillPrompts(&janelas);
    WidgetTefPrompts janelasTef;
    setTefPrompts(&janelasTef);
    db::setBusyCursorHandler([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    TDM dm(QCoreApplication::applicationDirPath());
    setDM(&dm);
    db::Connection::setLocal(&dm.FDDBCorvane);
    // A connection failure is shown and the sale screen opens all the same.
    guarded([&] { dm.DataModuleCreate(); });
    if (!dm.PodeIniciar())
        return 0;

    Till till(dm);
    TFormPrincipal form(till);
    wireWindows(form);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &form, [&form] {
        form.setWindowState((form.windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
        form.raise();
        form.activateWindow();
    });
    // The whole screen, without a caption bar.
    form.setGeometry(form.screen()->geometry());
    form.showFullScreen();
    const int rc = QApplication::exec();
    db::Connection::setLocal(nullptr);
    setDM(nullptr);
    return rc;
}
