/*
 * Wraps libpq for the till: it opens a session within time limits, turns ":n" placeholders into
 * "$n", caches both the translations and the server-side prepared statements, and reads each
 * result column into a Value by its type OID. Statements can wait in deferred_. begin() and
 * defer() queue them, and the next run, flush, copyIn or commit sends the whole queue in one libpq
 * pipeline with a single sync. Each queued callback then gets its result, or null if anything
 * failed. Errors become DbError; when the session has dropped, they carry a lost-connection
 * message and the state the caller chose ("08006", or "08007" while committing). ensureConnected
 * resets a dropped session before the next statement, but commit refuses to run on a session
 * remade after a loss.
 */
#include "common/db/connection.h"

#include <libpq-fe.h>

#include <QHash>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <thread>

namespace corvane::db {

namespace {

// Type OIDs of the built-in types the programs read and bind.
enum : Oid {
    // Used in two places: Result::value decodes result columns by these values, and statement()
    // sends them as parameter types to the prepare. A type of 0 elsewhere leaves the choice to the
    // server.
    kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
    kMoney = 790, kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184,
    kNumeric = 1700,
};

// Set by setLocal and returned by local(); nothing in this file creates or deletes the Connection
// it points to.
Connection *g_local = nullptr;

// Prefers the result's own message. When there is no result, or its message is empty, it falls
// back to the connection's last error, trimmed of libpq's trailing newline.
QString errorText(const PGresult *res, const PGconn *conn)
{
    QString text = QString::fromUtf8(res ? PQresultErrorMessage(res) : PQerrorMessage(conn));
    if (text.isEmpty() && conn)
        text = QString::fromUtf8(PQerrorMessage(conn));
    return text.trimmed();
}

// Empty when there is no result or the result has no SQLSTATE field, as after a failed send where
// only the connection holds the error.
QString sqlState(const PGresult *res)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QString::fromLatin1(state) : QString();
}

// Installed as the notice processor in open(), so server notices and warnings are dropped instead
// of reaching libpq's default printer.
void ignoreNotice(void *, const char *) {}

// What the cashier reads first when the database goes away; libpq's own text follows it.
QString withDetail(const QString &message, const QString &detail)
{
    // Message alone when there is no detail; otherwise the message, a newline, then the detail.
    return detail.isEmpty() ? message : message + u'\n' + detail;
}
// Used by failure() when the session drops during any statement other than a COMMIT; the message
// asks for the operation to be tried again.
const char *const kConexaoPerdida =
    "A conexão com o banco de dados foi perdida e a operação não foi concluída. Tente novamente.";
// Chosen when the loss comes with state "08007", which commit() passes, because the outcome of the
// COMMIT is unknown and must be checked.
const char *const kConexaoPerdidaGravando =
    "A conexão com o banco de dados foi perdida durante a gravação. Confira se a operação foi gravada.";
// Used when a connect or a reset fails, and as the first line of a lookup or poll timeout.
const char *const kSemConexao =
    "Sem conexão com o banco de dados. Verifique o servidor do banco de dados e tente novamente.";
// No connection at all: it was never made (the server was down at start-up, so the till never
// read its settings) and only a new start makes the program usable.
const char *const kNuncaConectou =
    "Sem conexão com o banco de dados. Verifique o servidor do banco de dados e abra o programa novamente.";

// "YYYY-MM-DD HH:MM:SS[.f…]", the shape of every timestamp the till writes, read by hand (the
// rows a sale reads back hold several); anything else goes to the general reader below.
std::optional<QDateTime> plainTimestamp(QStringView t)
{
    // Exactly 19 characters means no fraction, as in "2026-12-13 10:11:12". A zone suffix fails
    // the '.' check or the digit check below, so zoned text never passes here.
    if (t.size() < 19 || t[4] != u'-' || t[7] != u'-' || t[10] != u' ' || t[13] != u':' || t[16] != u':')
        return std::nullopt;
    bool ok = true;
    // Accumulates the decimal value and clears ok on any non-digit, but keeps going. The value is
    // then meaningless, and ok rejects it at the end.
    const auto digits = [&](qsizetype from, qsizetype n) {
        int v = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            const char16_t c = t[i].unicode();
            ok = ok && c >= u'0' && c <= u'9';
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    int ms = 0;
    if (t.size() > 19) {
        // Milliseconds: the first three digits of the fraction, the rest dropped.
        const qsizetype fraction = t.size() - 20;
        if (t[19] != u'.' || fraction < 1 || fraction > 6)
            return std::nullopt;
        // Called only to check that the fraction characters are digits; the value it returns is
        // not used.
        digits(20, fraction);
        // Pads or cuts to three digits: ".5" gives fraction 1 and ms 500, while ".123456" gives
        // 123.
        for (qsizetype i = 0; i < 3; ++i)
            ms = ms * 10 + (i < fraction ? t[20 + i].unicode() - u'0' : 0);
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // QDate and QTime reject out-of-range fields such as month 13 or hour 24, so a well-shaped but
    // impossible text also falls through to nullopt.
    if (!ok || !date.isValid() || !time.isValid())
        return std::nullopt;
    // Built without a zone, so the value is read as local time, the same as the general reader's
    // result for plain timestamps.
    return QDateTime(date, time);
}

QDateTime parseTimestamp(QString text, bool withZone)
{
    // Plain timestamps try the fast reader first. Otherwise the space at index 10 becomes 'T' so
    // that Qt's ISO reader accepts the text.
    if (!withZone)
        if (const auto plain = plainTimestamp(text))
            return *plain;
    // "2026-12-13 10:11:12.345678[+00[:00]]"
    text.replace(10, 1, u'T');
    QString zone;
    if (withZone) {
        // The zone starts at the last '+' or '-' beyond index 10; the date's own dashes at 4 and 7
        // never count. For "2026-12-13T10:11:12.5-03", z is 21, the zone becomes "-03:00" and the
        // text keeps "2026-12-13T10:11:12.5".
        const qsizetype z = std::max(text.lastIndexOf(u'+'), text.lastIndexOf(u'-'));
        if (z > 10) {
            zone = text.mid(z);
            text.truncate(z);
            if (zone.size() == 3)
                zone += QStringLiteral(":00");
        }
    }
    // ISODateWithMs reads milliseconds, so the fraction is cut to the dot plus three digits:
    // ".345678" becomes ".345".
    const qsizetype dot = text.indexOf(u'.');
    if (dot > 0 && text.size() > dot + 4)
        text.truncate(dot + 4);
    QDateTime dt = QDateTime::fromString(text + zone, Qt::ISODateWithMs);
    // Zoned values are converted to this machine's local time; plain ones are returned as read.
    return withZone ? dt.toLocalTime() : dt;
}

// A host name libpq would look up (blocking): not a socket folder, not a numeric address, not
// a list of hosts.
bool needsLookup(const QByteArray &host)
{
    // An empty host, a name starting with '/' or '@', or a comma list is left to libpq unchanged.
    if (host.isEmpty() || host.startsWith('/') || host.startsWith('@') || host.contains(','))
        return false;
    unsigned char buf[sizeof(in6_addr)];
    // Text that inet_pton accepts as an IPv4 or IPv6 address needs no lookup; the buffer is sized
    // for the larger of the two.
    return inet_pton(AF_INET, host.constData(), buf) != 1 && inet_pton(AF_INET6, host.constData(), buf) != 1;
}

// The numeric addresses of a host name, in the resolver's order, or none when it is not found
// by the deadline. The lookup runs apart; one that outlives the deadline finishes on its own and
// is forgotten.
QList<QByteArray> lookUp(const QByteArray &host, std::chrono::steady_clock::time_point deadline)
{
    // Shared through a shared_ptr by the caller and the lookup thread, so it lives until whichever
    // side finishes last. A caller that timed out returns while the thread still holds its own
    // reference.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        QList<QByteArray> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    // The host is captured by value, so the detached thread does not depend on the caller's array.
    std::thread([lookup, host] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        QList<QByteArray> addresses;
        if (getaddrinfo(host.constData(), nullptr, &hints, &found) == 0) {
            for (const addrinfo *a = found; a; a = a->ai_next) {
                char text[INET6_ADDRSTRLEN] = {};
                // Each address is turned back into numeric text; an address already in the list is
                // skipped, keeping the resolver's order.
                if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
                    !addresses.contains(QByteArray(text)))
                    addresses << QByteArray(text);
            }
            freeaddrinfo(found);
        }
        // Published under the lock and notified even when getaddrinfo fails, so a waiter wakes
        // with finished set and an empty list.
        const std::lock_guard lock(lookup->mutex);
        lookup->addresses = addresses;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate guards against spurious wake-ups; the wait returns at the deadline if the
    // thread has not finished.
    lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; });
    // A timeout and a failed lookup both give an empty list, which open() reports as a server not
    // found in time.
    return lookup->finished ? lookup->addresses : QList<QByteArray>();
}

} // namespace

