#pragma once
// What the sale screen's logic asks of its window.

#include <QString>

namespace corvane::pos {

class PrincipalView {
public:
    virtual ~PrincipalView() = default;
    virtual void setPainel(const QString &text) = 0;          // MemoPainel
    virtual void appendPainel(const QString &line) = 0;
    virtual QString painel() const = 0;
    virtual void setMens(const QString &text) = 0;            // EditMens
    virtual QString mens() const = 0;
    virtual void setMensEnabled(bool enabled) = 0;
    virtual void setMensReadOnly(bool readOnly) = 0;
    virtual void focusMens() = 0;
    virtual void clearBobina() = 0;                           // MemoBobina
    virtual void appendBobina(const QString &line) = 0;
    virtual void setLabelPDV(const QString &text) = 0;
    virtual void setLabelOperad(const QString &text) = 0;
    virtual void setLabelCupom(const QString &text) = 0;
    virtual void clearValores() = 0;                          // EditVolume .. EditTotal
    enum class Campo { Volume, Qtde, VlUnit, SubTotal, Total };
    virtual void setCampo(Campo campo, const QString &text) = 0;
    virtual void appendBobinaNegrito(const QString &line) = 0;
    virtual QString bobinaTexto() const = 0;
    virtual void selectMens() = 0;                            // entry line focused, text selected
    virtual void atualizarTela() = 0;                         // let the screen repaint
    virtual void setTotalVisible(bool visible) = 0;           // lbTotal
    virtual bool cbOp() const = 0;                            // CBOp
    virtual void setCbOp(bool checked) = 0;
    virtual void setCbOpEnabled(bool enabled) = 0;
    // cbOffline: the next fiscal document goes out in offline contingency.
    virtual bool offline() const { return false; }
    virtual void setOffline(bool checked) { (void)checked; }
    // cbExibirErroNFCe: show the error of a failed send.
    virtual bool exibirErroNFCe() const { return false; }
    virtual void fechar() = 0;                                // close the window (asks first)
    // End-of-sale summary on the tape: bold, large type, in red when asked.
    virtual void appendBobinaResumo(const QString &line, bool vermelho) = 0;
};

} // namespace corvane::pos
