#pragma once
// The cash dialogs of the general menu: opening (TFormAbrirCX), supply (TFormSuprimento) and
// withdrawal (TFormSangria). Each collects the amount, the payment label and a remark and hands
// them to Caixa, which writes the movement.

#include "common/util/currency.h"
#include "pos/cash/caixa.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::pos {

class TFormMovCaixa : public QDialog {
    Q_OBJECT
public:
    enum class Tipo { Abertura, Suprimento, Sangria };
    TFormMovCaixa(Tipo tipo, Caixa &caixa, QWidget *parent = nullptr);

    // True when the movement was written (the general menu then closes too).
    bool gravou() const { return gravou_; }

    QLineEdit *EditValor = nullptr;
    QComboBox *CBFin = nullptr;   // supply and withdrawal only
    QLineEdit *EditObs = nullptr;
    QPushButton *bbOk = nullptr;
    QLabel *PanelFundoCaixa = nullptr, *PanelVenda = nullptr, *PanelSangria = nullptr, *PanelSaldo = nullptr,
           *PanelSaque = nullptr;   // withdrawal only

public slots:
    void bbOkClick();
    void reject() override;   // Esc asks first

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void gravar();
    Tipo tipo_;
    Caixa &caixa_;
    bool gravou_ = false;
    Currency saque_;
};

class TFormAbrirCX : public TFormMovCaixa {
public:
    TFormAbrirCX(Caixa &caixa, QWidget *parent = nullptr) : TFormMovCaixa(Tipo::Abertura, caixa, parent) {}
};
class TFormSuprimento : public TFormMovCaixa {
public:
    TFormSuprimento(Caixa &caixa, QWidget *parent = nullptr) : TFormMovCaixa(Tipo::Suprimento, caixa, parent) {}
};
class TFormSangria : public TFormMovCaixa {
public:
    TFormSangria(Caixa &caixa, QWidget *parent = nullptr) : TFormMovCaixa(Tipo::Sangria, caixa, parent) {}
};

} // namespace corvane::pos