// Copies quoted strings, identifiers, comments and dollar-quoted bodies unchanged, and replaces
// each ":digits" outside them with "$k". k is the position of that placeholder's first appearance
// in names, plus one. For "a = :5 or b = :7 or c = :5", the result is "a = $1 or b = $2 or c = $1"
// with names ["5", "7"].
TranslatedSql translateParameters(const QString &sql)
{
    TranslatedSql out;
    out.sql.reserve(sql.size() + 8);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Appends sql[i, end) to the output and moves i to end; every branch below advances through it
    // or sets i itself.
    auto copyUntil = [&](qsizetype end) {
        out.sql += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text or identifier; a doubled quote stays inside. E'..' strings also
            // allow a backslash escape.
            const bool backslash = c == u'\'' && i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e');
            qsizetype j = i + 1;
            while (j < n) {
                if (backslash && sql[j] == u'\\') { j += 2; continue; }
                if (sql[j] == c) {
                    // A doubled quote ('' or "") is part of the text and does not close it.
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            // An unterminated quote copies the rest of the text.
            copyUntil(std::min(j + 1, n));
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // A line comment is copied up to the newline; the newline itself is then copied by the
            // general branch.
            const qsizetype eol = sql.indexOf(u'\n', i);
            copyUntil(eol < 0 ? n : eol);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int depth = 0;
            qsizetype j = i;
            while (j < n) {
                if (sql[j] == u'/' && j + 1 < n && sql[j + 1] == u'*') { ++depth; j += 2; }
                else if (sql[j] == u'*' && j + 1 < n && sql[j + 1] == u'/') { j += 2; if (--depth == 0) break; }
                else ++j;
            }
            // An unterminated comment stops j at n and copies the rest.
            copyUntil(std::min(j, n));
        } else if (c == u'$' && (i == 0 || !(sql[i - 1].isLetterOrNumber() || sql[i - 1] == u'_'))) {
            // Dollar quoting: $$...$$ or $tag$...$tag$.
            qsizetype j = i + 1;
            // A '$' right after a letter, digit or '_' belongs to an identifier and is not
            // considered here. Tag characters are letters and '_', with digits allowed only after
            // the first, so "$1" never starts a tag.
            while (j < n && (sql[j].isLetter() || sql[j] == u'_' || (j > i + 1 && sql[j].isDigit())))
                ++j;
            if (j < n && sql[j] == u'$') {
                const QString tag = sql.mid(i, j - i + 1);
                // The body runs to the next copy of the same tag, such as "$$" or "$fn$"; an
                // unterminated body copies the rest of the text.
                const qsizetype end = sql.indexOf(tag, j + 1);
                copyUntil(end < 0 ? n : end + tag.size());
            } else {
                // A '$' that does not form a tag is copied alone, and scanning resumes after it.
                copyUntil(i + 1);
            }
        } else if (c == u':') {
            if (i + 1 < n && sql[i + 1] == u':') {
                // Both colons of a cast are copied together, so the second is never read as a
                // placeholder start.
                copyUntil(i + 2);   // cast
            } else if (i + 1 < n && sql[i + 1].isDigit()) {
                qsizetype j = i + 1;
                while (j < n && sql[j].isDigit())
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1);
                // A placeholder number seen before reuses its index, so repeated uses bind the
                // same parameter.
                qsizetype index = out.names.indexOf(name);
                if (index < 0) {
                    out.names.append(name);
                    index = out.names.size() - 1;
                }
                out.sql += u'$' + QString::number(index + 1);
                i = j;
            } else {
                // A colon not followed by a digit is copied unchanged.
                copyUntil(i + 1);
            }
        } else {
            // Copies a run of ordinary characters up to the next one that can start a special
            // form. A lone '-' or '/' that starts no comment is then copied by this branch again.
            qsizetype j = i + 1;
            while (j < n) {
                const QChar d = sql[j];
                if (d == u'\'' || d == u'"' || d == u'-' || d == u'/' || d == u'$' || d == u':')
                    break;
                ++j;
            }
            copyUntil(j);
        }
    }
    return out;
}

