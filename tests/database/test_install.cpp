// The installer as a person runs it: refusal, upgrade, failures that leave nothing behind,
// and the report viewer's read-only role.

#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

#include <QProcess>

using namespace corvane;
using namespace corvane::db;

namespace {

// Exit code and UTF-8 decoded output streams of one installer run.
struct InstallRun {
    int code;
    QString out;
    QString err;
};

// Runs the installer binary from the build tree with the current environment overridden by env,
// and waits up to 120 seconds before collecting the exit code and both streams.
InstallRun install(const QStringList &args, const QMap<QString, QString> &env = {})
{
    QProcess p;
    auto e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(CORVANE_BINARY_DIR "/tools/dbinstall/corvane-db-install"), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Runs sql on the postgres database, since a database cannot be created or dropped from a
// connection to itself.
void admin(const QString &sql)
{
    Connection c;
    c.open(ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
    c.exec(sql);
}

bool databaseExists(const QString &name)
{
    Connection c;
    c.open(ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
    return Encontrou(c, "select 1 from pg_database where datname = :0", name);
}

class Installer : public ::testing::Test {
protected:
    // FORCE ends sessions still open on the database, such as a Connection kept by a test, so the
    // drop does not fail on them.
    void TearDown() override { admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name)); }
    // The process id and the run's random seed keep the database name apart from other runs.
    QString name = QStringLiteral("inst_%1_%2").arg(getpid()).arg(::testing::UnitTest::GetInstance()->random_seed());
};

TEST_F(Installer, RefusesAnInstalledDatabaseAndUpgradeRestoresWhatIsMissing)
{
    InstallRun r = install({name});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains("27 UFs, 5570 municípios")) << qPrintable(r.out);

    Connection c;
    c.open(ConnectionSettings{{}, {}, {}, {}, name});
    // A row only the test adds, used later to show that the upgrade keeps existing data.
    ExecutaQuery(c, "insert into estado (estdes) values ('LIVRE')");
    r = install({"--demo", name});
    // Code 2 marks a database that already holds the tables; the --demo data must not be loaded.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("já contém as tabelas")) << qPrintable(r.err);
    EXPECT_FALSE(Encontrou(c, "select 1 from emp"));   // nothing loaded

    // Something goes missing; the upgrade brings back only that and keeps the data.
    ExecutaQuery(c, "alter table pdv drop column pdvusatef; drop index item_cupcod_seq_idx; "
                    "drop function f_ratear_desconto(int4); delete from mun where munufsigla = 'AC'");
    // --upgrade must recreate the dropped column, index and function and refill the deleted mun
    // rows to the full count, leaving the estado row alone.
    r = install({"--upgrade", name});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_TRUE(Encontrou(c, "select 1 from information_schema.columns where table_name = 'pdv' and column_name = 'pdvusatef'"));
    EXPECT_TRUE(Encontrou(c, "select 1 from pg_indexes where indexname = 'item_cupcod_seq_idx'"));
    EXPECT_TRUE(Encontrou(c, "select 1 from pg_proc where proname = 'f_ratear_desconto'"));
    EXPECT_EQ(EncontraValor(c, "select count(*) from mun").toInt(), 5570);
    EXPECT_EQ(EncontraValor(c, "select estdes from estado").toString(), "LIVRE");
}

TEST_F(Installer, AFailedInstallationLeavesNothing)
{
    // A database the installer created is removed again.
    InstallRun r = install({name}, {{"CORVANE_VIEWER_USER", "pg_reserved"}});
    // PostgreSQL reserves role names starting with pg_, so the viewer role cannot be created; the
    // run ends with code 1 and the database it created is removed.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("instalação cancelada, nada foi gravado")) << qPrintable(r.err);
    EXPECT_FALSE(databaseExists(name));

    // An existing database keeps only what it had.
    admin(QStringLiteral("CREATE DATABASE %1").arg(name));
    {
        Connection c;
        c.open(ConnectionSettings{{}, {}, {}, {}, name});
        ExecutaQuery(c, "create table mun (x int)");
    }
    // Here the database existed before, so after the failure it must survive, holding only the
    // test's own mun table.
    r = install({name});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(databaseExists(name));
    Connection c;
    c.open(ConnectionSettings{{}, {}, {}, {}, name});
    EXPECT_FALSE(Encontrou(c, "select 1 from pg_tables where schemaname = 'public' and tablename <> 'mun'"));
}

TEST_F(Installer, BadConnectionOrArgumentsAreReported)
{
    // A port that is not a number makes the connection fail, and the error must quote the value
    // back.
    InstallRun r = install({name}, {{"PGPORT", "Erro ao ler o valor"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("não foi possível conectar ao servidor PostgreSQL")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("Erro ao ler o valor")) << qPrintable(r.err);

    r = install({});
    // No arguments is a usage error with its own exit code.
    EXPECT_EQ(r.code, 64);
    EXPECT_TRUE(r.err.contains("uso: db-install"));
}

// The report viewer reads every table but writes nothing.
class ViewerRole : public corvane::test::PgTest {};

TEST_F(ViewerRole, ReadsButCannotWrite)
{
    Connection viewer;
    viewer.open(ConnectionSettings{{}, {}, QStringLiteral("consulta"), QStringLiteral("quintar"), database().name()});
    EXPECT_EQ(EncontraValor(viewer, "select count(*) from uf").toInt(), 27);
    EXPECT_NO_THROW(EncontraValor(viewer, "select count(*) from cupom"));
    EXPECT_THROW(ExecutaQuery(viewer, "insert into estado (estdes) values ('X')"), DbError);
    // Turning off default_transaction_read_only in the same session must not allow the write, so
    // the refusal cannot rest on that setting alone.
    EXPECT_THROW(ExecutaQuery(viewer, "set default_transaction_read_only = off; insert into estado (estdes) values ('X')"), DbError);
    // Password digests and the till's secrets stay hidden; the rest of those tables is readable.
    EXPECT_NO_THROW(EncontraValor(viewer, "select usuusuario, pdvnum from usu, pdv"));
    // The refusal is per column: these tables are readable, but ususenha and pdvcsc are not.
    EXPECT_THROW(EncontraValor(viewer, "select ususenha from usu"), DbError);
    EXPECT_THROW(EncontraValor(viewer, "select pdvcsc from pdv"), DbError);
}

TEST_F(Installer, RefusesAnAdministratorAsTheViewerAndKeepsKeysAheadOfRows)
{
    // An administrator given as the viewer user is refused with code 1, and a plain install of the
    // same name must still succeed afterwards.
    InstallRun r = install({name}, {{"CORVANE_VIEWER_USER", qEnvironmentVariable("PGUSER", "postgres")}});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("privilégios de administração")) << qPrintable(r.err);

    r = install({name});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    Connection c;
    c.open(ConnectionSettings{{}, {}, {}, {}, name});
    // A sequence lost on a database with receipts comes back after the highest key.
    ExecutaQuery(c, "alter table cupom alter column cupcod drop default; drop sequence cupom_cupcod_seq; "
                    "insert into cupom (cupcod, cuplojacod, cuppdvcod) values (41, 1, 1), (42, 1, 1)");
    r = install({"--upgrade", name});
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // With keys 41 and 42 present, the recreated sequence starts after the highest key, so nextval
    // gives 43 and the next default insert takes 44.
    EXPECT_EQ(EncontraValor(c, "select nextval('cupom_cupcod_seq')").toInt(), 43);
    EXPECT_EQ(EncontraValor(c, "insert into cupom (cuplojacod, cuppdvcod) values (1, 1) returning cupcod").toInt(), 44);
}

} // namespace
