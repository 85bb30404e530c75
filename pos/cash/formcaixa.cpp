/*
 * Runs one dialog for opening the cash, a supply or a withdrawal, chosen by Tipo in the
 * constructor. It collects the amount, the finalizadora (supply and withdrawal only) and an
 * upper-cased note, and on Ok hands the typed text to the matching Caixa method, whose Resultado
 * decides whether the dialog accepts or which field takes focus. A withdrawal also shows the
 * period's figures when it appears and keeps the available-for-withdrawal amount that Caixa checks
 * against. Enter moves between fields, and giving up asks first.
 */
#include "pos/cash/formcaixa.h"

#include "common/ui/keys.h"
#include "common/prompt/errorbox.h"
#include "common/db/connection.h"
#include "common/prompt/prompter.h"
#include "common/ui/screen.h"
#include "common/util/format.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::pos {

namespace {

QString caption(TFormMovCaixa::Tipo t)
{
    switch (t) {
    case TFormMovCaixa::Tipo::Abertura: return QStringLiteral("Abrir Caixa");
    case TFormMovCaixa::Tipo::Suprimento: return QStringLiteral("Suprimento");
    case TFormMovCaixa::Tipo::Sangria: return QStringLiteral("Sangria");
    }
    // Reached only for a value outside the three kinds.
    return {};
}

// Builds the right-aligned, bold figure boxes of the withdrawal dialog.
QLabel *valorPanel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("background: white; border: 1px solid #c9c0d8; padding: 3px 8px; font-weight: bold;"));
    l->setMinimumWidth(140);
    return l;
}

} // namespace

