/*
 * Runs the sqlhelpers functions against a live PostgreSQL through the PgTest fixture. The tests
 * check how EncontraValor turns NULLs and empty results into per-type defaults, and how values are
 * bound with their types and read back. They also cover how prepared statements and the deferred
 * pipeline behave across schema changes and failed transactions, and how errors are worded. Query
 * is checked as it walks rows while driving the busy-cursor handler. Temp tables end with the
 * session, while the plain tables created by the prepared-statement and pipeline tests are dropped
 * at the end of those tests.
 */
#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

class SqlHelpers : public PgTest {};

TEST_F(SqlHelpers, NullBecomesTheDefaultOfItsColumnType)
{
    struct Case {
        const char *type;
        Value expected;
    };
    // From numeric(14, 4) down, the expected value is an empty Value: for those types no default
    // is substituted, unlike the integer, float, bool, date and time rows above them.
    const Case cases[] = {
        {"varchar(20)", Value(QString())},
        {"int4", Value(qint64{0})},
        {"int2", Value(qint64{0})},
        {"int8", Value(qint64{0})},
        {"float8", Value(0.0)},
        {"bool", Value(false)},
        {"date", Value(QDate(1500, 1, 1))},
        {"time", Value(QTime(0, 0))},
        {"numeric(14, 4)", Value()},
        {"bpchar(1)", Value()},
        {"text", Value()},
        {"timestamp", Value()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Both a NULL in a row and no row at all.
        EXPECT_EQ(EncontraValor(QStringLiteral("select null::%1").arg(QLatin1String(c.type))), c.expected);
        EXPECT_EQ(EncontraValor(QStringLiteral("select null::%1 where false").arg(QLatin1String(c.type))), c.expected);
    }
}

TEST_F(SqlHelpers, SeveralColumnsGiveAnArrayWithPerColumnDefaults)
{
    ExecutaQuery("create temp table t3 (a int4, b varchar(10), c numeric(14, 4))");
    // Three empty Values bind as NULL, so the row read back is all NULLs and the checks below see
    // only the per-column defaults.
    ExecutaQuery("insert into t3 values (:0, :1, :2)", {Value(), Value(), Value()});
    const Value row = EncontraValor("select a, b, c from t3");
    ASSERT_TRUE(row.isArray());
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], Value(qint64{0}));
    EXPECT_EQ(row[1], Value(QString()));
    // numeric gets no default, yet toCurrency on that empty value still yields a
    // default-constructed Currency.
    EXPECT_TRUE(row[2].isEmpty());
    EXPECT_EQ(row[2].toCurrency(), Currency());
}

TEST_F(SqlHelpers, ValuesAreBoundWithTheirTypes)
{
    ExecutaQuery("create temp table tv (i int4, n numeric(14, 4), s varchar(40), d date, ts timestamp, f bpchar(1))");
    // Carries milliseconds so the timestamp check below shows the fraction survives the round
    // trip.
    const QDateTime when(QDate(2026, 12, 13), QTime(10, 11, 12, 345));
    // The string with quotes, a semicolon and a comment marker is bound as a parameter, so it is
    // stored verbatim and tv still exists for the select that follows.
    ExecutaQuery("insert into tv values (:0, :1, :2, :3, :4, :5)",
                 {Value(42), Value(*Currency::parse("1234.5678")), Value("O'Neil'; drop table tv; --"),
                  Value(QDate(2026, 2, 28)), Value(when), Value("S")});
    const Value row = EncontraValor("select i, n, s, d, ts, f from tv where i = :0", 42);
    EXPECT_EQ(row[0].toInt(), 42);
    EXPECT_EQ(row[1].toCurrency(), *Currency::parse("1234.5678"));
    EXPECT_EQ(row[2].toString(), "O'Neil'; drop table tv; --");
    EXPECT_EQ(row[3].toDate(), QDate(2026, 2, 28));
    EXPECT_EQ(row[4].toDateTime(), when);
    EXPECT_EQ(row[5].toString(), "S");
    // An int4 parameter matches a function taking int4 (a bigint would not).
    ExecutaQuery("create function pg_temp.twice(x int4) returns int4 language sql as 'select x * 2'");
    EXPECT_EQ(EncontraValor("select pg_temp.twice(:0)", 21).toInt(), 42);
}

