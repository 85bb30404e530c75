// Database errors by kind, raised by the real server, and the binding of values the parameter
// tests do not reach: the prepared-statement cache per parameter types, doubles at full
// precision, doubled quotes inside E'...' strings.

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"
#include "support/sessions.h"

#include <thread>

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

class ErrorKinds : public PgTest {
protected:
    static void SetUpTestSuite()
    {
        PgTest::SetUpTestSuite();
        ExecutaQuery("create table kinds_t (n int4 primary key, v int4)");
    }
    void SetUp() override { ExecutaQuery("delete from kinds_t; insert into kinds_t values (1, 0), (2, 0)"); }
    static DbError::Kind kindOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const DbError &e) {
            return e.kind();
        }
        ADD_FAILURE() << "no error";
        return DbError::Kind::Other;
    }
    std::unique_ptr<Connection> other()
    {
        auto c = std::make_unique<Connection>();
        c->open(database().settings());
        return c;
    }
};

TEST_F(ErrorKinds, EachKindFromTheServer)
{
    EXPECT_EQ(kindOf([] { ExecutaQuery("insert into kinds_t values (1, 0)"); }), DbError::Kind::UniqueViolation);
    EXPECT_EQ(kindOf([] { ExecutaQuery("select 1/0"); }), DbError::Kind::Other);
    EXPECT_EQ(kindOf([] { ExecutaQuery("insert into kinds_t values (null, 0)"); }), DbError::Kind::Other);

    // Two transactions that each read what the other writes: the second to commit is refused.
    {
        auto b = other();
        conn().exec("begin isolation level serializable");
        b->exec("begin isolation level serializable");
        conn().exec("select sum(v) from kinds_t");
        b->exec("select sum(v) from kinds_t");
        conn().exec("update kinds_t set v = 1 where n = 1");
        b->exec("update kinds_t set v = 1 where n = 2");
        conn().exec("commit");
        EXPECT_EQ(kindOf([&] { b->exec("commit"); }), DbError::Kind::Conflict);
        b->exec("rollback");
    }
    // Two transactions locking the same rows in opposite order: one is chosen as the victim.
    {
        auto b = other();
        conn().exec("begin");
        b->exec("begin");
        conn().exec("update kinds_t set v = 2 where n = 1");
        b->exec("update kinds_t set v = 2 where n = 2");
        DbError::Kind fromB = DbError::Kind::Other;
        std::thread t([&] {
            try {
                b->exec("update kinds_t set v = 3 where n = 1");
            } catch (const DbError &e) {
                fromB = e.kind();
            }
            b->exec("rollback");   // the locks go with the transaction
        });
        // The other session waits on row 1 before this one asks for row 2.
        while (EncontraValor("select count(*) from pg_stat_activity where datname = current_database() and "
                             "wait_event_type = 'Lock'")
                   .toInt() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DbError::Kind fromA = DbError::Kind::Other;
        try {
            conn().exec("update kinds_t set v = 3 where n = 2");
        } catch (const DbError &e) {
            fromA = e.kind();
        }
        conn().exec("rollback");
        t.join();
        // Exactly one of them lost, to a deadlock.
        EXPECT_TRUE((fromA == DbError::Kind::Conflict) != (fromB == DbError::Kind::Conflict));
    }
    // The session ended by the server: lost; during COMMIT: the outcome is unknown.
    EXPECT_EQ(kindOf([this] {
                  auto b = other();
                  const qint64 pid = EncontraValor(*b, "select pg_backend_pid()").toInt();
                  ExecutaQuery("select pg_terminate_backend(:0::int4)", Value(pid));
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  b->exec("select 1");
              }),
              DbError::Kind::ConnectionLost);
    EXPECT_EQ(DbError("x", "08007").kind(), DbError::Kind::CommitUnknown);
}

TEST_F(ErrorKinds, BindingKeepsTypesPrecisionAndQuotes)
{
    // One text, three parameter types: each gets its own prepared statement and its own answer.
    const QString sql = "select pg_typeof(:0)::text, :0::text";
    EXPECT_EQ(EncontraValor(sql, Value(7))[0].toString(), "integer");
    EXPECT_EQ(EncontraValor(sql, Value(Currency::fromUnits(12345)))[0].toString(), "numeric");
    EXPECT_EQ(EncontraValor(sql, Value(QDateTime(QDate(2026, 12, 13), QTime(10, 0))))[0].toString(),
              "timestamp without time zone");
    EXPECT_EQ(EncontraValor(sql, Value(7))[1].toString(), "7");
    EXPECT_EQ(EncontraValor(sql, Value(Currency::fromUnits(12345)))[1].toString(), "1.2345");
    // A double keeps its 17 significant digits.
    EXPECT_TRUE(EncontraValor("select :0::float8 = 0.12345678901234566::float8", Value(0.12345678901234566)).toBool());
    EXPECT_TRUE(EncontraValor("select :0::float8 = 1234567.890625::float8", Value(1234567.890625)).toBool());
    // Inside E'...' a doubled quote stays in the string: ":0" there is text, ":1" a parameter.
    const Value r = EncontraValor("select E'it''s :0', :1::text", Value("x"));
    EXPECT_EQ(r[0].toString(), "it's :0");
    EXPECT_EQ(r[1].toString(), "x");
}

} // namespace