TFormMovCaixa::TFormMovCaixa(Tipo tipo, Caixa &caixa, QWidget *parent) : QDialog(parent), tipo_(tipo), caixa_(caixa)
{
    setObjectName(tipo == Tipo::Abertura ? QStringLiteral("FormAbrirCX")
                                         : tipo == Tipo::Suprimento ? QStringLiteral("FormSuprimento")
                                                                    : QStringLiteral("FormSangria"));
    setWindowTitle(caption(tipo));
    setStyleSheet(QStringLiteral("QDialog { background: #fffbf0; } QLineEdit, QComboBox { font-size: 18px; padding: 4px; }"
                                 "QLabel#Titulo { background: #492e73; color: white; font-size: 22px; font-weight: bold;"
                                 " padding: 10px; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 12);
    auto *titulo = new QLabel(caption(tipo).toUpper(), this);
    titulo->setObjectName(QStringLiteral("Titulo"));
    titulo->setAlignment(Qt::AlignCenter);
    root->addWidget(titulo);

    auto *form = new QFormLayout;
    form->setContentsMargins(18, 12, 18, 0);
    form->setVerticalSpacing(10);
    EditValor = new QLineEdit(this);
    EditValor->setObjectName(QStringLiteral("EditValor"));
    EditValor->setAlignment(Qt::AlignRight);
    // On the opening the amount field is labelled as the float.
    form->addRow(tipo == Tipo::Abertura ? QStringLiteral("Suprimento") : QStringLiteral("Valor"), EditValor);
    if (tipo != Tipo::Abertura) {
        // CBFin exists only for supply and withdrawal; on the opening it stays null, which gravar
        // checks before reading it.
        CBFin = new QComboBox(this);
        CBFin->setObjectName(QStringLiteral("CBFin"));
        CBFin->addItem(QStringLiteral("DINHEIRO"));
        // Cheque is offered only for a withdrawal; a supply is always in cash.
        if (tipo == Tipo::Sangria)
            CBFin->addItem(QStringLiteral("CHEQUE"));
        // With index -1 the current text is empty, so Ok without a choice gets "Informe a
        // Finalizadora.".
        CBFin->setCurrentIndex(-1);   // nothing chosen when the dialog opens
        form->addRow(QStringLiteral("Finalizadora"), CBFin);
    }
    EditObs = new QLineEdit(this);
    EditObs->setObjectName(QStringLiteral("EditObs"));
    EditObs->setMaxLength(200);
    connect(EditObs, &QLineEdit::textEdited, this, [this](const QString &t) {
        // The cursor position is saved and restored because setText moves it to the end, which
        // would break typing in the middle of the note.
        const int pos = EditObs->cursorPosition();
        EditObs->setText(t.toUpper());
        EditObs->setCursorPosition(pos);
    });
    form->addRow(QStringLiteral("Obs"), EditObs);
    root->addLayout(form);

    if (tipo == Tipo::Sangria) {
        auto *figures = new QFormLayout;
        figures->setContentsMargins(18, 12, 18, 0);
        PanelFundoCaixa = valorPanel("PanelFundoCaixa", this);
        PanelVenda = valorPanel("PanelVenda", this);
        PanelSangria = valorPanel("PanelSangria", this);
        PanelSaldo = valorPanel("PanelSaldo", this);
        PanelSaque = valorPanel("PanelSaque", this);
        figures->addRow(QStringLiteral("Fundo de caixa:"), PanelFundoCaixa);
        figures->addRow(QStringLiteral("Venda em espécie:"), PanelVenda);
        figures->addRow(QStringLiteral("Sangrias realizadas:"), PanelSangria);
        figures->addRow(QStringLiteral("Total disponível em caixa:"), PanelSaldo);
        figures->addRow(QStringLiteral("Total disponível p/ saque:"), PanelSaque);
        root->addLayout(figures);
        auto *nota = new QLabel(QStringLiteral("* O valor para SAQUE não considera o disponível no fundo de caixa"), this);
        nota->setContentsMargins(18, 4, 18, 0);
        nota->setStyleSheet(QStringLiteral("color: #6b5a80; font-size: 12px;"));
        root->addWidget(nota);
    }

    bbOk = new QPushButton(QStringLiteral("Ok"), this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    // Not auto-default, so Enter reaches the event filter alone instead of also pressing a default
    // button.
    bbOk->setAutoDefault(false);
    bbOk->setMinimumHeight(36);
    connect(bbOk, &QPushButton::clicked, this, &TFormMovCaixa::bbOkClick);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 12, 18, 0);
    buttons->addStretch(1);
    buttons->addWidget(bbOk);
    root->addLayout(buttons);

    // Every child created above gets the Enter filter; widgets added later would not.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    setMinimumWidth(460);
    adjustSize();
    centerOnScreen(this);
}

void TFormMovCaixa::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The figures are read on each show, so saque_ holds what was available when the dialog
    // appeared, not at Ok.
    if (tipo_ == Tipo::Sangria) try {
        // The figures of the current period, kept from now on.
        const db::Value saldo = caixa_.principalSaldo();
        const auto show = [](QLabel *l, const db::Value &v) { l->setText(FormatFloat("#,##0.00", v.toCurrency())); };
        // The float box adds figures 0 and 1 of principalSaldo; the others map one each: 3 to
        // sales, 2 to withdrawals, 4 to the balance and 5 to the amount available.
        PanelFundoCaixa->setText(FormatFloat("#,##0.00", saldo[0].toCurrency() + saldo[1].toCurrency()));
        show(PanelVenda, saldo[3]);
        show(PanelSangria, saldo[2]);
        show(PanelSaldo, saldo[4]);
        show(PanelSaque, saldo[5]);
        saque_ = saldo[5].toCurrency();
    } catch (const db::DbError &e) {
        prompter().showError(e.message());
    }
    EditValor->setFocus();
    if (tipo_ == Tipo::Sangria) {
        try {
            // The drawer check runs after the focus is set; its failure is reported without
            // closing the dialog.
            caixa_.verificarGaveta();
        } catch (const std::exception &e) {
            prompter().showError(QString::fromUtf8(e.what()));
        }
    }
}

bool TFormMovCaixa::eventFilter(QObject *watched, QEvent *event)
{
    // Enter moves to the next control; the key itself is swallowed.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEnter(key)) {
            // Enter on Ok saves as a click would; on any other control it only moves the focus.
            if (watched == bbOk)
                bbOkClick();
            else
                focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormMovCaixa::bbOkClick()
{
    // Errors stop here with their message; the dialog stays open for another try.
    guarded([this] { gravar(); });
}

void TFormMovCaixa::gravar()
{
    Caixa::Resultado r = Caixa::Resultado::FocarValor;
    // Empty on the opening, which has no finalizadora box.
    const QString fin = CBFin ? CBFin->currentText() : QString();
    switch (tipo_) {
    case Tipo::Abertura: r = caixa_.AbrirCaixa(EditValor->text(), EditObs->text()); break;
    case Tipo::Suprimento: r = caixa_.Suprimento(EditValor->text(), fin, EditObs->text()); break;
    case Tipo::Sangria: r = caixa_.Sangria(EditValor->text(), fin, EditObs->text(), saque_); break;
    }
    switch (r) {
    case Caixa::Resultado::Fechar:
        // gravou_ records that the movement was written before the dialog accepts.
        gravou_ = true;
        accept();
        break;
    case Caixa::Resultado::FocarValor:
        EditValor->setFocus();
        // The amount is selected so the next keystroke replaces it.
        EditValor->selectAll();
        break;
    case Caixa::Resultado::FocarFinalizadora:
        CBFin->setFocus();
        break;
    }
}

void TFormMovCaixa::reject()
{
    // Leaving without Ok, by Esc or by closing the window, asks first; answering No keeps the
    // dialog open.
    if (Mensagem(QStringLiteral("Tem certeza que deseja desistir da operação?"), Confirmacao) == mrYes)
        QDialog::reject();
}

} // namespace corvane::pos
