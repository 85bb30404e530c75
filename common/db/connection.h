#pragma once
// One PostgreSQL connection over libpq, with RAII owners of the connection and its results.
// Statements keep the system's positional parameters :0, :1, ...; they are rewritten to $1, $2,
// ... and the values are always bound, never pasted into the SQL text.

#include "common/db/value.h"

#include <QString>
#include <QHash>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

namespace corvane::db {

// A database error carrying the server's text and its SQLSTATE. Connection errors are worded in
// Portuguese, libpq's text below, and carry class 08: "08006" when a statement found the
// connection gone, "08007" when it went during COMMIT (whether the work was saved is unknown),
// "08001" when it cannot be made, "08003" when there is none.
class DbError : public std::runtime_error {
public:
    // What a caller may need to tell apart.
    enum class Kind {
        Other,
        ConnectionLost,     // class 08 but 08007: nothing of the statement happened
        CommitUnknown,      // 08007: the connection went during COMMIT, the outcome is unknown
        UniqueViolation,    // 23505
        Conflict,           // 40001 serialization failure, 40P01 deadlock: try the work again
    };

    DbError(const QString &message, QString sqlState = {})
        : std::runtime_error(message.toStdString()), message_(message), sqlState_(std::move(sqlState)) {}
    const QString &message() const { return message_; }
    const QString &sqlState() const { return sqlState_; }
    bool connectionLost() const { return sqlState_.startsWith(u"08"); }
    Kind kind() const
    {
        if (sqlState_ == u"08007")
            return Kind::CommitUnknown;
        if (connectionLost())
            return Kind::ConnectionLost;
        if (sqlState_ == u"23505")
            return Kind::UniqueViolation;
        if (sqlState_ == u"40001" || sqlState_ == u"40P01")
            return Kind::Conflict;
        return Kind::Other;
    }

private:
    QString message_;
    QString sqlState_;
};

// The parameter argument of the SQL helpers: one value, or an array of values bound in order
// of appearance of the statement's parameters. A single value binds only when the statement
// has a parameter, so an empty text stands for "no parameters".
class Parametro {
public:
    Parametro() = default;
    Parametro(const Value &single) : values_{single}, single_(true) {}
    Parametro(const char *single) : Parametro(Value(single)) {}
    Parametro(const QString &single) : Parametro(Value(single)) {}
    Parametro(int single) : Parametro(Value(single)) {}
    Parametro(qint64 single) : Parametro(Value(single)) {}
    Parametro(double single) : Parametro(Value(single)) {}
    Parametro(Currency single) : Parametro(Value(single)) {}
    Parametro(std::initializer_list<Value> array) : values_(array) {}
    Parametro(std::vector<Value> array) : values_(std::move(array)) {}

    const std::vector<Value> &values() const { return values_; }
    bool isSingle() const { return single_; }

private:
    std::vector<Value> values_;
    bool single_ = false;
};

// Result of the translation of :n parameters.
struct TranslatedSql {
    QString sql;          // with $1, $2, ...
    QStringList names;    // distinct parameter names in order of first appearance
};
TranslatedSql translateParameters(const QString &sql);

class Result {
public:
    Result() = default;
    explicit Result(pg_result *res);
    Result(Result &&) noexcept = default;
    Result &operator=(Result &&) noexcept = default;

    int rows() const;
    int columns() const;
    QString columnName(int col) const;
    int columnIndex(const QString &name) const;   // -1 when absent
    unsigned columnType(int col) const;          // type OID
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    // The value converted by column type; NULL gives an empty value.
    Value value(int row, int col) const;
    // Rows changed by an INSERT/UPDATE/DELETE.
    int affectedRows() const;

private:
    struct Deleter { void operator()(pg_result *r) const; };
    std::unique_ptr<pg_result, Deleter> res_;
};

// A result read by column name; each name is looked up once, then rows are read by index.
class Rows {
public:
    explicit Rows(const Result &result) : result_(result) {}
    int size() const { return result_.rows(); }
    // The value of the named column at row; a column the result lacks raises DbError.
    Value operator()(int row, const char *column) const;

private:
    const Result &result_;
    mutable std::vector<std::pair<QByteArray, int>> columns_;   // names as asked, and their index
};

// Keyword/value settings of a connection; empty values are left to libpq's defaults
// (the PG* environment variables).
struct ConnectionSettings {
    QString server, port, user_name, password, database;
    // Limits for a connection that must not hold the cashier, in milliseconds; 0 leaves the
    // defaults (ten seconds to connect, no statement limit).
    int connectTimeoutMs = 0;     // the whole attempt, the server name's lookup included
    int statementTimeoutMs = 0;   // each statement, on the server
    int networkTimeoutMs = 0;     // data the server does not acknowledge, a server gone silent
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void open(const ConnectionSettings &settings);
    void close();
    // True while the session is up, as far as libpq knows: a connection ended by the server is
    // noticed by the next statement, which fails with a lost-connection error. The statement
    // after that connects again with the same settings.
    bool isOpen() const;
    QString databaseName() const;

