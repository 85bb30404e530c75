// A connection the server ended: the statement that finds it gone fails with a worded error of
// class 08, the next one gets a new session; a transaction that went with the old session is
// never reported saved.

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"
#include "support/sessions.h"

#include <functional>

using namespace corvane;
using namespace corvane::db;
using corvane::test::terminateSessions;
using corvane::test::PgTest;

namespace {

const QString kLost =
    QStringLiteral("A conexão com o banco de dados foi perdida e a operação não foi concluída.");

class LostConnection : public PgTest {
protected:
    static void SetUpTestSuite()
    {
        PgTest::SetUpTestSuite();
        ExecutaQuery("create table connection_t (n int4 primary key)");
    }
    void SetUp() override { ExecutaQuery("delete from connection_t"); }

    static qint64 session() { return EncontraValor("select pg_backend_pid()").toInt(); }
    static qint64 rowCount()
    {
        // Read on a session of its own: what the database holds, whatever the tested one did.
        Connection other;
        other.open(database().settings());
        return EncontraValor(other, "select count(*) from connection_t").toInt();
    }

    // Runs the statement and returns the error it raised.
    static DbError errorOf(const std::function<void()> &statement)
    {
        try {
            statement();
        } catch (const DbError &e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return DbError({});
    }

    // The server ends the session again while the database refuses new ones, and lets them
    // in again at the end of the test whatever happens.
    struct NoNewSessions {
        explicit NoNewSessions(const QString &name) : name_(name) { allow(false); }
        ~NoNewSessions() { allow(true); }
        void allow(bool on)
        {
            Connection admin;
            admin.open(ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
            admin.exec(QStringLiteral("alter database %1 with allow_connections %2")
                           .arg(admin.quoteIdentifier(name_), on ? "true" : "false"));
        }
        QString name_;
    };
};

TEST_F(LostConnection, NextStatementFailsWordedAndTheOneAfterRunsOnANewSession)
{
    // Each way a statement reaches the server: prepared with parameters (already prepared on
    // the old session), the simple protocol, and a helper that words its own error.
    struct Case {
        const char *name;
        std::function<void()> statement;
    };
    const Case cases[] = {
        {"prepared", [] { ExecutaQuery("insert into connection_t values (:0)", 7); }},
        {"simple", [] { ExecutaQuery("insert into connection_t values (8)"); }},
        {"EncontraValor", [] { EncontraValor("select count(*) from connection_t where n = :0", 7); }},
        {"COPY", [] { conn().copyIn("copy connection_t from stdin", "9\n"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExecutaQuery("delete from connection_t");
        c.statement(); // prepares what it uses on the session about to end
        ExecutaQuery("delete from connection_t");
        const qint64 before = session();
        terminateSessions(database().name());

        const DbError e = errorOf(c.statement);
        EXPECT_TRUE(e.connectionLost()) << e.sqlState().toStdString();
        EXPECT_EQ(e.sqlState(), "08006");
        EXPECT_TRUE(e.message().contains(kLost)) << e.message().toStdString();
        EXPECT_FALSE(conn().isOpen());
        EXPECT_FALSE(conn().inTransaction());

        c.statement();
        EXPECT_NE(session(), before);
        EXPECT_TRUE(conn().isOpen());
    }
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(LostConnection, ServerRefusingNewSessionsIsSaidAndTheTillRecoversWhenItTakesThemAgain)
{
    {
        NoNewSessions noSessions(database().name());
        terminateSessions(database().name());
        EXPECT_EQ(errorOf([] { session(); }).sqlState(), "08006");
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DbError e = errorOf([] { ExecutaQuery("insert into connection_t values (1)"); });
            EXPECT_EQ(e.sqlState(), "08001");
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Sem conexão com o banco de dados.")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("not currently accepting connections")) ||
                        e.message().contains(QStringLiteral("não está aceitando")))
                << e.message().toStdString();
        }
    }
    ExecutaQuery("insert into connection_t values (1)");
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(LostConnection, StartWithoutTheDatabaseSaysSoAndThatOnlyANewStartHelps)
{
    Connection noDatabase;
    ConnectionSettings s = database().settings();
    s.database += QStringLiteral("_inexistente");
    const DbError opening = errorOf([&] { noDatabase.open(s); });
    EXPECT_EQ(opening.sqlState(), "08001");
    EXPECT_TRUE(opening.message().startsWith(QStringLiteral("Sem conexão com o banco de dados.")))
        << opening.message().toStdString();
    const DbError afterwards = errorOf([&] { noDatabase.exec(QStringLiteral("select 1")); });
    EXPECT_EQ(afterwards.sqlState(), "08003");
    EXPECT_TRUE(afterwards.message().contains(QStringLiteral("abra o programa novamente")))
        << afterwards.message().toStdString();
}

TEST_F(LostConnection, TransactionThatLostItsSessionIsNeverReportedSaved)
{
    // Lost between two statements: the second fails, nothing is left to roll back, and the
    // next transaction starts on a new session.
    {
        Transacao t(conn());
        ExecutaQuery("insert into connection_t values (1)");
        terminateSessions(database().name());
        EXPECT_TRUE(errorOf([] { ExecutaQuery("insert into connection_t values (2)"); }).connectionLost());
        EXPECT_FALSE(conn().inTransaction());
        EXPECT_TRUE(errorOf([&] { t.commit(); }).connectionLost());
    } // the rollback of a session that is gone does nothing and raises nothing
    EXPECT_EQ(rowCount(), 0);

    // Lost just before COMMIT: the COMMIT says the outcome must be checked.
    {
        Transacao t(conn());
        ExecutaQuery("insert into connection_t values (3)");
        terminateSessions(database().name());
        const DbError e = errorOf([&] { t.commit(); });
        EXPECT_EQ(e.sqlState(), "08007");
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("A conexão com o banco de dados foi perdida durante a gravação.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(rowCount(), 0);

    // A statement of the lost transaction that ran on the new session anyway (an error
    // swallowed by its caller) does not make a COMMIT without a transaction look like success.
    conn().begin();
    terminateSessions(database().name());
    errorOf([] { ExecutaQuery("insert into connection_t values (4)"); });
    ExecutaQuery("insert into connection_t values (5)");
    EXPECT_TRUE(errorOf([] { conn().commit(); }).connectionLost());

    // The next transaction after all that saves.
    {
        Transacao t(conn());
        ExecutaQuery("insert into connection_t values (6)");
        t.commit();
    }
    EXPECT_EQ(rowCount(), 2); // 5 (autocommitted) and 6
}

} // namespace

namespace {

class LimitedConnection : public LostConnection {};

// Within a time limit the server's name is looked up apart and its addresses handed to libpq,
// which still finds the password by the name; the limits reach the session.
TEST_F(LimitedConnection, ByNameWithinALimitAndWithTheLimitsInTheSession)
{
    Connection c;
    ConnectionSettings s = database().settings();
    s.server = QStringLiteral("localhost");
    s.port = qEnvironmentVariable("PGPORT");
    s.connectTimeoutMs = 2000;
    s.statementTimeoutMs = 1500;
    s.networkTimeoutMs = 3000;
    c.open(s);
    const Value v = EncontraValor(c, "select current_setting('statement_timeout'), current_setting('tcp_user_timeout'), "
                                     "current_setting('tcp_keepalives_idle'), inet_server_addr() is not null");
    EXPECT_EQ(v[0].toString(), "1500ms");
    EXPECT_EQ(v[1].toString(), "3000");   // ms
    EXPECT_EQ(v[2].toString(), "3");      // s
    EXPECT_TRUE(v[3].toBool());
    const DbError demorado = errorOf([&] { c.exec("select pg_sleep(5)"); });
    EXPECT_EQ(demorado.sqlState(), "57014");

    s.server = QStringLiteral("nao-existe.invalid");
    const DbError semNome = errorOf([&] { Connection().open(s); });
    EXPECT_EQ(semNome.sqlState(), "08001");
    EXPECT_TRUE(semNome.message().contains("nao-existe.invalid")) << semNome.message().toStdString();
}

} // namespace
