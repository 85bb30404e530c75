#pragma once
// The data entry of the TEF client (TFormObtemCampo) without its widgets: which keys the field
// takes, what the box shows after each change, the answer and the length checks of OK. The
// window forwards the typed characters and the box's changes and shows texto().

#include "pos/till/tefprompts.h"

#include <QString>
#include <optional>

namespace corvane::pos {

class ObtemCampo {
public:
    // The field as the window shows it: the mask with '*' at each typed position, the lengths
    // settled and the box's first text.
    explicit ObtemCampo(const CampoTef &campo);

    const QString &titulo() const { return campo_.titulo; }
    const QString &mascara() const { return campo_.mascara; }
    TipoCampo tipo() const { return campo_.tipo; }
    bool ocultar() const { return campo_.ocultar; }
    bool somenteLeitura() const { return campo_.somenteLeitura; }
    int tamanhoMinimo() const { return campo_.tamanhoMinimo; }
    int tamanhoMaximo() const { return campo_.tamanhoMaximo; }   // 0: no limit
    // Currency and decimal: the box holds an amount, drawn again on every change.
    bool valor() const { return campo_.tipo == TipoCampo::tcoCurrency || campo_.tipo == TipoCampo::tcoDecimal; }
    bool mascarado() const { return !campo_.mascara.isEmpty() && !valor(); }

    // A character typed into the box (Backspace, Enter and Esc never come here): the character
    // to put in, letters upper-cased where the kind asks, or nullopt when the field refuses it
    // or is full.
    std::optional<QChar> tecla(QChar c) const;
    // Enter goes through only once the answer has its minimum length.
    bool enterAceito() const { return campo_.somenteLeitura || tamanho() >= campo_.tamanhoMinimo; }

    // The box's text after a change (typing, deleting, pasting): returns what the box shows
    // instead, the amount or the mask drawn again and refused characters left out.
    QString alterar(const QString &texto);
    // What the box shows.
    QString texto() const;

    // Currency and decimal: the cents with "." and two decimals ("12.34"); masked: the typed
    // characters without the mask; otherwise the text.
    QString resposta() const;
    // The length the minimum and maximum are checked against: the answer's length. For an
    // amount that is its digits and the "." ("12.34" counts 5), which is why an amount's
    // maximum grows by 1; for a masked field only the typed characters count.
    int tamanho() const { return int(resposta().size()); }
    // OK: nullopt when the answer's length is within the limits, otherwise the message that
    // refuses it.
    std::optional<QString> recusaOk() const;

private:
    bool aceita(QChar c) const;
    QChar posto(QChar c) const;
    QString filtrado(const QString &texto) const;
    QString desmascarado(const QString &texto) const;
    QString mascarado(const QString &bruto) const;
    static QString decimal(qint64 centavos);

    CampoTef campo_;
    QString texto_;          // free text and read-only: what the box shows
    QString bruto_;          // masked: the typed characters
    qint64 centavos_ = 0;    // currency and decimal
};

} // namespace corvane::pos