    // Runs one statement with its parameters bound, or, when it has none, the whole text
    // through the simple-query protocol (several statements separated by ";").
    Result exec(const QString &sql, const Parametro &params = {});

    // Quoted forms for the few statements that cannot take parameters (DDL, role passwords).
    QString quoteIdentifier(const QString &name) const;
    QString quoteLiteral(const QString &text) const;

    // COPY ... FROM STDIN with the given data in the text format.
    void copyIn(const QString &copySql, const QByteArray &data);

    // BEGIN is not sent on its own: it goes with the transaction's first statement.
    void begin();
    // Sends what is deferred and the COMMIT in one round trip.
    void commit();
    // Nothing to do when the connection is gone: the server ended its transaction with it.
    // Deferred statements are dropped unsent.
    void rollback();
    bool inTransaction() const;

    // A statement whose result can wait: it is sent with the next statement whose result is
    // needed, or with the COMMIT, in one round trip (a pipeline); statements run in the order
    // given. done gets its result, or null when it failed or never ran; the call that sent it
    // raises the first error (an exception from done included). owner names whoever done
    // reaches, for forget().
    using Deferred = std::function<void(const Result *)>;
    void defer(const QString &sql, const Parametro &params, Deferred done, const void *owner);
    // Sends what is deferred, if anything.
    void flush();
    // done of owner's deferred statements is not called (owner is going away).
    void forget(const void *owner);

    pg_conn *handle() const { return conn_; }
    // Network round trips this connection has waited for (statements, pipelines, prepares).
    qint64 roundTrips() const { return roundTrips_; }

    // The local database connection of the running program, used by the SQL helpers.
    static Connection &local();
    static void setLocal(Connection *conn);

private:
    // Connects again after a lost connection, or says the database cannot be reached.
    void ensureConnected();
    // The error of a failed statement (res may be null), worded as a lost connection when the
    // connection went with it.
    DbError failure(const pg_result *res, const char *lostState = "08006") const;
    DbError failure(const QString &text, const QString &state, const char *lostState = "08006") const;
    struct Statement {
        QByteArray command;          // text, when not prepared (no parameters)
        QByteArray prepared;         // name of the prepared statement
        // Prepared in the pipeline that sends it, just before it, instead of a round trip of
        // its own: the text and parameter types, and the key it is remembered under.
        QByteArray prepareCommand, prepareKey;
        std::vector<unsigned> prepareTypes;
        std::vector<QByteArray> texts;
        std::vector<bool> nulls;
        Deferred done;
        const void *owner = nullptr;
    };
    // inPipeline: the statement goes in a pipeline, which prepares it when it is new.
    Statement statement(const QString &sql, const Parametro &params, bool inPipeline = false);
    QByteArray prepare(const QByteArray &command, const std::vector<unsigned> &types, Statement *inPipeline = nullptr);
    Result run(const QString &sql, const Parametro &params);
    Result runSimple(const QString &sql, const char *lostState = "08006");
    // Sends the deferred statements and then last, if given, in one pipeline; returns last's
    // result.
    Result pipeline(Statement *last, const char *lostState);
    void dropDeferred();
    // Connects within settings.connectTimeoutMs, polling the socket instead of blocking.
    void openWithin(const std::vector<const char *> &keys, const std::vector<const char *> &values, int timeoutMs);
    pg_conn *conn_ = nullptr;
    qint64 roundTrips_ = 0;
    qint64 preparedCount_ = 0;
    std::vector<Statement> deferred_;
    bool beginDeferred_ = false;   // deferred_ starts with the transaction's BEGIN
    // Statements with parameters are prepared once per connection and reused: the till runs
    // the same few statements for every line it sells.
    QHash<QByteArray, QByteArray> prepared_;
    QHash<QString, TranslatedSql> translated_;
};

} // namespace corvane::db
