#pragma once
// The price check (F11): the cashier types or scans an entry as on the sale screen (quantity,
// X, code) and sees the description, quantity, unit price and subtotal; nothing is sold.
// Enter evaluates the entry, Esc closes (neither with Ctrl or Alt held).

#include "pos/sale/busca.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace corvane::pos {

class TFormConsultaPreco : public QDialog {
    Q_OBJECT
public:
    // lerBalanca: one reading of the scale in kg, 0 when it is not active or silent.
    TFormConsultaPreco(db::Connection &conn, std::function<double()> lerBalanca, QWidget *parent = nullptr);

    ConsultaPreco &logic() { return logic_; }
    void MeuENTER();

    QLabel *MemoPainel;
    QLineEdit *EditMens;
    QLineEdit *EditQtde;
    QLineEdit *EditVlUnit;
    QLineEdit *EditSubTotal;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool tecla(const QKeyEvent *event);
    void mostrar(const TelaConsulta &tela);

    ConsultaPreco logic_;
};

} // namespace corvane::pos
