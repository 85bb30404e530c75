#pragma once
// The cash closing screen: the supervisor picks one of the last 60 cash periods and reviews its
// movements; the open one can be settled. Shown modally by the general menu:
//
//   TFormFechCX form(till, this);
//   form.exec();
//   if (form.FecharMenu) close();   // the period was settled and the till freed
//
// Keys: F2 print, F3 drawer, F4 settle (also while their buttons are hidden), Enter moves to
// the next control, Esc closes.

#include "pos/cash/fechamento.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace corvane::pos {

class Till;

class TFormFechCX : public QDialog {
    Q_OBJECT
public:
    explicit TFormFechCX(Till &till, QWidget *parent = nullptr);
    ~TFormFechCX() override;

    Fechamento &logic() { return logic_; }

    // Fills the period list and shows the newest period (done when the screen is shown).
    void FormShow();
    void CBAberturaHistoricoChange();
    void bbImprClick();
    void bbAbrirGavetaClick();
    void bbAcertarClick();

    // Set when settling closed the period: the general menu closes too.
    bool FecharMenu = false;

    QComboBox *CBAberturaHistorico;
    QPushButton *bbImpr;
    QPushButton *bbAbrirGaveta;
    QPushButton *bbAcertar;
    QLineEdit *EditDtAbertura;
    QLineEdit *EditFiscal;
    QLineEdit *EditOperador;
    QLineEdit *EditDtFechamento;
    QLabel *lbAbertura;
    QLabel *lbSuprimento;
    QLabel *lbVenda;
    QLabel *lbSangria;
    QLabel *lbTotalAcerto;
    QTableWidget *DBGrid5;            // sales by payment type
    QTableWidget *DBGridCancelados;   // cancelled receipts and items
    QLabel *lbCancCupons;
    QLabel *lbCancItens;
    QLabel *lbCancTotal;
    QTableWidget *DBGridDescontos;    // receipts with a discount
    QLabel *lbTotalDesconto;

    // Asks before closing while PerguntarSeDesejaDesistir is set; No keeps the screen open.
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildPeriodo();
    QWidget *buildResumo();
    QWidget *buildCancelados();
    QWidget *buildDescontos();
    void mostrar();
    bool tecla(int key);

    Fechamento logic_;
    bool mostrado_ = false;
};

} // namespace corvane::pos
