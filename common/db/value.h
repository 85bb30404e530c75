#pragma once
// A database value as the SQL helpers hand it out: empty (NULL / unassigned), text, integer,
// floating point, exact decimal, Boolean, date, time, date-time, or an array of values (one per
// column of a row).

#include "common/util/currency.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <variant>
#include <vector>

namespace corvane::db {

class Value {
public:
    enum class Kind { Empty, Text, Int, Float, Numeric, Bool, Date, Time, DateTime, Array };

    Value() = default;
    Value(const QString &v) : data_(v) {}
    Value(const char *v) : data_(QString::fromUtf8(v)) {}
    Value(int v) : data_(static_cast<qint64>(v)) {}
    Value(qint64 v) : data_(v) {}
    Value(double v) : data_(v) {}
    Value(Currency v) : data_(Numeric{v.toSqlText()}) {}
    Value(bool v) : data_(v) {}
    Value(const QDate &v) : data_(v) {}
    Value(const QTime &v) : data_(v) {}
    Value(const QDateTime &v) : data_(v) {}
    Value(std::vector<Value> v) : data_(std::move(v)) {}

    // Exact decimal from its text form ("12.3400"), as numeric columns arrive.
    static Value numeric(const QString &decimalText) { Value v; v.data_ = Numeric{decimalText}; return v; }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isArray() const { return kind() == Kind::Array; }

    // Conversions in the manner of a variant: an empty value reads as 0, "" or false;
    // text converts when it holds a number; the wrong kind otherwise gives 0/"".
    QString toString() const;
    qint64 toInt() const;
    double toDouble() const;
    Currency toCurrency() const;
    bool toBool() const;
    QDate toDate() const;
    QTime toTime() const;
    QDateTime toDateTime() const;

    // Elements of an array value (one per column).
    std::size_t size() const;
    const Value &operator[](std::size_t i) const;

    // Text a statement parameter is sent as; the caller binds Empty as NULL.
    QString toSqlText() const;

    bool operator==(const Value &other) const = default;

private:
    struct Numeric {
        QString text;
        bool operator==(const Numeric &) const = default;
    };
    std::variant<std::monostate, QString, qint64, double, Numeric, bool, QDate, QTime, QDateTime,
                 std::vector<Value>>
        data_;
};

} // namespace corvane::db