// ---- Result ----

void Result::Deleter::operator()(pg_result *r) const { PQclear(r); }

// The Result takes over res; res_'s Deleter calls PQclear. A null pointer gives an empty Result.
Result::Result(pg_result *res) : res_(res) {}

// An empty Result reports zero rows and columns. columnName, columnType, isNull and text below
// expect a non-null result and indices in range.
int Result::rows() const { return res_ ? PQntuples(res_.get()) : 0; }
int Result::columns() const { return res_ ? PQnfields(res_.get()) : 0; }
QString Result::columnName(int col) const { return QString::fromUtf8(PQfname(res_.get(), col)); }

// Returns the first column whose name matches ignoring case, or -1 when none matches or there is
// no result.
int Result::columnIndex(const QString &name) const
{
    if (!res_)
        return -1;
    for (int c = 0; c < columns(); ++c)
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// Looks the name up in a small cache of names and indices first; on a miss it asks the result and
// caches the index. An unknown name throws DbError.
Value Rows::operator()(int row, const char *column) const
{
    for (const auto &[nome, indice] : columns_)
        if (nome == column)
            return result_.value(row, indice);
    const int indice = result_.columnIndex(QLatin1String(column));
    if (indice < 0)
        throw DbError(QStringLiteral("Campo '%1' não encontrado.").arg(QLatin1String(column)));
    columns_.emplace_back(column, indice);
    return result_.value(row, indice);
}

unsigned Result::columnType(int col) const { return PQftype(res_.get(), col); }
bool Result::isNull(int row, int col) const { return PQgetisnull(res_.get(), row, col) != 0; }

QString Result::text(int row, int col) const
{
    // The length is passed explicitly, so the text is not cut at an embedded zero byte.
    return QString::fromUtf8(PQgetvalue(res_.get(), row, col), PQgetlength(res_.get(), row, col));
}

int Result::affectedRows() const
{
    // PQcmdTuples gives the count as text, empty for commands that report none, which toInt turns
    // into 0.
    return res_ ? QString::fromLatin1(PQcmdTuples(res_.get())).toInt() : 0;
}

Value Result::value(int row, int col) const
{
    // SQL NULL becomes an empty Value whatever the column type.
    if (isNull(row, col))
        return {};
    const QString t = text(row, col);
    switch (columnType(col)) {
    // The server writes booleans as "t" or "f".
    case kBool: return Value(t == u"t");
    case kInt2:
    case kInt4:
    case kInt8:
    // All integer widths and oid widen to a 64-bit Value.
    case kOid: return Value(t.toLongLong());
    case kFloat4:
    case kFloat8: return Value(t.toDouble());
    case kNumeric: return Value::numeric(t);
    case kMoney: {
        // Keeps only digits, '.' and '-': "-$1,234.56" becomes "-1234.56", then the double
        // -1234.56.
        QString digits;
        for (QChar ch : t)
            if (ch.isDigit() || ch == u'.' || ch == u'-')
                digits += ch;
        return Value(digits.toDouble());
    }
    case kDate: return Value(QDate::fromString(t, Qt::ISODate));
    // The first 12 characters are "HH:MM:SS.mmm", so "10:11:12.345678" is read as "10:11:12.345".
    case kTime: return Value(QTime::fromString(t.left(12), Qt::ISODateWithMs));
    case kTimestamp: return Value(parseTimestamp(t, false));
    case kTimestampTz: return Value(parseTimestamp(t, true));
    // Any other type, text included, is returned as its text.
    default: return Value(t);
    }
}

// ---- Connection ----

Connection::~Connection() { close(); }

void Connection::open(const ConnectionSettings &s)
{
    // Opening again drops the old session first, with its queued statements and prepared names.
    close();
    const QByteArray host = s.server.toUtf8(), port = s.port.toUtf8(), user = s.user_name.toUtf8(),
                     password = s.password.toUtf8(), dbname = s.database.toUtf8();
    // ISO, YMD date output gives the shapes that plainTimestamp and parseTimestamp read.
    QByteArray options = "-c datestyle=ISO,YMD";
    if (s.statementTimeoutMs > 0)
        options += " -c statement_timeout=" + QByteArray::number(s.statementTimeoutMs);
    // The server too gives up on a client gone silent, so that a transaction the client left
    // half sent does not keep its rows locked for hours.
    if (s.networkTimeoutMs > 0) {
        // Whole seconds, at least one: 2500 ms gives 2 and 500 ms gives 1. The same limits are set
        // again below as libpq keywords for the client's side of the socket.
        const QByteArray seconds = QByteArray::number(std::max(1, s.networkTimeoutMs / 1000));
        options += " -c tcp_user_timeout=" + QByteArray::number(s.networkTimeoutMs) + " -c tcp_keepalives_idle=" + seconds +
                   " -c tcp_keepalives_interval=1 -c tcp_keepalives_count=" + seconds;
    }
    // A server that does not answer is given up on after a while instead of freezing the till
    // (connecting again after a lost connection runs on the user-interface thread). libpq counts
    // whole seconds, two at least.
    const QByteArray connectTimeout =
        s.connectTimeoutMs > 0 ? QByteArray::number(std::max(2, (s.connectTimeoutMs + 999) / 1000)) : QByteArray("10");
    // keys and values are parallel arrays. Each value points into a local QByteArray, which must
    // stay alive until the connect ends, as it does to the end of open(). The connect timeout
    // rounds up with a floor of two: 2500 ms gives "3", 1000 ms gives "2", and no limit gives
    // "10".
    std::vector<const char *> keys{"host", "port", "user", "password", "dbname", "client_encoding",
                                   "options", "application_name", "connect_timeout"};
    std::vector<const char *> values{host.constData(), port.constData(), user.constData(), password.constData(),
                                     dbname.constData(), "UTF8", options.constData(), "CorvanePDV", connectTimeout.constData()};
    // Declared outside the if so that the pointers pushed into values stay valid until the
    // connect.
    const QByteArray userTimeout = QByteArray::number(s.networkTimeoutMs);
    const QByteArray idle = QByteArray::number(std::max(1, s.networkTimeoutMs / 1000));
    if (s.networkTimeoutMs > 0) {
        for (const char *k : {"tcp_user_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count"})
            keys.push_back(k);
        for (const char *v : {userTimeout.constData(), idle.constData(), "1", "1"})
            values.push_back(v);
    }
    QByteArray hosts, hostaddrs;
    if (s.connectTimeoutMs > 0) {
        // The name lookup blocks inside libpq: it is done here, within the time allowed. libpq
        // then tries each address in turn, as it would have.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.connectTimeoutMs);
        if (needsLookup(host)) {
            const QList<QByteArray> addresses = lookUp(host, deadline);
            if (addresses.isEmpty())
                throw DbError(withDetail(QString::fromUtf8(kSemConexao),
                                         QStringLiteral("O servidor \"%1\" não foi encontrado a tempo.").arg(s.server)),
                              QStringLiteral("08001"));
            // Every address gets its own copy of the name in host, so both lists have the same
            // length and libpq pairs each address with the original name.
            hostaddrs = addresses.join(',');
            hosts = QList<QByteArray>(addresses.size(), host).join(',');
            // values[0] is the "host" entry.
            values[0] = hosts.constData();
            keys.push_back("hostaddr");
            values.push_back(hostaddrs.constData());
        }
        // Both arrays end with a null pointer, which the libpq params functions need as the
        // terminator.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Passes what is left after the lookup, at least 1 ms, so openWithin always has a positive
        // limit.
        openWithin(keys, values, std::max<int>(1, static_cast<int>(left.count())));
    } else {
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // Without a limit, libpq connects blocking, bounded only by its connect_timeout.
        conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    }
    // Catches a failed blocking connect and a poll loop that ended without success; the connection
    // is freed before throwing, so conn_ stays null.
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError(withDetail(QString::fromUtf8(kSemConexao), message), QStringLiteral("08001"));
    }
    // roundTrips_ counts exchanges with the server; a successful connect counts as one.
    ++roundTrips_;
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
}

