/*
 * Shows the TEF client's menus, field prompts and timed messages as modal dialogs over the active
 * window, and keeps at most one QR-code window open without blocking; the QR window sits in a
 * guarded pointer, which exibirQRCode closes before opening a new one, qrCode reports only while
 * visible, and the destructor closes.
 */
#include "pos/app/widgettefprompts.h"

#include "common/prompt/prompter.h"
#include "common/ui/widgetprompter.h"
#include "pos/payment/formexibemensagem.h"
#include "pos/payment/formmenutef.h"
#include "pos/payment/formobtemcampo.h"
#include "pos/payment/formqrcode.h"

#include <QPushButton>

namespace corvane::pos {

WidgetTefPrompts::~WidgetTefPrompts()
{
    ocultarQRCode();
}

std::optional<int> WidgetTefPrompts::menuTef(const QString &titulo, const QStringList &opcoes, int itemSelecionado,
                                             bool teclasAtalho)
{
    // An empty list has nothing to choose from, so no dialog shows and the caller gets the same
    // result as a cancel.
    if (opcoes.isEmpty())
        return std::nullopt;
    TFormMenuTEF form(titulo, opcoes, activeWindow());
    form.btVoltar->hide();
    form.setTeclasAtalho(teclasAtalho);
    form.setItemSelecionado(itemSelecionado);
    // A dialog closed without Ok, or with no item selected (an index below zero), counts as no
    // choice.
    if (form.exec() != mrOk || form.itemSelecionado() < 0)
        return std::nullopt;
    return form.itemSelecionado();
}

bool WidgetTefPrompts::obtemCampo(const CampoTef &campo, QString &resposta)
{
    TFormObtemCampo form(campo, activeWindow());
    form.btVoltar->hide();
    const int resultado = form.exec();
    // The typed text is passed back even on cancel; only the return value tells Ok apart.
    resposta = form.resposta();
    return resultado == mrOk;
}

void WidgetTefPrompts::exibeMensagem(const QString &mensagem, int tempoMs)
{
    TFormExibeMensagem form(mensagem, tempoMs, activeWindow());
    form.exec();
}

void WidgetTefPrompts::exibirQRCode(const QImage &imagem)
{
    // A new code takes the place of the one showing.
    ocultarQRCode();
    qrCode_ = new TFormQrCode(imagem, activeWindow());
    qrCode_->show();
}

TFormQrCode *WidgetTefPrompts::qrCode() const
{
    return qrCode_ && qrCode_->isVisible() ? qrCode_.data() : nullptr;
}

void WidgetTefPrompts::ocultarQRCode()
{
    if (qrCode_)
        qrCode_->close();
}

} // namespace corvane::pos
