/*
 * Implements the one-shot helpers and Query over Connection::exec. The overloads without a
 * connection forward to Connection::local(). EncontraValor opens a Query through sql_OpenQuery, so
 * it shows the busy cursor and uses that error wording, and it replaces NULL or a missing first
 * row with nullDefault of the column's type. g_busyCursor is a process-wide handler that is called
 * with true before each sql_OpenQuery open and with false after it, including on failure.
 */
#include "common/db/sqlhelpers.h"

namespace corvane::db {

namespace {

std::function<void(bool)> g_busyCursor;

// Type OIDs whose NULL reads as a definite value.
enum : unsigned {
    kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kMoney = 790, kVarchar = 1043, kDate = 1082,
    kTime = 1083,
};

// The column type is read from the result even when it has no rows, so an empty result over one
// integer column gives 0.
Value valueOrDefault(const Result &res, int row, int col)
{
    if (row < res.rows() && !res.isNull(row, col))
        return res.value(row, col);
    return nullDefault(res.columnType(col));
}

} // namespace

Value nullDefault(unsigned typeOid)
{
    switch (typeOid) {
    case kVarchar:
    case kName:
    case kChar:
    case kUnknown: return Value(QString());
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return Value(qint64{0});
    case kFloat4:
    case kFloat8:
    case kMoney: return Value(0.0);
    case kBool: return Value(false);
    case kDate: return Value(QDate(1500, 1, 1));
    case kTime: return Value(QTime(0, 0));
    default: return {};
    }
}

void ExecutaQuery(Connection &conn, const QString &textoSql, const Parametro &parametro)
{
    conn.exec(textoSql, parametro);
}

void ExecutaQuery(const QString &textoSql, const Parametro &parametro)
{
    ExecutaQuery(Connection::local(), textoSql, parametro);
}

Value EncontraValor(Connection &conn, const QString &textoSql, const Parametro &parametro)
{
    Query q(conn);
    q.setSql(textoSql);
    q.setParams(parametro);
    sql_OpenQuery(q);
    const Result &res = q.result();
    // With several columns the row becomes an array. With zero columns it becomes an array of size
    // 0.
    if (res.columns() == 1)
        return valueOrDefault(res, 0, 0);
    std::vector<Value> row;
    row.reserve(res.columns());
    for (int c = 0; c < res.columns(); ++c)
        row.push_back(valueOrDefault(res, 0, c));
    return Value(std::move(row));
}

Value EncontraValor(const QString &textoSql, const Parametro &parametro)
{
    return EncontraValor(Connection::local(), textoSql, parametro);
}

bool Encontrou(Connection &conn, const QString &textoSql, const Parametro &parametro)
{
    // Calls exec directly, not sql_OpenQuery, so no busy cursor is shown and errors are not
    // reworded.
    return conn.exec(textoSql, parametro).rows() > 0;
}

bool Encontrou(const QString &textoSql, const Parametro &parametro)
{
    return Encontrou(Connection::local(), textoSql, parametro);
}

Query::Query() : conn_(&Connection::local()) {}

void Query::open()
{
    result_ = conn_->exec(sql_, params_);
    active_ = true;
    row_ = 0;
}

Value Query::field(const QString &name) const
{
    const int col = result_.columnIndex(name);
    if (col < 0)
        throw DbError(QStringLiteral("Campo '%1' não encontrado").arg(name));
    return field(col);
}

Value Query::field(int index) const
{
    if (eof() || result_.isNull(row_, index))
        return {};
    return result_.value(row_, index);
}

bool sql_OpenQuery(Query &query)
{
    // An active query is not read again. setSql and setParams close it, so changing either makes
    // the next call re-read.
    if (query.active())
        return true;
    if (g_busyCursor)
        g_busyCursor(true);
    try {
        query.open();
    } catch (const DbError &e) {
        if (g_busyCursor)
            g_busyCursor(false);
        // The cursor is restored before the rethrow, and the new error keeps the original
        // sqlState. Failure is reported only by the exception, since the return value is always
        // true.
        throw DbError(QStringLiteral("Erro na abertura da tabela\n\n%1\n\n%2").arg(e.message(), query.sql()),
                      e.sqlState());
    }
    if (g_busyCursor)
        g_busyCursor(false);
    return true;
}

void setBusyCursorHandler(std::function<void(bool)> handler) { g_busyCursor = std::move(handler); }

} // namespace corvane::db