void Connection::openWithin(const std::vector<const char *> &keys, const std::vector<const char *> &values, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Non-blocking connect: PQconnectPoll drives it, and the loop waits on the socket in the
    // direction libpq last asked for, starting with writing.
    conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn_)
        throw DbError(QString::fromUtf8(kSemConexao), QStringLiteral("08001"));
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (PQstatus(conn_) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The socket is read again on every pass because libpq may move to another address or host
        // with a new socket.
        pollfd pfd{PQsocket(conn_), static_cast<short>(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // Once the deadline has passed, poll is skipped and ready is 0, which reports a timeout.
        const int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw DbError(withDetail(QString::fromUtf8(kSemConexao), QStringLiteral("O servidor não respondeu a tempo.")),
                          QStringLiteral("08001"));
        }
        // An interrupted poll is retried. Other poll errors leave the loop, and open() reports the
        // connection state.
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        st = PQconnectPoll(conn_);
    }
}

void Connection::close()
{
    // Queued callbacks get null and their reserved prepare keys are forgotten. The prepared names
    // are cleared too, because they existed only in the closed session.
    dropDeferred();
    prepared_.clear();
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
}

bool Connection::isOpen() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

QString Connection::databaseName() const { return conn_ ? QString::fromUtf8(PQdb(conn_)) : QString(); }

