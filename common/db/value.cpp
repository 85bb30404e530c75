#include "common/db/value.h"

#include <cmath>
#include <stdexcept>

namespace corvane::db {

QString Value::toString() const
{
    switch (kind()) {
    case Kind::Empty: return {};
    case Kind::Text: return std::get<QString>(data_);
    case Kind::Int: return QString::number(std::get<qint64>(data_));
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as "0.3".
    case Kind::Float: return QString::number(std::get<double>(data_), 'g', 15);
    case Kind::Numeric: return std::get<Numeric>(data_).text;
    case Kind::Bool: return std::get<bool>(data_) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Date: return std::get<QDate>(data_).toString(Qt::ISODate);
    case Kind::Time: return std::get<QTime>(data_).toString(Qt::ISODateWithMs);
    case Kind::DateTime: return std::get<QDateTime>(data_).toString(Qt::ISODateWithMs);
    case Kind::Array: return {};
    }
    return {};
}

qint64 Value::toInt() const
{
    switch (kind()) {
    case Kind::Int: return std::get<qint64>(data_);
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Kind::Float: return static_cast<qint64>(std::llround(std::get<double>(data_)));
    case Kind::Bool: return std::get<bool>(data_) ? 1 : 0;
    case Kind::Numeric: {
        const auto c = Currency::parse(std::get<Numeric>(data_).text);
        return c ? static_cast<qint64>(std::llround(c->toDouble())) : 0;
    }
    case Kind::Text: {
        bool ok = false;
        // Text is tried as an integer first, then as a rounded double, so " 12.6 " gives 13 and
        // non-numeric text gives 0.
        const qint64 v = std::get<QString>(data_).trimmed().toLongLong(&ok);
        if (ok)
            return v;
        const double d = std::get<QString>(data_).trimmed().toDouble(&ok);
        return ok ? static_cast<qint64>(std::llround(d)) : 0;
    }
    default: return 0;
    }
}

double Value::toDouble() const
{
    switch (kind()) {
    case Kind::Int: return static_cast<double>(std::get<qint64>(data_));
    case Kind::Float: return std::get<double>(data_);
    case Kind::Bool: return std::get<bool>(data_) ? 1.0 : 0.0;
    case Kind::Numeric: return std::get<Numeric>(data_).text.toDouble();
    case Kind::Text: return std::get<QString>(data_).trimmed().toDouble();
    default: return 0.0;
    }
}

Currency Value::toCurrency() const
{
    switch (kind()) {
    // Whole integer units are scaled by kScale before becoming a Currency.
    case Kind::Int: return Currency::fromUnits(std::get<qint64>(data_) * Currency::kScale);
    case Kind::Float: return Currency::fromDouble(std::get<double>(data_));
    case Kind::Numeric: return Currency::parse(std::get<Numeric>(data_).text).value_or(Currency{});
    // Unlike toInt, the text is parsed untrimmed, and a parse failure gives a default Currency.
    case Kind::Text: return Currency::parse(std::get<QString>(data_)).value_or(Currency{});
    default: return Currency{};
    }
}

bool Value::toBool() const
{
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(data_);
    case Kind::Int: return std::get<qint64>(data_) != 0;
    case Kind::Float: return std::get<double>(data_) != 0.0;
    case Kind::Numeric: return toCurrency().units() != 0;
    case Kind::Text: {
        const QString t = std::get<QString>(data_).trimmed().toLower();
        // Only "true", "t" and "1" count, in any case and after trimming, so "2" and "yes" read as
        // false.
        return t == u"true" || t == u"t" || t == u"1";
    }
    default: return false;
    }
}

QDate Value::toDate() const
{
    switch (kind()) {
    case Kind::Date: return std::get<QDate>(data_);
    case Kind::DateTime: return std::get<QDateTime>(data_).date();
    // Only the first 10 characters are parsed, so text that carries a time part after the date
    // still yields the date.
    case Kind::Text: return QDate::fromString(std::get<QString>(data_).left(10), Qt::ISODate);
    default: return {};
    }
}

QTime Value::toTime() const
{
    switch (kind()) {
    case Kind::Time: return std::get<QTime>(data_);
    case Kind::DateTime: return std::get<QDateTime>(data_).time();
    // Text is not parsed here and gives an invalid QTime.
    default: return {};
    }
}

QDateTime Value::toDateTime() const
{
    switch (kind()) {
    case Kind::DateTime: return std::get<QDateTime>(data_);
    case Kind::Date: return QDateTime(std::get<QDate>(data_), QTime(0, 0));
    case Kind::Text: return QDateTime::fromString(std::get<QString>(data_), Qt::ISODateWithMs);
    default: return {};
    }
}

std::size_t Value::size() const
{
    return isArray() ? std::get<std::vector<Value>>(data_).size() : 0;
}

const Value &Value::operator[](std::size_t i) const
{
    if (!isArray() || i >= size())
        throw std::out_of_range("Value: índice fora da matriz");
    return std::get<std::vector<Value>>(data_)[i];
}

QString Value::toSqlText() const
{
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(data_) ? QStringLiteral("true") : QStringLiteral("false");
    // Seventeen significant digits let the exact double come back: 0.1 + 0.2 is sent as
    // "0.30000000000000004".
    case Kind::Float: return QString::number(std::get<double>(data_), 'g', 17);
    case Kind::Time: return std::get<QTime>(data_).toString(QStringLiteral("HH:mm:ss.zzz"));
    case Kind::DateTime:
        return std::get<QDateTime>(data_).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Empty gives "", which the caller binds as NULL.
    default: return toString();
    }
}

} // namespace corvane::db
