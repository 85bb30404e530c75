#pragma once
// The windows the TEF client's dialogue needs: the option menu (TFormMenuTEF), the data entry
// (TFormObtemCampo), the timed operator message (TFormExibeMensagem) and the QR code window
// (TFormQrCode). The program installs the windows, tests a script.

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace corvane::pos {

// Kinds of a data-entry field.
enum class TipoCampo { tcoString, tcoNumeric, tcoCurrency, tcoAlfa, tcoAlfaNum, tcoDecimal };

// One field the client asks for, as TFormObtemCampo shows it.
struct CampoTef {
    QString titulo;              // may hold carriage returns: one more text line each
    int tamanhoMinimo = 0;
    int tamanhoMaximo = 0;       // 0: no limit
    QString valorInicial;
    bool ocultar = false;        // every character shown as "*"
    QString mascara;             // the client's capture mask, '@' for a typed position
    TipoCampo tipo = TipoCampo::tcoString;
    bool somenteLeitura = false;
};

class TefPrompts {
public:
    virtual ~TefPrompts() = default;
    // TFormMenuTEF: the index chosen with OK, nullopt for any other way out. With teclasAtalho
    // a digit typed in the list picks the option beginning with it and closes the menu.
    virtual std::optional<int> menuTef(const QString &titulo, const QStringList &opcoes, int itemSelecionado,
                                       bool teclasAtalho) = 0;
    // TFormObtemCampo: true for OK. resposta holds the answer in every case (for currency and
    // decimal fields the cents with a "." and two decimals; for a masked field the text
    // without the mask).
    virtual bool obtemCampo(const CampoTef &campo, QString &resposta) = 0;
    // TFormExibeMensagem: waits for OK, or closes itself after tempoMs when it is 1 or more.
    virtual void exibeMensagem(const QString &mensagem, int tempoMs) = 0;
    // TFormQrCode: shown over the sale screen until ocultarQRCode or Esc; the caller goes on
    // while it shows, so the client can wait for the payment.
    virtual void exibirQRCode(const QImage &imagem) = 0;
    virtual void ocultarQRCode() = 0;
};

inline TefPrompts *g_tefPrompts = nullptr;

inline TefPrompts &tefPrompts()
{
    if (!g_tefPrompts)
        throw std::logic_error("no TEF prompts installed");
    return *g_tefPrompts;
}
inline void setTefPrompts(TefPrompts *p) { g_tefPrompts = p; }

} // namespace corvane::pos