void Connection::ensureConnected()
{
    // Never connected, or closed: there are no settings to reconnect with.
    if (!conn_)
        throw DbError(QString::fromUtf8(kNuncaConectou), QStringLiteral("08003"));
    if (PQstatus(conn_) == CONNECTION_OK)
        return;
    // The last statement found the session gone and said so; this one gets a new session with
    // the same settings. Its prepared statements went with the old one.
    prepared_.clear();
    // Blocking reconnect with the settings of the first connect.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw DbError(withDetail(QString::fromUtf8(kSemConexao), QString::fromUtf8(PQerrorMessage(conn_)).trimmed()),
                      QStringLiteral("08001"));
}

DbError Connection::failure(const PGresult *res, const char *lostState) const
{
    return failure(errorText(res, conn_), sqlState(res), lostState);
}

DbError Connection::failure(const QString &text, const QString &state, const char *lostState) const
{
    // Only a dropped session swaps the server's state for lostState and puts the lost-connection
    // message before libpq's text; "08007" picks the message that asks to check whether the work
    // was saved.
    if (conn_ && PQstatus(conn_) == CONNECTION_BAD) {
        const bool committing = qstrcmp(lostState, "08007") == 0;
        return DbError(withDetail(QString::fromUtf8(committing ? kConexaoPerdidaGravando : kConexaoPerdida), text),
                       QString::fromLatin1(lostState));
    }
    return DbError(text, state);
}

Result Connection::exec(const QString &sql, const Parametro &params)
{
    ensureConnected();
    return run(sql, params);
}

Connection::Statement Connection::statement(const QString &sql, const Parametro &params, bool inPipeline)
{
    // The till sends the same few texts again and again: each is translated once.
    auto found = translated_.constFind(sql);
    if (found == translated_.constEnd()) {
        // The cache is bounded by clearing it whole at 1000 entries; later texts are simply
        // translated again.
        if (translated_.size() >= 1000)
            translated_.clear();
        found = translated_.insert(sql, translateParameters(sql));
    }
    const TranslatedSql &t = found.value();
    Statement s;
    // Text without placeholders is sent as written, with prepared left empty; callers take that as
    // the sign to use the simple query path.
    if (t.names.isEmpty()) {
        s.command = sql.toUtf8();
        return s;
    }
    const auto &given = params.values();
    const int count = static_cast<int>(t.names.size());
    s.texts.resize(count);
    // Every parameter starts as NULL. A missing value or an empty Value stays NULL; value i of
    // params is bound to names[i].
    s.nulls.assign(count, true);
    std::vector<unsigned> types(count, 0);
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(i) >= given.size() || given[i].isEmpty())
            continue;   // NULL
        const Value &v = given[i];
        switch (v.kind()) {
        case Value::Kind::Int: {
            const qint64 x = v.toInt();
            // 3000000000 does not fit in 32 bits and is sent as int8, while 5 goes as int4. The
            // types form part of the prepare key, so the same text can end up prepared once for
            // each combination.
            types[i] = (x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max()) ? kInt4 : kInt8;
            break;
        }
        case Value::Kind::Float: types[i] = kFloat8; break;
        case Value::Kind::Numeric: types[i] = kNumeric; break;
        case Value::Kind::Bool: types[i] = kBool; break;
        case Value::Kind::Date: types[i] = kDate; break;
        case Value::Kind::Time: types[i] = kTime; break;
        case Value::Kind::DateTime: types[i] = kTimestamp; break;
        // Text and any other kind go with type 0, and the server infers the type from the context.
        default: types[i] = 0; break;   // text: the server infers the type from the context
        }
        // Every value is sent in text form, using Value's SQL text.
        s.texts[i] = v.toSqlText().toUtf8();
        s.nulls[i] = false;
    }
    // In a pipeline, the prepare waits in the Statement and is sent ahead of the statement itself.
    s.prepared = prepare(t.sql.toUtf8(), types, inPipeline ? &s : nullptr);
    return s;
}

