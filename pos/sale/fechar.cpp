#include "pos/sale/principal.h"

namespace corvane::pos {

void Principal::MeuInformarPagamento() {}
void Principal::MeuFecharCupom() {}
void Principal::MeuAbrirGaveta() {}
void Principal::RetomarVenda() {}
void Principal::RetomarPagamento() {}

} // namespace corvane::pos
