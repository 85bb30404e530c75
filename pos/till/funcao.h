#pragma once
// Process-wide values of the logged-in till and users.

#include <QString>

namespace corvane::pos {

inline int CodigoLojaLogada = 0;      // emp.empcod
inline int CodigoPDVLogado = 0;       // pdv.pdvcod
inline QString NumeroPDVLogado;       // pdv.pdvnum
inline int CodigoOpnfNF = 0;          // pdv.pdvopnfnf: operation of fiscal documents
inline int CodigoOpnfDoc = 0;         // pdv.pdvopnfdoc: operation of non-fiscal documents
inline QString RegTrib;               // emp.empregtrib
inline int CodigoOperadLogado = 0;    // usu.usucod of the operator; 0 or less: nobody
inline QString OperadLogado;          // usu.usuusuario of the operator
inline int CodigoFiscalLogado = 0;    // usu.usucod of the supervisor of the last authorisation

} // namespace corvane::pos
