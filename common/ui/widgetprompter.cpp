/*
 * Each prompt builds its dialog on the stack, owned by activeWindow(), runs it modally and returns
 * what the dialog gave back.
 */
#include "common/ui/widgetprompter.h"

#include "common/ui/forminput.h"
#include "common/ui/formmens.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace corvane {

QWidget *activeWindow()
{
    QWidget *active = QApplication::activeWindow();
    QWidget *root = active;
    // Climbs to the topmost window of the chain. For main window, dialog A and dialog B, the root
    // is the main window, so B is the owner. If the chain starts with a dialog, the root is a
    // dialog and the result is nullptr, as it is when no window is active.
    while (root && root->parentWidget())
        root = root->parentWidget()->window();
    return qobject_cast<QDialog *>(root) ? nullptr : active;
}

int WidgetPrompter::mensagem(const QString &texto, TTipoMensagens tipo)
{
    return showMessageDialog(activeWindow(), texto, tipo);
}

InputResult WidgetPrompter::input(const QString &title, const QString &action, const QString &initial)
{
    TFormInput dialog(activeWindow());
    dialog.Titulo = title;
    dialog.Acao = action;
    dialog.EditInput->setText(initial);
    dialog.EditInput->selectAll();
    dialog.exec();
    // The typed text is returned even when Selecionou is false.
    return {dialog.Selecionou, dialog.EditInput->text()};
}

void WidgetPrompter::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Mensagem"), text, QMessageBox::Ok, activeWindow());
    box.exec();
}

void WidgetPrompter::messageBox(const QString &text, const QString &caption, MessageIcon icon)
{
    // Warning maps to Warning and Error to Critical; every other icon shows as Information.
    const QMessageBox::Icon i = icon == MessageIcon::Warning ? QMessageBox::Warning
                                : icon == MessageIcon::Error ? QMessageBox::Critical
                                                             : QMessageBox::Information;
    QMessageBox box(i, caption, text, QMessageBox::Ok, activeWindow());
    box.exec();
}

void WidgetPrompter::showError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), text, QMessageBox::Ok, activeWindow());
    box.exec();
}

} // namespace corvane