TEST_F(SqlHelpers, TimestampsReadBackAsTheyWereSaved)
{
    // No fraction, each length of it, the last moment of a day, a leap day, a short year.
    const struct {
        const char *text;
        QDateTime expected;
    } cases[] = {
        {"2026-12-14 02:32:05", QDateTime(QDate(2026, 12, 14), QTime(2, 32, 5))},
        {"2026-12-14 02:32:05.9", QDateTime(QDate(2026, 12, 14), QTime(2, 32, 5, 900))},
        {"2026-12-14 02:32:05.95", QDateTime(QDate(2026, 12, 14), QTime(2, 32, 5, 950))},
        {"2026-02-28 23:59:59.999999", QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59, 999))},
        {"2024-02-29 00:00:00.001", QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0, 1))},
        {"0099-01-01 12:00:00", QDateTime(QDate(99, 1, 1), QTime(12, 0))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The text is cast on the server, so the value compared is the server's timestamp; the
        // .999999 case expects 999 ms, so the digits past the millisecond are dropped, not rounded
        // into the next day.
        const Value v = EncontraValor("select :0::timestamp", QString::fromLatin1(c.text));
        EXPECT_EQ(v.toDateTime(), c.expected);
    }
}

TEST_F(SqlHelpers, SingleValueBindsOnlyWhenTheStatementHasAParameter)
{
    EXPECT_EQ(EncontraValor("select 7", "").toInt(), 7);
    EXPECT_EQ(EncontraValor("select :0::int4 + 1", 6).toInt(), 7);
    EXPECT_TRUE(Encontrou("select 1 where :0 = 'x'", "x"));
    EXPECT_FALSE(Encontrou("select 1 where :0 = 'x'", "y"));
    // Missing array elements are NULL.
    EXPECT_EQ(EncontraValor("select coalesce(:0::int4, 0) + coalesce(:1::int4, 5)", {Value(1)}).toInt(), 6);
}

TEST_F(SqlHelpers, PreparedStatementsFollowATableThatChanged)
{
    ExecutaQuery("create table prep (a int4)");
    ExecutaQuery("insert into prep values (:0)", 1);
    // This first exec prepares the statement while prep has one column; after the alter, the same
    // text must return two columns, so the cached statement cannot keep the old row shape.
    EXPECT_EQ(conn().exec("select * from prep where a = :0", 1).columns(), 1);
    ExecutaQuery("alter table prep add column b varchar(5) default 'x'");
    const Result r = conn().exec("select * from prep where a = :0", 1);
    EXPECT_EQ(r.columns(), 2);
    EXPECT_EQ(r.text(0, 1), "x");
    ExecutaQuery("drop table prep");
}

// Deferred statements and their COMMIT go in one round trip, new statements prepared in it; a
// prepare the pipeline never got to is made again, one it made survives a failed transaction.
TEST_F(SqlHelpers, APipelinePreparesItsNewStatementsInTheSameRoundTrip)
{
    ExecutaQuery("create table pipe (n int4 primary key)");
    Connection &c = conn();
    // roundTrips counts exchanges with the server; the difference of 1 below means everything from
    // begin through commit went in a single exchange.
    const qint64 antes = c.roundTrips();
    qint64 contados = -1;
    c.begin();
    for (int i = 1; i <= 3; ++i)
        c.defer("insert into pipe values (:0)", i, nullptr, this);
    // The callback receives null when there is no Result; -2 marks that case and -1 that it never
    // ran, so 3 proves it ran after the three inserts in the same transaction.
    c.defer("select count(*) from pipe where n > :0", 0, [&](const Result *r) { contados = r ? r->value(0, 0).toInt() : -2; }, this);
    c.commit();
    EXPECT_EQ(c.roundTrips() - antes, 1);
    EXPECT_EQ(contados, 3);

    c.begin();
    c.defer("delete from pipe where n = :0 and n < 0", 1, nullptr, this);   // new, prepared before the failure
    c.defer("insert into pipe values (:0)", 1, nullptr, this);               // duplicate
    c.defer("update pipe set n = n where n = :0", 2, nullptr, this);         // new, never prepared
    EXPECT_THROW(c.commit(), DbError);
    // After rollback, affectedRows of 1 for n = 2 shows the rows committed by the first pipeline
    // are still there; only the failed transaction was undone.
    c.rollback();
    EXPECT_EQ(c.exec("update pipe set n = n where n = :0", 2).affectedRows(), 1);
    EXPECT_EQ(c.exec("delete from pipe where n = :0 and n < 0", 1).affectedRows(), 0);
    c.begin();
    // n = 3 matches one existing row, and the final count of 3 confirms the duplicate insert of 1
    // never added a row.
    c.defer("update pipe set n = n where n = :0", 3, nullptr, this);
    c.commit();
    EXPECT_EQ(EncontraValor("select count(*) from pipe").toInt(), 3);
    ExecutaQuery("drop table pipe");
}

