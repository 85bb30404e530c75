// Saving rows of a dataset: alone, each post is one transaction; inside the caller's
// transaction, posts go with its next statement or its COMMIT, and a refusal anywhere leaves
// every row as the database holds it.

#include "common/db/dataset.h"
#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"
#include "support/sessions.h"

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

class Saving : public PgTest {
protected:
    static void SetUpTestSuite()
    {
        PgTest::SetUpTestSuite();
        ExecutaQuery("create table dataset_t (id serial primary key, n int4 not null unique, t varchar(5))");
    }
    void SetUp() override
    {
        ExecutaQuery("truncate dataset_t restart identity");
        ExecutaQuery("insert into dataset_t (n, t) values (1, 'um')");
        ds.setSql(QStringLiteral("select * from dataset_t order by n"));
        ds.open();
    }
    static QString held()
    {
        // What the database holds, read on a session of its own.
        Connection other;
        other.open(database().settings());
        return EncontraValor(other, "select coalesce(string_agg(id || ':' || n || ':' || coalesce(t, '-'), ' ' order by n), '') from dataset_t")
            .toString();
    }
    QString shown()
    {
        QStringList rows;
        for (int r = 0; r < ds.recordCount(); ++r)
            rows << QStringLiteral("%1:%2:%3").arg(ds.fieldAt(r, "id").toString(), ds.fieldAt(r, "n").toString(),
                                                   ds.fieldAt(r, "t").isEmpty() ? QStringLiteral("-") : ds.fieldAt(r, "t").toString());
        return rows.join(u' ');
    }
    void add(int n, const char *t)
    {
        ds.append();
        ds.setField("n", n);
        ds.setField("t", QString::fromUtf8(t));
        ds.post();
    }
    Dataset ds{conn(), QStringLiteral("dataset_t")};
};

TEST_F(Saving, APostAloneIsSavedWithWhatTheDatabaseGaveIt)
{
    add(2, "dois");
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(held(), "1:1:um 2:2:dois");
    EXPECT_EQ(shown(), "1:1:um 2:2:dois");   // the key the column's default gave

    // Refused: the row goes away, the error is the server's.
    try {
        add(1, "x");
        ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::UniqueViolation);
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(shown(), "1:1:um 2:2:dois");

    // The row was deleted under the screen: nothing updated, said, and the row as it was.
    ExecutaQuery("delete from dataset_t where n = 2");
    ds.last();
    ds.edit();
    ds.setField("t", QStringLiteral("novo"));
    try {
        ds.post();
        ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains("não foi encontrado")) << e.message().toStdString();
    }
    EXPECT_EQ(shown(), "1:1:um 2:2:dois");
}

TEST_F(Saving, PostsOfATransactionStandOrFallWithIt)
{
    {
        Transacao t(conn());
        add(2, "dois");
        ds.first();
        ds.edit();
        ds.setField("t", QStringLiteral("UM"));
        ds.post();
        EXPECT_EQ(held(), "1:1:um");   // nothing sent yet, nothing seen elsewhere
        t.commit();
    }
    EXPECT_EQ(held(), "1:1:UM 2:2:dois");
    EXPECT_EQ(shown(), "1:1:UM 2:2:dois");

    // The third post is refused at the COMMIT: the two before it go back too, in the database
    // and on the screen.
    {
        Transacao t(conn());
        ds.first();
        ds.edit();
        ds.setField("t", QStringLiteral("uno"));
        ds.post();
        add(3, "tres");
        add(4, "longo demais");
        try {
            t.commit();
            ADD_FAILURE() << "no error";
        } catch (const DbError &e) {
            EXPECT_EQ(e.sqlState(), "22001") << e.message().toStdString();
        }
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(held(), "1:1:UM 2:2:dois");
    EXPECT_EQ(shown(), "1:1:UM 2:2:dois");
}

TEST_F(Saving, ReadingARowOnItsWaySendsIt)
{
    Transacao t(conn());
    add(2, "dois");
    // The key is the database's: reading it sends the row, inside the transaction.
    EXPECT_EQ(ds.field("id").toInt(), 2);
    EXPECT_TRUE(conn().inTransaction());
    EXPECT_EQ(EncontraValor("select count(*) from dataset_t").toInt(), 2);
    EXPECT_EQ(held(), "1:1:um");
    t.commit();
    EXPECT_EQ(held(), "1:1:um 2:2:dois");
}

TEST_F(Saving, ALostConnectionLeavesTheOutcomeToCheckAndOnlyWhatTheDatabaseHolds)
{
    {
        Transacao t(conn());
        add(2, "dois");
        corvane::test::terminateSessions(database().name());
        try {
            t.commit();
            ADD_FAILURE() << "no error";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::CommitUnknown) << e.message().toStdString();
        }
    }
    EXPECT_EQ(shown(), "1:1:um");

    // A post alone that cannot even reach the server: said, and the row goes away.
    {
        Connection admin;
        admin.open(ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
        const QString db = admin.quoteIdentifier(database().name());
        admin.exec(QStringLiteral("alter database %1 with allow_connections false").arg(db));
        corvane::test::terminateSessions(database().name());
        try {
            add(2, "dois");
            ADD_FAILURE() << "no error";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.connectionLost()) << e.sqlState().toStdString();
        }
        admin.exec(QStringLiteral("alter database %1 with allow_connections true").arg(db));
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(shown(), "1:1:um");
    // The next save runs on a new session.
    add(3, "tres");
    EXPECT_TRUE(held().startsWith("1:1:um ") && held().endsWith(":3:tres")) << held().toStdString();
}

} // namespace
