// The data module: schema check, new-record defaults, saving rows one transaction each, and
// the report viewer's configuration file.

#include "common/db/sqlhelpers.h"
#include "common/schema/schema.h"
#include "common/util/inifile.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "support/pgtest.h"

#include <QFile>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::db;
using namespace corvane::pos;

namespace {

// Each test changes the schema: a fresh copy of the demo shop for each.
class DataModule : public corvane::test::PgTest {
protected:
    // Suite-level setup is emptied and TearDown runs the suite teardown after every test, so no
    // test sees the schema changes another made.
    static void SetUpTestSuite() {}
    void TearDown() override { TearDownTestSuite(); }
    void SetUp() override
    {
        // Each test gets its own copy of the demo shop, built before the data module connects to
        // it.
        setUpDatabase(true);
        // The data module reads and writes its ini files in this temporary folder, so
        // CorvanePDV.ini and conf.ini vanish with the fixture.
        dm = std::make_unique<TDM>(dir.path());
        // The module's own connection is a different session from the one the fixture's query
        // helpers use, which is what lets a test see whether a save has been committed.
        dm->FDDBCorvane.open(database().settings());
    }
    // Joins every public column's table, name, type, nullability and default into one string
    // ordered by table and column, so any added, dropped, retyped or re-defaulted column changes
    // it; triggers are not part of it.
    QString schemaSnapshot()
    {
        return EncontraValor("select string_agg(table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable "
                             "|| ' ' || coalesce(column_default, ''), ',' order by table_name, column_name)::varchar "
                             "from information_schema.columns where table_schema = 'public'")
            .toString();
    }
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
};

TEST_F(DataModule, SchemaCheckOnAnUpToDateDatabaseChangesNothing)
{
    const QString before = schemaSnapshot();
    QStringList shown;
    // Only the first run gets a progress callback; running the check twice shows that a second
    // pass on a current database also changes nothing.
    dm->ValidaBanco([&](const QString &m) { shown << m; });
    dm->ValidaBanco();
    EXPECT_EQ(schemaSnapshot(), before);
    EXPECT_EQ(shown, QStringList{"Conferindo tabelas..."});
    // Triggers are outside the snapshot, so they are counted here: three user triggers.
    EXPECT_EQ(EncontraValor("select count(*) from pg_trigger where not tgisinternal").toInt(), 3);
}

// Against the catalogue the check sends nothing for what is current, and for what is not the
// statements it always sent: a missing column, a column not yet widened, a trigger changed.
TEST_F(DataModule, SchemaCheckChangesOnlyWhatTheCatalogueLacks)
{
    // One check first, so that the catalogue starts current and nothing is pending.
    dm->ValidaBanco();
    // Reads the live catalogue and collects the table text and the column texts; empty strings
    // mean nothing to send for that table and are dropped, so an up-to-date database gives an
    // empty list.
    const auto textos = [this] {
        const schema::Catalogue cat = schema::readCatalogue(dm->FDDBCorvane);
        QStringList t{schema::checkTablesText(&cat)};
        for (const QString &c : schema::checkColumnTexts(&cat))
            t << c;
        t.removeAll(QString());
        return t;
    };
    EXPECT_EQ(textos(), QStringList());

    // One change of each kind: a dropped column, a column retyped to varchar(20) where the check
    // wants bpchar(5), and a trigger recreated for update where the check's trigger fires after
    // insert.
    ExecutaQuery("alter table usu drop column usudesc; alter table pdv alter column pdvtefrede type varchar(20); "
                 "drop trigger t_registrar_mv on pag; "
                 "create trigger t_registrar_mv after update on pag for each row execute procedure ft_registrar_mv()");
    const QStringList pendentes = textos();
    // One text per change, with the trigger's text first, then pdv's, then usu's.
    ASSERT_EQ(pendentes.size(), 3) << pendentes.join(u'\n').toStdString();
    EXPECT_EQ(pendentes[0], "DROP TRIGGER IF EXISTS t_registrar_mv ON public.pag; create trigger t_registrar_mv after insert     on"
                            "     public.pag for each row execute procedure ft_registrar_mv()");
    EXPECT_TRUE(pendentes[1].endsWith("ALTER TABLE public.pdv ALTER COLUMN pdvtefrede TYPE bpchar(5) USING pdvtefrede::bpchar"));
    EXPECT_TRUE(pendentes[2].startsWith("ALTER TABLE public.usu ADD COLUMN IF NOT EXISTS usudesc numeric(14, 4)"));

    // Running the check sends those texts, after which nothing is pending and the column is back
    // to character(5).
    dm->ValidaBanco();
    EXPECT_EQ(textos(), QStringList());
    EXPECT_EQ(EncontraValor("select format_type(atttypid, atttypmod) from pg_attribute "
                            "where attrelid = 'pdv'::regclass and attname = 'pdvtefrede'")
                  .toString(),
              "character(5)");
}

TEST_F(DataModule, SchemaCheckCreatesAMissingTableWithItsColumnsButNoKey)
{
    // The whole table goes, so the check has to create it again rather than add columns.
    ExecutaQuery("drop table mv");
    dm->ValidaBanco();
    const Value cols = EncontraValor("select count(*), count(*) filter (where column_name = 'mvcod') "
                                     "from information_schema.columns where table_name = 'mv'");
    // All 23 columns come back, but mvcod is not among them, and the new table is empty.
    EXPECT_EQ(cols[0].toInt(), 23);
    EXPECT_EQ(cols[1].toInt(), 0);
    EXPECT_EQ(EncontraValor("select count(*) from mv").toInt(), 0);
}

TEST_F(DataModule, SchemaCheckStopsAtTheFirstFailingText)
{
    // prosta NOT NULL cannot be added to a pro that has rows: pro's text fails and the texts of
    // seq, trib and usu never run (seq is created, without columns, by the first text).
    ExecutaQuery("alter table pro drop column prosta; drop table seq; alter table usu drop column usudesc");
    EXPECT_THROW(dm->ValidaBanco(), DbError);
    EXPECT_TRUE(Encontrou("select 1 from pg_tables where tablename = 'seq'"));
    EXPECT_EQ(EncontraValor("select count(*) from information_schema.columns where table_name = 'seq'").toInt(), 0);
    EXPECT_FALSE(Encontrou("select 1 from information_schema.columns where table_name = 'usu' and column_name = 'usudesc'"));
    // Texts before it stay applied.
    EXPECT_EQ(EncontraValor("select character_maximum_length from information_schema.columns "
                            "where table_name = 'pdv' and column_name = 'pdvtefrede'").toInt(), 5);
}

TEST_F(DataModule, LineNumbersContinueAfterACancelledLine)
{
    // The receipt's new-record default takes the till number from this value, as the cuppdvnum
    // check shows.
    NumeroPDVLogado = "001";
    dm->FDQueryAbertura.open();
    // cupcod=0 matches no row: an empty dataset to append the receipt to.
    dm->FDQueryCup.setSql("select * from cupom where cupcod=0");
    dm->FDQueryCup.open();
    // Appending fills cupcod with a positive number before anything is typed.
    dm->FDQueryCup.append();
    const auto cupcod = dm->FDQueryCup.field("cupcod").toInt();
    EXPECT_GT(cupcod, 0);
    EXPECT_EQ(dm->FDQueryCup.field("cuppdvnum").toString(), "001");
    dm->FDQueryCup.setField("cuplojacod", 1);
    dm->FDQueryCup.setField("cuppdvcod", 1);
    dm->FDQueryCup.setField("cupopnfcod", 2);
    dm->FDQueryCup.setField("cupsta", "ABERTO");
    dm->FDQueryCup.post();
    // Reopening on the saved receipt is what the lines' dataset follows, so new lines take its
    // code.
    dm->FDQueryCup.setSql("select * from cupom where cupcod=:0");
    dm->FDQueryCup.setParams(Value(cupcod));
    dm->FDQueryCup.open();   // the lines follow the receipt

    // Two lines of one unit each, numbered 1 and 2.
    for (int i = 0; i < 2; ++i) {
        dm->FDQueryItem.append();
        dm->FDQueryItem.setField("itemqt", 1);
        dm->FDQueryItem.post();
    }
    ExecutaQuery("update item set itemcanchorario = now() where itemcupcod = :0 and itemseq = 2", cupcod);
    dm->FDQueryItem.append();
    EXPECT_EQ(dm->FDQueryItem.field("itemseq").toInt(), 3);
    EXPECT_EQ(dm->FDQueryItem.field("itemcupcod").toInt(), cupcod);
    // The line copies the receipt's cupopnfcod, set to 2 above.
    EXPECT_EQ(dm->FDQueryItem.field("itemopnfcod").toInt(), 2);
    dm->FDQueryItem.post();
    EXPECT_EQ(EncontraValor("select string_agg(itemseq::text, ',' order by itemseq)::varchar from item where itemcupcod = :0",
                            cupcod).toString(), "1,2,3");
}

TEST_F(DataModule, ARefusedSaveIsRolledBackAndReported)
{
    dm->FDQueryEstado.open();
    ASSERT_EQ(dm->FDQueryEstado.recordCount(), 1);
    dm->FDQueryEstado.edit();
    // The text is longer than the column allows, so the database refuses the save.
    dm->FDQueryEstado.setField("estdes", "UM TEXTO LONGO DEMAIS PARA O ESTADO");
    EXPECT_THROW(dm->FDQueryEstado.post(), DbError);
    // The screen shows what the database holds, and the next save works.
    EXPECT_EQ(dm->FDQueryEstado.field("estdes").toString(), "LIVRE");
    dm->FDQueryEstado.edit();
    dm->FDQueryEstado.setField("estdes", "VENDA");
    dm->FDQueryEstado.post();
    EXPECT_EQ(EncontraValor("select estdes from estado").toString(), "VENDA");

    // A new row the database refuses leaves no row, in the table or on the screen.
    dm->FDQueryMv.open();
    // The row count before the refused insert, compared afterwards to show that the appended row
    // is gone from the dataset too.
    const int before = dm->FDQueryMv.recordCount();
    dm->FDQueryMv.append();
    dm->FDQueryMv.setField("mvtipo", "SUPRIMENTO_DEMAIS");
    EXPECT_THROW(dm->FDQueryMv.post(), DbError);
    EXPECT_EQ(dm->FDQueryMv.recordCount(), before);
    EXPECT_FALSE(Encontrou("select 1 from mv where mvtipo like 'SUPRIMENTO%'"));
    // The refused save leaves no transaction open on the test's connection.
    EXPECT_FALSE(conn().inTransaction());
}

TEST_F(DataModule, SavesInsideATransactionStandOrFallTogether)
{
    auto &estado = dm->FDQueryEstado;
    auto &conn = dm->FDDBCorvane;
    estado.open();
    {
        Transacao t(conn);
        estado.edit();
        estado.setField("estdes", "VENDA");
        // Inside a Transacao the post joins it instead of committing on its own.
        estado.post();   // part of t: not committed by itself
        EXPECT_TRUE(conn.inTransaction());
        // The helper's separate session still reads the old value, so the change is not committed.
        EXPECT_EQ(EncontraValor("select estdes from estado").toString(), "LIVRE");   // another session
        // A second Transacao on a connection that already has one throws.
        EXPECT_THROW(Transacao{conn}, DbError);   // never nested
    }   // no commit: rolled back
    EXPECT_FALSE(conn.inTransaction());
    // Reopened to show that leaving the block without commit rolled the change back.
    estado.open();
    EXPECT_EQ(estado.field("estdes").toString(), "LIVRE");

    // A refused save inside leaves the whole transaction to its owner.
    try {
        Transacao t(conn);
        estado.edit();
        estado.setField("estdes", "PAGAMENTO");
        estado.post();
        dm->FDQueryMv.open();
        dm->FDQueryMv.append();
        dm->FDQueryMv.setField("mvtipo", "SUPRIMENTO_DEMAIS");
        // This post is refused and throws, so the commit below is never reached and the
        // transaction is left without a commit.
        dm->FDQueryMv.post();
        t.commit();
        ADD_FAILURE() << "the refused save did not raise";
    } catch (const DbError &) {
        // The dataset still shows PAGAMENTO after the rollback, so the owner re-reads it.
        estado.open();   // the owner re-reads what it showed
    }
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(EncontraValor("select estdes from estado").toString(), "LIVRE");
    EXPECT_EQ(estado.field("estdes").toString(), "LIVRE");

    {
        Transacao t(conn);
        estado.edit();
        estado.setField("estdes", "GAVETA");
        estado.post();
        // Only an explicit commit makes the change visible to the other session.
        t.commit();
    }
    EXPECT_EQ(EncontraValor("select estdes from estado").toString(), "GAVETA");
}

TEST_F(DataModule, IniSettingsConfFileAndConnectionErrors)
{
    QFile ini(dir.filePath("CorvanePDV.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Without a port key, reading it yields the text "Erro ao ler o valor", which becomes the
    // port.
    ini.write("[Local]\nserver=127.0.0.1\nuser_name=postgres\ndatabase=loja\n");   // no port
    ini.close();
    TDM other(dir.path());
    try {
        // Creating the module reads the ini and tries to connect; the bad port makes the
        // connection fail with a DbError whose message carries that text.
        other.DataModuleCreate();
        FAIL() << "a port of 'Erro ao ler o valor' cannot connect";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains("Erro ao ler o valor")) << qPrintable(e.message());
    }
    EXPECT_EQ(other.port, "Erro ao ler o valor");
    // PodeIniciar still returns true and writes conf.ini; calling it twice shows that the file is
    // rewritten, not appended to.
    EXPECT_TRUE(other.PodeIniciar());
    EXPECT_TRUE(other.PodeIniciar());   // rewritten, one section
    const IniFile conf(dir.filePath("conf.ini"));
    EXPECT_EQ(conf.readString("Jasper", "driverName"), "org.postgresql.Driver");
    // The report viewer's JDBC url is server, port and database from the ini, so the bad port text
    // goes into it unchanged.
    EXPECT_EQ(conf.readString("Jasper", "url"), "jdbc:postgresql://127.0.0.1:Erro ao ler o valor/loja");
    EXPECT_EQ(conf.readString("Jasper", "userName"), CORVANE_VIEWER_USER);
    QFile f(dir.filePath("conf.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("[Jasper]"), 1);
    // conf.ini is left unreadable to group and others.
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

} // namespace
