#pragma once
// The back office's side of the sales export: the columns the export sends for each table, in
// order, and the back-office schema "pdv" that receives them (its tables typed as the local
// columns, keyed by the local keys) with the function f_processar_cupom the export calls.

#include <QString>
#include <QStringList>

namespace corvane::schema {

// The exported tables, in the order a receipt is sent: cupom, item, pag, parc.
const QStringList &exportTables();
// The columns sent for one of them, in select and insert order; empty for any other table.
const QStringList &exportColumns(const QString &table);
// The type of an exported column in the back office: its local type, except
// itemtribcstpiscofinscod, sent as a number.
QString backofficeType(const QString &table, const QString &column);

// The back office's DDL, idempotent: schema pdv, its four tables, the processing record and
// f_processar_cupom(receipt, shop, till).
QStringList backofficeStatements();

} // namespace corvane::schema
