// Storekeep: the shop's registration program on the database of section Local of
// CorvanePDV.ini beside it.

#include "backoffice/core/datamodule.h"
#include "backoffice/forms/formcadastro.h"
#include "common/ui/guardedapplication.h"
#include "common/ui/widgetprompter.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    corvane::GuardedApplication app(argc, argv);
    corvane::WidgetPrompter prompter;
    corvane::setPrompter(&prompter);
    corvane::storekeep::TDM dm(QCoreApplication::applicationDirPath());
    // Without the database the program still opens; every action then says why it fails.
    try {
        dm.FormCreate();
    } catch (const std::exception &e) {
        const auto *db = dynamic_cast<const corvane::db::DbError *>(&e);
        prompter.showError(db ? db->message() : QString::fromUtf8(e.what()));
    }
    corvane::storekeep::TFormPrincipal janela(dm);
    janela.show();
    const int r = app.exec();
    dm.FDConnection1.close();
    corvane::setPrompter(nullptr);
    return r;
}
