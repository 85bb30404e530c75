/*
 * Implements the sale screen's view with public fields in place of widgets: each setter stores or
 * appends what the logic shows, and each getter hands the stored value back, so a test can both
 * read and preset the screen. The panel, message line and labels are strings, the receipt roll is
 * a list of lines, the value fields are five strings, and closing only counts calls.
 */
#pragma once
// A sale screen without widgets: records what the logic shows.

#include "pos/till/principalview.h"

#include <QStringList>

namespace corvane::test {

class RecordingView : public pos::PrincipalView {
public:
    QString painelText, mensText, labelPDV, labelOperad, labelCupom;
    QStringList bobina;
    bool mensEnabled = true, mensReadOnly = false, op = true, opEnabled = true, totalVisible = true;
    int closeCount = 0;

    void setPainel(const QString &t) override { painelText = t; }
    // A newline goes before each appended line, so setPainel("A") then appendPainel("B") reads
    // "A\nB".
    void appendPainel(const QString &l) override { painelText += "\n" + l; }
    QString painel() const override { return painelText; }
    void setMens(const QString &t) override { mensText = t; }
    QString mens() const override { return mensText; }
    void setMensEnabled(bool e) override { mensEnabled = e; }
    void setMensReadOnly(bool r) override { mensReadOnly = r; }
    void focusMens() override {}
    void clearBobina() override { bobina.clear(); }
    void appendBobina(const QString &l) override { bobina << l; }
    void setLabelPDV(const QString &t) override { labelPDV = t; }
    void setLabelOperad(const QString &t) override { labelOperad = t; }
    void setLabelCupom(const QString &t) override { labelCupom = t; }
    void clearValores() override
    {
        for (auto &c : campos)
            c.clear();
    }
    // Indexed by Campo's integer value, so the enum's values must stay between 0 and 4.
    QString campos[5];
    QString campo(Campo c) const { return campos[static_cast<int>(c)]; }
    void setCampo(Campo c, const QString &t) override { campos[static_cast<int>(c)] = t; }
    // Bold lines join the roll unmarked, so bobinaTexto shows them like any other line.
    void appendBobinaNegrito(const QString &l) override { bobina << l; }
    QString bobinaTexto() const override { return bobina.join("\n"); }
    void selectMens() override {}
    void atualizarTela() override {}
    void setTotalVisible(bool v) override { totalVisible = v; }
    bool cbOp() const override { return op; }
    // While opFixed is set, the screen's writes are ignored and cbOp keeps what the test put in
    // op.
    void setCbOp(bool c) override { op = opFixed ? op : c; }
    void setCbOpEnabled(bool e) override { opEnabled = e; }
    bool offline() const override { return offline_; }
    void setOffline(bool c) override { offline_ = c; }
    bool offline_ = false;
    bool exibirErroNFCe() const override { return erroNFCe; }
    bool erroNFCe = false;
    bool opFixed = false;   // CBOp as the test set it, whatever the screen sets
    void fechar() override { ++closeCount; }
    QStringList summary;   // the end-of-sale summary, red lines marked with a leading '!'
    // Summary lines go to the roll as well, so bobinaTexto includes them.
    void appendBobinaResumo(const QString &l, bool red) override
    {
        bobina << l;
        summary << (red ? "!" + l : l);
    }
};

} // namespace corvane::test
