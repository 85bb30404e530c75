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

const QString kPerdida =
    QStringLiteral("A conexão com o banco de dados foi perdida e a operação não foi concluída.");

class ConexaoPerdida : public PgTest {
protected:
    static void SetUpTestSuite()
    {
        PgTest::SetUpTestSuite();
        ExecutaQuery("create table conexao_t (n int4 primary key)");
    }
    void SetUp() override { ExecutaQuery("delete from conexao_t"); }

    static qint64 sessao() { return EncontraValor("select pg_backend_pid()").toInt(); }
    static qint64 linhas()
    {
        // Read on a session of its own: what the database holds, whatever the tested one did.
        Connection outra;
        outra.open(database().settings());
        return EncontraValor(outra, "select count(*) from conexao_t").toInt();
    }

    // Runs the statement and returns the error it raised.
    static DbError falha(const std::function<void()> &comando)
    {
        try {
            comando();
        } catch (const DbError &e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return DbError({});
    }

    // The server ends the session again while the database refuses new ones, and lets them
    // in again at the end of the test whatever happens.
    struct SemNovasSessoes {
        explicit SemNovasSessoes(const QString &banco) : banco_(banco) { permitir(false); }
        ~SemNovasSessoes() { permitir(true); }
        void permitir(bool sim)
        {
            Connection admin;
            admin.open(ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
            admin.exec(QStringLiteral("alter database %1 with allow_connections %2")
                           .arg(admin.quoteIdentifier(banco_), sim ? "true" : "false"));
        }
        QString banco_;
    };
};

TEST_F(ConexaoPerdida, NextStatementFailsWordedAndTheOneAfterRunsOnANewSession)
{
    // Each way a statement reaches the server: prepared with parameters (already prepared on
    // the old session), the simple protocol, and a helper that words its own error.
    struct Caso {
        const char *nome;
        std::function<void()> comando;
    };
    const Caso casos[] = {
        {"prepared", [] { ExecutaQuery("insert into conexao_t values (:0)", 7); }},
        {"simple", [] { ExecutaQuery("insert into conexao_t values (8)"); }},
        {"EncontraValor", [] { EncontraValor("select count(*) from conexao_t where n = :0", 7); }},
        {"COPY", [] { conn().copyIn("copy conexao_t from stdin", "9\n"); }},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ExecutaQuery("delete from conexao_t");
        c.comando(); // prepares what it uses on the session about to end
        ExecutaQuery("delete from conexao_t");
        const qint64 antes = sessao();
        terminateSessions(database().name());

        const DbError e = falha(c.comando);
        EXPECT_TRUE(e.connectionLost()) << e.sqlState().toStdString();
        EXPECT_EQ(e.sqlState(), "08006");
        EXPECT_TRUE(e.message().contains(kPerdida)) << e.message().toStdString();
        EXPECT_FALSE(conn().isOpen());
        EXPECT_FALSE(conn().inTransaction());

        c.comando();
        EXPECT_NE(sessao(), antes);
        EXPECT_TRUE(conn().isOpen());
    }
    EXPECT_EQ(linhas(), 1);
}

TEST_F(ConexaoPerdida, ServerRefusingNewSessionsIsSaidAndTheTillRecoversWhenItTakesThemAgain)
{
    {
        SemNovasSessoes recusa(database().name());
        terminateSessions(database().name());
        EXPECT_EQ(falha([] { sessao(); }).sqlState(), "08006");
        for (int tentativa = 0; tentativa < 2; ++tentativa) {
            const DbError e = falha([] { ExecutaQuery("insert into conexao_t values (1)"); });
            EXPECT_EQ(e.sqlState(), "08001");
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Sem conexão com o banco de dados.")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("not currently accepting connections")) ||
                        e.message().contains(QStringLiteral("não está aceitando")))
                << e.message().toStdString();
        }
    }
    ExecutaQuery("insert into conexao_t values (1)");
    EXPECT_EQ(linhas(), 1);
}

TEST_F(ConexaoPerdida, StartWithoutTheDatabaseSaysSoAndThatOnlyANewStartHelps)
{
    Connection semBanco;
    ConnectionSettings s = database().settings();
    s.database += QStringLiteral("_inexistente");
    const DbError abrir = falha([&] { semBanco.open(s); });
    EXPECT_EQ(abrir.sqlState(), "08001");
    EXPECT_TRUE(abrir.message().startsWith(QStringLiteral("Sem conexão com o banco de dados.")))
        << abrir.message().toStdString();
    const DbError depois = falha([&] { semBanco.exec(QStringLiteral("select 1")); });
    EXPECT_EQ(depois.sqlState(), "08003");
    EXPECT_TRUE(depois.message().contains(QStringLiteral("abra o programa novamente")))
        << depois.message().toStdString();
}

TEST_F(ConexaoPerdida, TransactionThatLostItsSessionIsNeverReportedSaved)
{
    // Lost between two statements: the second fails, nothing is left to roll back, and the
    // next transaction starts on a new session.
    {
        Transacao t(conn());
        ExecutaQuery("insert into conexao_t values (1)");
        terminateSessions(database().name());
        EXPECT_TRUE(falha([] { ExecutaQuery("insert into conexao_t values (2)"); }).connectionLost());
        EXPECT_FALSE(conn().inTransaction());
        EXPECT_TRUE(falha([&] { t.commit(); }).connectionLost());
    } // the rollback of a session that is gone does nothing and raises nothing
    EXPECT_EQ(linhas(), 0);

    // Lost just before COMMIT: the COMMIT says the outcome must be checked.
    {
        Transacao t(conn());
        ExecutaQuery("insert into conexao_t values (3)");
        terminateSessions(database().name());
        const DbError e = falha([&] { t.commit(); });
        EXPECT_EQ(e.sqlState(), "08007");
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("A conexão com o banco de dados foi perdida durante a gravação.")))
            << e.message().toStdString();
    }
    EXPECT_EQ(linhas(), 0);

    // A statement of the lost transaction that ran on the new session anyway (an error
    // swallowed by its caller) does not make a COMMIT without a transaction look like success.
    conn().begin();
    terminateSessions(database().name());
    falha([] { ExecutaQuery("insert into conexao_t values (4)"); });
    ExecutaQuery("insert into conexao_t values (5)");
    EXPECT_TRUE(falha([] { conn().commit(); }).connectionLost());

    // The next transaction after all that saves.
    {
        Transacao t(conn());
        ExecutaQuery("insert into conexao_t values (6)");
        t.commit();
    }
    EXPECT_EQ(linhas(), 2); // 5 (autocommitted) and 6
}

} // namespace