QByteArray Connection::prepare(const QByteArray &command, const std::vector<unsigned> &types, Statement *inPipeline)
{
    // The key is the command plus ":type" for each parameter; "select $1" with an int4 gives
    // "select $1:23". Names come from a counter, so none is reused within this Connection.
    QByteArray key = command;
    for (const unsigned type : types)
        key += ':' + QByteArray::number(type);
    if (const auto it = prepared_.constFind(key); it != prepared_.constEnd())
        return it.value();
    const QByteArray name = "corvane_" + QByteArray::number(++preparedCount_);
    if (inPipeline) {
        // Remembered now, so that the same text deferred again is not prepared twice; forgotten
        // if the pipeline does not prepare it.
        inPipeline->prepareCommand = command;
        inPipeline->prepareKey = key;
        inPipeline->prepareTypes = types;
        // Stored before the server has it; pipeline() or dropDeferred removes the key if the
        // prepare never succeeds.
        prepared_.insert(key, name);
        return name;
    }
    std::vector<Oid> oids(types.begin(), types.end());
    ++roundTrips_;
    // Synchronous prepare, one round trip. On failure nothing is cached, so the next call tries
    // again.
    PGresult *prep = PQprepare(conn_, name.constData(), command.constData(), static_cast<int>(oids.size()), oids.data());
    if (PQresultStatus(prep) != PGRES_COMMAND_OK) {
        DbError err = failure(prep);
        PQclear(prep);
        throw err;
    }
    PQclear(prep);
    prepared_.insert(key, name);
    return name;
}

namespace {
// A null pointer is libpq's NULL. The others borrow from texts, which must outlive the send.
std::vector<const char *> valuePointers(const std::vector<QByteArray> &texts, const std::vector<bool> &nulls)
{
    std::vector<const char *> values(texts.size(), nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (!nulls[i])
            values[i] = texts[i].constData();
    return values;
}
} // namespace

Result Connection::run(const QString &sql, const Parametro &params)
{
    // While statements wait, this one joins them in the same pipeline, so the server sees
    // everything in the order it was asked.
    if (!deferred_.empty()) {
        Statement s = statement(sql, params, true);
        if (s.prepared.isEmpty()) {
            // Text without parameters may hold several statements: not for a pipeline. What
            // waits, a lone BEGIN included, goes first.
            pipeline(nullptr, "08006");
            return runSimple(sql);
        }
        return pipeline(&s, "08006");
    }
    // The loop allows one retry after a stale prepared statement.
    for (int attempt = 0;; ++attempt) {
        Statement s = statement(sql, params);
        if (s.prepared.isEmpty())
            return runSimple(sql);
        const std::vector<const char *> values = valuePointers(s.texts, s.nulls);
        ++roundTrips_;
        PGresult *res = PQexecPrepared(conn_, s.prepared.constData(), static_cast<int>(values.size()), values.data(),
                                       nullptr, nullptr, 0);
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
            return Result(res);
        DbError err = failure(res);
        PQclear(res);
        // A table changed under a prepared statement ("cached plan must not change result
        // type"): prepare it again once, outside a failed transaction.
        if (err.sqlState() == u"0A000" && attempt == 0 && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
            // A 0A000 error on the first attempt with no open transaction is taken for a changed
            // table. The old name is deallocated, its result ignored, and its cache entry erased,
            // so statement() prepares the text again under a new name. Inside a transaction the
            // error has already aborted it, so no retry is made.
            PQclear(PQexec(conn_, ("DEALLOCATE " + s.prepared).constData()));
            for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
                if (it.value() == s.prepared) {
                    prepared_.erase(it);
                    break;
                }
            }
            continue;
        }
        throw err;
    }
}

