#pragma once
// The payment screen (TFormPagamento) and the choice of a collection offer (TFormCob). Both are
// modal and keyboard-driven; the logic lives in Pagamento.

#include "pos/payment/pagamento.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QTableWidget;

namespace corvane::pos {

class TFormPagamento : public QDialog {
    Q_OBJECT
public:
    TFormPagamento(Pagamento &logic, QWidget *parent = nullptr);

    QLineEdit *EditTotal = nullptr, *EditDesconto = nullptr, *EditRestante = nullptr, *EditPago = nullptr;
    QTableWidget *DBGrid1 = nullptr;

public slots:
    void reject() override;   // Esc and the window's close: the close rules decide

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void carregarLista();
    void mostrar();   // the logic's texts into the fields
    void executar(const std::function<void()> &acao);

    Pagamento &logic_;
    bool mostrado_ = false;
};

class TFormCob : public QDialog {
    Q_OBJECT
public:
    TFormCob(const std::vector<Oferta> &ofertas, QWidget *parent = nullptr);

    bool Selecionou = false;
    int escolhida() const;

    QListWidget *DBGrid1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace corvane::pos
