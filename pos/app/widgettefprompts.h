#pragma once
// The TEF client's windows as the running program shows them, over the active window.

#include "pos/till/tefprompts.h"

#include <QPointer>

namespace corvane::pos {

class TFormQrCode;

class WidgetTefPrompts : public TefPrompts {
public:
    ~WidgetTefPrompts() override;

    std::optional<int> menuTef(const QString &titulo, const QStringList &opcoes, int itemSelecionado,
                               bool teclasAtalho) override;
    bool obtemCampo(const CampoTef &campo, QString &resposta) override;
    void exibeMensagem(const QString &mensagem, int tempoMs) override;
    void exibirQRCode(const QImage &imagem) override;
    void ocultarQRCode() override;

    // The QR window while it shows; null otherwise.
    TFormQrCode *qrCode() const;

private:
    QPointer<TFormQrCode> qrCode_;
};

} // namespace corvane::pos