Result Connection::pipeline(Statement *last, const char *lostState)
{
    std::vector<Statement> batch;
    // The queue is emptied first, so callbacks and errors below never see it again, and any BEGIN
    // it held is no longer counted as waiting.
    batch.swap(deferred_);
    beginDeferred_ = false;
    if (last)
        batch.push_back(std::move(*last));
    const std::size_t n = batch.size();
    std::vector<Result> results(n);
    std::vector<bool> ran(n, false);
    std::optional<DbError> error;

    // What each result read back answers: the statement's index, with a flag for its prepare.
    std::vector<std::pair<std::size_t, bool>> answers;
    // answers holds one entry per command sent, in order: the index of its Statement and whether
    // it was that Statement's prepare.
    answers.reserve(n + 4);
    // If pipeline mode cannot be entered, nothing is sent and the failure is reported after the
    // sync below.
    bool sent = PQenterPipelineMode(conn_) == 1;
    for (std::size_t i = 0; sent && i < n; ++i) {
        const Statement &s = batch[i];
        // Commands without parameters, such as BEGIN or COMMIT, go through the extended protocol
        // with no parameters, which allows only one statement per text.
        if (s.prepared.isEmpty()) {
            sent = PQsendQueryParams(conn_, s.command.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        } else {
            // A prepare deferred by statement() goes just ahead of its first execution, in the
            // same pipeline.
            if (!s.prepareCommand.isEmpty()) {
                const std::vector<Oid> oids(s.prepareTypes.begin(), s.prepareTypes.end());
                sent = PQsendPrepare(conn_, s.prepared.constData(), s.prepareCommand.constData(),
                                     static_cast<int>(oids.size()), oids.data()) == 1;
                if (!sent)
                    break;
                answers.emplace_back(i, true);
            }
            const std::vector<const char *> values = valuePointers(s.texts, s.nulls);
            sent = PQsendQueryPrepared(conn_, s.prepared.constData(), static_cast<int>(values.size()), values.data(),
                                       nullptr, nullptr, 0) == 1;
        }
        if (sent)
            answers.emplace_back(i, false);
    }
    if (!sent)
        error = failure(nullptr, lostState);
    std::vector<bool> preparedHere(n, false);
    // What was sent is read up to the sync, even after a failed send.
    ++roundTrips_;
    // One sync for the whole batch counts as one round trip.
    if (PQpipelineSync(conn_) != 1) {
        if (!error)
            error = failure(nullptr, lostState);
    } else {
        // Each command's result is followed by a null; the sync ends the pipeline. A lost
        // connection ends it early.
        std::size_t a = 0;
        // a is the answer being read. Each command's results end with a null, which moves a to the
        // next entry; the sync result ends the loop.
        for (;;) {
            PGresult *res = PQgetResult(conn_);
            if (!res) {
                if (PQstatus(conn_) == CONNECTION_BAD) {
                    if (!error)
                        error = failure(nullptr, lostState);
                    break;
                }
                ++a;
                continue;
            }
            const ExecStatusType st = PQresultStatus(res);
            if (st == PGRES_PIPELINE_SYNC) {
                PQclear(res);
                break;
            }
            const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
            // A successful prepare only marks the statement as prepared; its result is freed.
            if (ok && a < answers.size() && answers[a].second) {
                preparedHere[answers[a].first] = true;
                PQclear(res);
            } else if (ok && a < answers.size()) {
                // The first successful result of a command is kept for its callback or for the
                // caller.
                results[answers[a].first] = Result(res);
                ran[answers[a].first] = true;
            } else {
                // Only the first error is kept. Commands that the server skipped after it come
                // back as PIPELINE_ABORTED and do not replace it.
                if (!error && st != PGRES_PIPELINE_ABORTED)
                    error = failure(res, lostState);
                PQclear(res);
            }
        }
    }
    PQexitPipelineMode(conn_);
    // An error recorded before the session was seen to drop is classified again as a lost
    // connection.
    if (error && PQstatus(conn_) == CONNECTION_BAD)
        error = failure(error->message(), error->sqlState(), lostState);
    // A statement the pipeline did not get to prepare is prepared again when next sent.
    for (std::size_t i = 0; i < n; ++i)
        if (!batch[i].prepareKey.isEmpty() && !preparedHere[i])
            prepared_.remove(batch[i].prepareKey);

    // A statement that failed aborts the transaction it ran in: nothing of the pipeline stays.
    const bool failed = error.has_value();
    // Callbacks run only for queued statements, not for last. Each gets its result only when it
    // ran and nothing in the batch failed, otherwise null, so callbacks see all of the pipeline or
    // none of it.
    for (std::size_t i = 0; i + (last ? 1 : 0) < n; ++i) {
        if (!batch[i].done)
            continue;
        try {
            // Only DbError is caught from a callback; it becomes the error when none was recorded,
            // and later callbacks still run.
            batch[i].done(ran[i] && !failed ? &results[i] : nullptr);
        } catch (const DbError &e) {
            if (!error)
                error = e;
        }
    }
    if (error)
        throw *error;
    // The caller's own statement result, or an empty Result when only the queue was sent.
    return last ? std::move(results[n - 1]) : Result();
}

void Connection::defer(const QString &sql, const Parametro &params, Deferred done, const void *owner)
{
    // The session is checked before queuing, so a dropped one is reset before its prepared names
    // could be reused.
    ensureConnected();
    Statement s = statement(sql, params, true);
    s.done = std::move(done);
    s.owner = owner;
    deferred_.push_back(std::move(s));
}

// Sends the queue now, reading every result before returning.
void Connection::flush()
{
    if (deferred_.empty())
        return;
    // Only the BEGIN waits: it can go with the next statement.
    if (beginDeferred_ && deferred_.size() == 1)
        return;
    // A flush can meet a dropped session, which is reset before sending.
    ensureConnected();
    pipeline(nullptr, "08006");
}

void Connection::forget(const void *owner)
{
    // The statements still run; only the callbacks of owner are cleared, so they are never called.
    for (Statement &s : deferred_)
        if (s.owner == owner)
            s.done = nullptr;
}

void Connection::dropDeferred()
{
    // Callbacks are called with null, as after a failed pipeline, and their reserved prepare keys
    // are removed.
    std::vector<Statement> dropped;
    dropped.swap(deferred_);
    beginDeferred_ = false;
    for (Statement &s : dropped) {
        if (!s.prepareKey.isEmpty())
            prepared_.remove(s.prepareKey);   // never prepared
        if (s.done)
            s.done(nullptr);
    }
}

Result Connection::runSimple(const QString &sql, const char *lostState)
{
    // The simple protocol may carry several statements in one text; all results are read to the
    // end.
    const QByteArray command = sql.toUtf8();
    ++roundTrips_;
    if (!PQsendQuery(conn_, command.constData()))
        throw failure(nullptr, lostState);
    Result last;
    QString error, state;
    while (PGresult *res = PQgetResult(conn_)) {
        const ExecStatusType st = PQresultStatus(res);
        // An empty query counts as success, as for text that holds only a comment.
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
            if (error.isEmpty()) {
                error = errorText(res, conn_);
                state = sqlState(res);
            }
            PQclear(res);
            continue;
        }
        // Each later success replaces the earlier one, so the last statement's result is returned.
        last = Result(res);
    }
    // Classified once every result is read: only then has libpq seen a connection close.
    if (!error.isEmpty())
        throw failure(error, state, lostState);
    return last;
}

