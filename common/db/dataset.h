#pragma once
// An editable set of rows of one table, the way the screens hold the receipt in hand, its lines,
// the POS state or the till settings: opened from a query, walked row by row, changed through
// append/edit and post. A post outside a transaction is saved at once in its own short
// transaction. Inside the caller's transaction it is sent with the transaction's next statement
// or its COMMIT; reading the dataset sends it first. A post the database refuses is rolled back,
// the row goes back to what the database holds, and the error is raised for the general error
// box.

#include "common/db/connection.h"

#include <QHash>
#include <functional>
#include <vector>

namespace corvane::db {

class Dataset {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    // table: the table rows are saved to; key columns come from the schema description
    // (a table without a primary key is updated by all its original values).
    Dataset(Connection &conn, QString table);
    ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;

    void setSql(const QString &sql);
    const QString &sql() const { return sql_; }
    void setParams(const Parametro &params) { params_ = params; }

    void open();
    void close();
    // The rows in hand are what sql with params reads now (say a row the database returned as
    // it saved it): later refreshes read with them, and nothing is read now.
    void rebind(const QString &sql, const Parametro &params);
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

    int recordCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    bool eof() const { return row_ >= recordCount(); }
    int recNo() const { return row_; }
    void first();
    void next();
    void last();
    // Moves to the first row whose column equals the value; false (and no move) when none does.
    bool locate(const QString &column, const Value &value);

    const QString &table() const { return table_; }
    // The columns of the rows read, in the query's order.
    const QStringList &columns() const { return columnNames_; }
    bool hasField(const QString &column) const { return columns_.contains(column.toLower()); }
    // Value of a column in the current row; empty when NULL or when there is no current row.
    Value field(const QString &column) const;
    void setField(const QString &column, const Value &value);
    // Value of a column in any row, without moving.
    Value fieldAt(int row, const QString &column) const;
    // For walking many rows: a column's position, looked up once (raises when absent), and the
    // value at a row and position (row in range).
    int position(const QString &column) const { return columnIndex(column); }
    const Value &valueAt(int row, int position) const
    {
        settle();
        return rows_[static_cast<std::size_t>(row)].values[static_cast<std::size_t>(position)];
    }

    void append();   // new row at the end, state Insert; onNewRecord fills the defaults
    void edit();     // state Edit on the current row
    void post();     // saves the row: one transaction, or part of the caller's
    void cancel();   // drops the unsaved change

    std::function<void(Dataset &)> onNewRecord;
    std::function<void(Dataset &)> afterScroll;

private:
    struct Row {
        std::vector<Value> values;
        std::vector<QString> rawOriginal;   // text the database sent, for WHERE of key-less tables
        std::vector<bool> nullOriginal;
        std::vector<bool> changed;
    };
    int columnIndex(const QString &column) const;
    std::vector<int> columnMap(const Result &res) const;
    void loadRow(Row &row, const Result &res, int r, const std::vector<int> &map);
    void scrolled();
    // A post sent but not answered yet: the row it saves, and what it held before.
    struct Save {
        int row;
        bool inserting;
        Row before;
    };
    // Sends the posts that wait for the caller's next statement.
    void settle() const;
    void saved(const Result *res);
    void undo(const Save &save);

    Connection *conn_;
    QString table_;
    QStringList key_;
    QString sql_;
    Parametro params_;
    QStringList columnNames_;
    QHash<QString, int> columns_;
    std::vector<Row> rows_;
    int row_ = 0;
    State state_ = State::Inactive;
    Row backup_;
    std::vector<Save> saves_;
};

// A transaction of several saves that stand or fall together: committed by commit(), rolled
// back when it goes out of scope without it.
class Transacao {
public:
    // Not nested: inside another transaction its commit would commit the outer work too.
    explicit Transacao(Connection &conn) : conn_(conn)
    {
        if (conn_.inTransaction())
            throw DbError(QStringLiteral("Transação já iniciada nesta conexão."));
        conn_.begin();
    }
    ~Transacao()
    {
        if (!done_) {
            try {
                conn_.rollback();
            } catch (...) {
            }
        }
    }
    Transacao(const Transacao &) = delete;
    Transacao &operator=(const Transacao &) = delete;
    void commit()
    {
        conn_.commit();
        done_ = true;
    }

private:
    Connection &conn_;
    bool done_ = false;
};

} // namespace corvane::db
