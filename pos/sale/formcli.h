#pragma once
// The customer search (TFormCli) and the window it shares with the product search: a title, the
// grid and a bottom bar with the searched column, the search text and the F3 hint. The cashier
// types to search the grid's current column; the arrows and Tab move between columns.
//
// Keys, seen by the window before the grid: a character is appended to the search (a leading
// space is ignored), Backspace drops the last one, F3 clears the text, Enter chooses, Esc gives
// up.

#include "pos/sale/busca.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableView;

namespace corvane::pos {

class TFormBusca : public QDialog {
    Q_OBJECT
public:
    QLabel *PanelTitulo;
    QTableView *DBGrid1;
    QLabel *PanelCampoBusca;
    QLineEdit *EditBusca;

    // Esc and closing the window: nothing chosen.
    void reject() override;

protected:
    explicit TFormBusca(QWidget *parent);
    // The derived window's search, set once in its constructor, with the width of each column
    // (0: the column shares the room left).
    void setBusca(Busca *busca, const QList<int> &larguras);

    // Showing the window (once): the search's own show, then the grid focused.
    virtual void formShow() = 0;
    // Enter: true closes the window.
    virtual bool confirmar() = 0;
    virtual void desistir() = 0;
    // The row the grid is on (0 when it is on none).
    int linhaAtual() const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool tecla(const QKeyEvent *event);
    // EditBusca and PanelCampoBusca from the search; the grid on the first row of the searched
    // column after a new list.
    void mostrarBusca();
    void listaNova();

    Busca *busca_ = nullptr;
    bool mostrado_ = false;
};

// Shown by the sale screen (F2) through the prompter, with the customers listed:
//
//   TFormCli form(db::Connection::local(), parent);
//   form.logic().abrir();
//   form.exec();
//   if (form.logic().ClienteSelecionado) use(form.cliente());
class TFormCli : public TFormBusca {
    Q_OBJECT
public:
    explicit TFormCli(db::Connection &conn, QWidget *parent = nullptr);

    BuscaCliente &logic() { return *FDQueryCli_; }
    // The customer of the grid's current row.
    Customer cliente() const;

protected:
    void formShow() override;
    bool confirmar() override;
    void desistir() override;

private:
    BuscaCliente *FDQueryCli_;
};

} // namespace corvane::pos