namespace {
QString escaped(pg_conn *conn, const QString &text, char *(*escape)(PGconn *, const char *, size_t))
{
    // libpq escaping needs a connection for the client encoding.
    if (!conn)
        throw DbError(QString::fromUtf8(kNuncaConectou), QStringLiteral("08003"));
    const QByteArray utf8 = text.toUtf8();
    // escape is PQescapeIdentifier or PQescapeLiteral. Both return memory that libpq allocated,
    // freed below with PQfreemem, or null on failure.
    char *q = escape(conn, utf8.constData(), static_cast<size_t>(utf8.size()));
    if (!q)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    const QString out = QString::fromUtf8(q);
    PQfreemem(q);
    return out;
}
} // namespace

QString Connection::quoteIdentifier(const QString &name) const { return escaped(conn_, name, PQescapeIdentifier); }
QString Connection::quoteLiteral(const QString &text) const { return escaped(conn_, text, PQescapeLiteral); }

void Connection::copyIn(const QString &copySql, const QByteArray &data)
{
    ensureConnected();
    // Queued statements go first, so the copy runs after them and inside their transaction.
    if (!deferred_.empty())
        pipeline(nullptr, "08006");
    PGresult *res = PQexec(conn_, copySql.toUtf8().constData());
    // The COPY text must leave the server waiting for data; any other status is reported as a
    // failure.
    const bool ready = PQresultStatus(res) == PGRES_COPY_IN;
    if (!ready) {
        DbError err = failure(res);
        PQclear(res);
        throw err;
    }
    PQclear(res);
    const bool sent = PQputCopyData(conn_, data.constData(), static_cast<int>(data.size())) == 1;
    // A failed send ends the copy with an error text, so the server cancels it instead of storing
    // part of the data.
    PQputCopyEnd(conn_, sent ? nullptr : "falha no envio dos dados");
    QString error, state;
    // Results are read to the end, so the connection is idle again; the first error is kept.
    while (PGresult *r = PQgetResult(conn_)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty()) {
            error = errorText(r, conn_);
            state = sqlState(r);
        }
        PQclear(r);
    }
    if (!error.isEmpty())
        throw failure(error, state);
}

void Connection::begin()
{
    // Already in a transaction, or a BEGIN already queued: nothing to add.
    if (inTransaction())
        return;   // the server would only warn
    ensureConnected();
    Statement s;
    // The BEGIN is only queued; it travels with the next statement or pipeline, saving a round
    // trip.
    s.command = "BEGIN";
    deferred_.push_back(std::move(s));
    beginDeferred_ = true;
}

void Connection::commit()
{
    // Nothing ran: nothing to commit.
    if (beginDeferred_ && deferred_.size() == 1) {
        // A BEGIN that never left costs nothing to drop, and there is nothing on the server to
        // end.
        deferred_.clear();
        beginDeferred_ = false;
        return;
    }
    // Never on a new session: the transaction went with the old one, and a COMMIT there would
    // report success for work that was never saved.
    if (conn_ && PQstatus(conn_) != CONNECTION_OK) {
        // A dropped session means the transaction is gone. failure() on a bad connection gives the
        // lost-connection message.
        dropDeferred();
        throw failure(nullptr);
    }
    ensureConnected();
    // No transaction to commit: only a session made again after the loss of the one that held
    // it gets here.
    if (!beginDeferred_ && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
        // A session that is idle, with no BEGIN queued, was remade after a loss, and the
        // transaction that needed committing went with the old one.
        dropDeferred();
        throw DbError(QString::fromUtf8(kConexaoPerdida), QStringLiteral("08006"));
    }
    Statement s;
    s.command = "COMMIT";
    // COMMIT goes last in the pipeline with the queued statements; "08007" marks a loss here as
    // one whose outcome must be checked.
    pipeline(&s, "08007");
}

void Connection::rollback()
{
    // Read before dropDeferred: a BEGIN that was only queued leaves the server idle, so nothing is
    // sent.
    const bool sent = conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE;
    dropDeferred();
    if (sent)
        runSimple(QStringLiteral("ROLLBACK"));
}

bool Connection::inTransaction() const
{
    // A queued BEGIN counts, so begin() does not queue a second one.
    return beginDeferred_ || (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE);
}

Connection &Connection::local()
{
    // Throws until setLocal has given a connection.
    if (!g_local)
        throw DbError(QStringLiteral("Sem conexão com o banco de dados local."));
    return *g_local;
}

void Connection::setLocal(Connection *conn) { g_local = conn; }

} // namespace corvane::db
