#pragma once
// The logic of the two discount dialogs (one line, the receipt total). The dialogs show and edit the texts
// kept here; the caller reads the public result after the dialog closes.

#include "common/util/currency.h"

#include <QString>

namespace corvane::pos {

class Till;

// TFormDescItem: a discount on one sale line, by value (F5) or percentage (F6).
class DescItem {
public:
    DescItem(Till &till, int cupcod);

    // Field texts, as the dialog shows them.
    QString EditItem, EditProduto, EditQtde, EditVlUnit, EditVlTotal, EditDesconto;
    // Where the dialog should put the focus after an action: the item or the discount field.
    enum class Foco { Item, Desconto };
    Foco foco = Foco::Item;

    void FormShow();                 // clears Selecionou
    void EditItemEnter();            // the item field got the focus
    void EditItemExit();             // leaving the item field looks the line up
    // F5 ('V') or F6 ('P'); true when confirmed and the dialog closes.
    bool Aplicar(QChar tipo);
    // Esc: true when the cashier confirms giving up.
    bool Desistir();
    // The line number typed in EditItem; 0 when it is none.
    int item() const;

    bool Selecionou = false;
    QString TipoDesconto;
    double Desconto = 0, Diferenca = 0, VlTotal = 0, VlVen = 0;
    int Fiscal = 0;

private:
    Till &till_;
    int cupcod_;
    QString EditItemAnt;
};

// TFormDescTotal: a discount on the receipt total, from the payment screen.
class DescTotal {
public:
    DescTotal(Till &till, Currency cuptotal);

    QString EditDesconto;

    void FormShow();                 // clears Selecionou
    bool Aplicar(QChar tipo);        // F5 ('V') or F6 ('P'); true when confirmed
    bool Desistir();                 // Esc

    bool Selecionou = false;
    QString TipoDesconto;
    double Desconto = 0, Diferenca = 0, Total = 0;
    int Fiscal = 0;

private:
    Till &till_;
    Currency cuptotal_;
};

} // namespace corvane::pos
