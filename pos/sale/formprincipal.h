#pragma once
// The sale screen: the POS's main window, driven from the keyboard. It builds its controls and
// forwards every key and life-cycle event to Principal, which holds the logic.

#include "pos/sale/principal.h"
#include "pos/till/principalview.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QTimer;
class QLabel;
class QLineEdit;
class QTextCharFormat;
class QTextEdit;

namespace corvane::pos {

class Till;

class TFormPrincipal : public QWidget, public PrincipalView {
    Q_OBJECT
public:
    explicit TFormPrincipal(Till &till, QWidget *parent = nullptr);
    ~TFormPrincipal() override;

    Principal &logic() { return *logic_; }

    // PrincipalView
    void setPainel(const QString &text) override;
    void appendPainel(const QString &line) override;
    QString painel() const override;
    void setMens(const QString &text) override;
    QString mens() const override;
    void setMensEnabled(bool enabled) override;
    void setMensReadOnly(bool readOnly) override;
    void focusMens() override;
    void clearBobina() override;
    void appendBobina(const QString &line) override;
    void setLabelPDV(const QString &text) override;
    void setLabelOperad(const QString &text) override;
    void setLabelCupom(const QString &text) override;
    void clearValores() override;
    void setCampo(Campo campo, const QString &text) override;
    void appendBobinaNegrito(const QString &line) override;
    QString bobinaTexto() const override;
    void selectMens() override;
    void atualizarTela() override;
    void setTotalVisible(bool visible) override;
    bool cbOp() const override;
    void setCbOp(bool checked) override;
    void setCbOpEnabled(bool enabled) override;
    bool offline() const override;
    void setOffline(bool checked) override;
    bool exibirErroNFCe() const override;
    void fechar() override;
    void appendBobinaResumo(const QString &line, bool vermelho) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildBody();
    QWidget *buildTotalBar();
    // The control a key press reaches first: the keyboard grabber, the focused control or the
    // window itself.
    QWidget *primeiroReceptor();
    // Fonts and widths that follow the window's size.
    void ajustarAoTamanho();
    int larguraBobina(const QFont &fonte) const;
    void ajustarResumo();
    void inserirNaBobina(const QString &line, const QTextCharFormat &format);

    std::unique_ptr<Principal> logic_;
    bool shown_ = false;
    bool bobinaNoFim_ = true;   // the tape follows its last line unless scrolled back

    QLabel *LabelPDV = nullptr;
    QLabel *LabelOperad = nullptr;
    QLabel *LabelCupom = nullptr;
    QLabel *LabelModelo = nullptr;
    QLabel *LabelEstado = nullptr;
    QLabel *MemoPainel = nullptr;
    QLabel *Image3 = nullptr;
    QLineEdit *EditVolume = nullptr;
    QLineEdit *EditQtde = nullptr;
    QLineEdit *EditVlUnit = nullptr;
    QLineEdit *EditSubTotal = nullptr;
    QLineEdit *EditMens = nullptr;
    QLineEdit *EditTotal = nullptr;
    QLabel *lbTotal = nullptr;
    QTextEdit *MemoBobina = nullptr;
    QCheckBox *CBOp = nullptr;
    QCheckBox *cbExibirErroNFCe = nullptr;
    QCheckBox *cbOffline = nullptr;
    QTimer *TimerContigencia = nullptr;   // the resend of contingency documents, every 30 minutes
};

} // namespace corvane::pos
