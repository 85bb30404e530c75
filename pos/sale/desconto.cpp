#include "pos/sale/desconto.h"

#include "pos/sale/principal.h"

namespace corvane::pos {

DescItem::DescItem(Principal &principal, int cupcod) : principal_(principal), cupcod_(cupcod) {}
void DescItem::FormShow() { Selecionou = false; }
void DescItem::EditItemEnter() { EditItemAnt = EditItem; }
void DescItem::EditItemExit() {}
bool DescItem::Aplicar(QChar) { return false; }
bool DescItem::Desistir() { return true; }

DescTotal::DescTotal(Principal &principal, Currency cuptotal) : principal_(principal), cuptotal_(cuptotal) {}
void DescTotal::FormShow() { Selecionou = false; }
bool DescTotal::Aplicar(QChar) { return false; }
bool DescTotal::Desistir() { return true; }

bool Principal::ValidaDescQtde() { return true; }
void Principal::MeuDescontoItem() {}

} // namespace corvane::pos