TEST_F(SqlHelpers, MultiStatementTextRunsAsOneCommand)
{
    // An empty parameter with no :N in the text binds nothing, so the semicolon-separated
    // statements run as one command.
    ExecutaQuery("create temp table m (x int4); insert into m values (1); insert into m values (2)", "");
    EXPECT_EQ(EncontraValor("select sum(x)::int4 from m").toInt(), 3);
    // A failing statement stops the text, and the whole text is undone.
    EXPECT_THROW(ExecutaQuery("insert into m values (3); insert into no_such_table values (1)"), DbError);
    EXPECT_EQ(EncontraValor("select count(*) from m").toInt(), 2);
}

TEST_F(SqlHelpers, RowsAreReadByColumnName)
{
    // Uses Connection::local() rather than conn(); the columns are aliased b then a, so a lookup
    // by name cannot succeed by position alone.
    const Result r = Connection::local().exec("select x as b, x * 10 as a from generate_series(1, 3) as x");
    const Rows rows(r);
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows(i, "a").toInt(), 10 * (i + 1));
        EXPECT_EQ(rows(i, "b").toInt(), i + 1);
    }
    const std::string name = "A";   // not a literal, other case: the same column
    EXPECT_EQ(rows(2, name.c_str()).toInt(), 30);
    // An unknown column name throws DbError instead of returning an empty value.
    EXPECT_THROW(rows(0, "c"), DbError);
}

TEST_F(SqlHelpers, OpeningErrorsAreWordedAndCarryTheStatement)
{
    try {
        EncontraValor("select * from missing_table");
        FAIL() << "expected an error";
    } catch (const DbError &e) {
        // EncontraValor puts a heading before the server's message and the statement after it,
        // separated by blank lines, and keeps the server's SQLSTATE.
        EXPECT_TRUE(e.message().startsWith("Erro na abertura da tabela\n\n")) << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains("missing_table\" does not exist")) << qPrintable(e.message());
        EXPECT_TRUE(e.message().endsWith("\n\nselect * from missing_table"));
        EXPECT_EQ(e.sqlState(), "42P01");
    }
    // ExecutaQuery and Encontrou pass the database's error unchanged.
    try {
        ExecutaQuery("select * from missing_table");
        FAIL() << "expected an error";
    } catch (const DbError &e) {
        EXPECT_FALSE(e.message().startsWith("Erro na abertura"));
    }
}

TEST_F(SqlHelpers, QueryWalksRowsAndShowsTheBusyCursor)
{
    QStringList calls;
    // The handler records each busy change; the expected single on/off pair shows that reopening
    // an open query and walking its rows do not toggle the cursor again.
    setBusyCursorHandler([&](bool busy) { calls << (busy ? "on" : "off"); });
    Query q;
    q.setSql("select g as n, case when g = 2 then null else 'x' || g end as s from generate_series(1, 3) g order by g");
    ASSERT_TRUE(sql_OpenQuery(q));
    ASSERT_TRUE(sql_OpenQuery(q));   // already open: nothing happens
    QStringList seen;
    for (q.first(); !q.eof(); q.next())
        seen << q.field("n").toString() + "=" + q.field("S").toString();
    EXPECT_EQ(seen, (QStringList{"1=x1", "2=", "3=x3"}));
    EXPECT_EQ(calls, (QStringList{"on", "off"}));

    Query bad;
    bad.setSql("select from");
    EXPECT_THROW(sql_OpenQuery(bad), DbError);
    // Even when opening throws, the cursor is turned off again.
    EXPECT_EQ(calls.last(), "off");
    // Clearing the handler keeps the lambda, which captures the local calls list, from being
    // called after this test returns.
    setBusyCursorHandler(nullptr);
}

} // namespace
