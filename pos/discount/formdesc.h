#pragma once
// The two discount dialogs: one sale line (TFormDescItem, from the sale screen) and the receipt
// total (TFormDescTotal, from the payment screen). F5 applies a value, F6 a percentage; the
// decisions are DescItem's and DescTotal's.

#include "pos/discount/desconto.h"

#include <QDialog>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::pos {

// What both dialogs share: the look, the title, the F5/F6 keys, Enter and Esc.
class TFormDescBase : public QDialog {
    Q_OBJECT
public:
    QLabel *PanelTitulo = nullptr;
    QPushButton *bbValor = nullptr;        // F5 - Desconto em Valor
    QPushButton *bbPercentual = nullptr;   // F6 - Desconto em Percentual

public slots:
    void reject() override;   // Esc asks first

protected:
    TFormDescBase(const QString &caption, const QString &titulo, QWidget *parent);
    // Builds the buttons below the fields and watches the keys of every control.
    void concluir();
    QGridLayout *campos() const { return campos_; }

    virtual void aplicar(QChar tipo) = 0;
    virtual bool desistir() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool tecla(QKeyEvent *key);
    QGridLayout *campos_ = nullptr;
};

class TFormDescItem : public TFormDescBase {
    Q_OBJECT
public:
    TFormDescItem(DescItem &logic, QWidget *parent = nullptr);

    QLineEdit *EditItem = nullptr;
    QLineEdit *EditProduto = nullptr, *EditQtde = nullptr, *EditVlUnit = nullptr, *EditVlTotal = nullptr;   // read-only
    QLineEdit *EditDesconto = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void aplicar(QChar tipo) override;
    bool desistir() override;

private:
    void paraLogica();
    void daLogica();
    void focar();
    // Leaving the item field: true when the lookup changed what the dialog shows.
    bool sairDoItem();
    DescItem &logic_;
};

class TFormDescTotal : public TFormDescBase {
    Q_OBJECT
public:
    TFormDescTotal(DescTotal &logic, QWidget *parent = nullptr);

    QLineEdit *EditDesconto = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void aplicar(QChar tipo) override;
    bool desistir() override;

private:
    DescTotal &logic_;
};

} // namespace corvane::pos
