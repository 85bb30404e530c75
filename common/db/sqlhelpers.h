#pragma once
// One-shot SQL helpers on the local connection (or a given one), and a small read-only query
// object opened through sql_OpenQuery.

#include "common/db/connection.h"

#include <functional>

namespace corvane::db {

// Executes a statement, or several separated by ";" when there are no parameters.
void ExecutaQuery(Connection &conn, const QString &textoSql, const Parametro &parametro = {});
void ExecutaQuery(const QString &textoSql, const Parametro &parametro = {});

// First row of a query: the value of its only column, or an array with one value per column.
// NULL (and no row at all) becomes the default of the column's type (see nullDefault).
// Errors arrive worded as by sql_OpenQuery.
Value EncontraValor(Connection &conn, const QString &textoSql, const Parametro &parametro = {});
Value EncontraValor(const QString &textoSql, const Parametro &parametro = {});

// True when the query returns at least one row.
bool Encontrou(Connection &conn, const QString &textoSql, const Parametro &parametro = {});
bool Encontrou(const QString &textoSql, const Parametro &parametro = {});

// The value a NULL of a column of this type reads as: "" for variable-length character types,
// 0 for integers, floating point and money, false for Boolean, 1500-01-01 for date, 00:00:00
// for time; empty for every other type (numeric, bpchar, text, timestamp, ...).
Value nullDefault(unsigned typeOid);

// A query read row by row: the dataset the screens open and walk.
class Query {
public:
    explicit Query(Connection &conn) : conn_(&conn) {}
    Query();   // on the local connection

    void setSql(const QString &sql) { close(); sql_ = sql; }
    const QString &sql() const { return sql_; }
    void setParams(const Parametro &params) { close(); params_ = params; }

    void open();
    void close() { result_ = Result(); active_ = false; row_ = 0; }
    bool active() const { return active_; }

    int recordCount() const { return active_ ? result_.rows() : 0; }
    bool eof() const { return !active_ || row_ >= result_.rows(); }
    bool isEmpty() const { return recordCount() == 0; }
    void first() { row_ = 0; }
    void next() { ++row_; }
    int recNo() const { return row_; }

    int fieldCount() const { return result_.columns(); }
    QString fieldName(int i) const { return result_.columnName(i); }
    bool hasField(const QString &name) const { return result_.columnIndex(name) >= 0; }
    // Value of a column in the current row; NULL (or no current row) is empty.
    Value field(const QString &name) const;
    Value field(int index) const;
    const Result &result() const { return result_; }

private:
    Connection *conn_;
    QString sql_;
    Parametro params_;
    Result result_;
    bool active_ = false;
    int row_ = 0;
};

// Opens a query with the busy cursor; a failure raises "Erro na abertura da tabela" with the
// database's text and the statement.
bool sql_OpenQuery(Query &query);

// The program installs a handler that shows (true) and restores (false) the busy cursor.
void setBusyCursorHandler(std::function<void(bool)> handler);

} // namespace corvane::db
