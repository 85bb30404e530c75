// The installed database against the schema description: every table, column, type, NULL
// constraint and default, the key columns with their sequences, primary keys and triggers.

#include "common/db/sqlhelpers.h"
#include "common/schema/schema.h"
#include "support/pgtest.h"

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

// Fixture for comparing two kinds of tables in one text form: the installed tables, and scratch
// copies built from the schema description. describe reads those forms from the server's
// catalogues.
class InstalledSchema : public PgTest {
protected:
    // One column as the server reports it: type includes its modifier (so varchar(80) or
    // numeric(14, 4), not the bare type), and defaultExpr is the deparsed default, empty when the
    // column has none.
    struct Col {
        QString type;
        bool notNull;
        QString defaultExpr;
    };
    // Column name -> canonical type, NOT NULL, default, as the server describes them.
    static std::map<QString, Col> describe(const QString &relation)
    {
        std::map<QString, Col> out;
        // attnum > 0 leaves out system columns and attisdropped leaves out dropped ones, which
        // stay in pg_attribute. The name goes through regclass, so an unknown relation is a server
        // error rather than an empty map.
        const Result r = conn().exec(
            "select a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
            "coalesce(pg_get_expr(d.adbin, d.adrelid), '') "
            "from pg_attribute a left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
            "where a.attrelid = :0::regclass and a.attnum > 0 and not a.attisdropped",
            relation);
        for (int i = 0; i < r.rows(); ++i)
            out[r.text(i, 0)] = Col{r.text(i, 1), r.text(i, 2) == u"t", r.text(i, 3)};
        return out;
    }
};

TEST_F(InstalledSchema, EveryTableHasExactlyTheDescribedColumns)
{
    for (const schema::Table &t : schema::tables()) {
        SCOPED_TRACE(qPrintable(t.name));
        // The server canonicalises the described types and defaults through a scratch table.
        QStringList defs;
        for (const schema::Column &c : t.columns) {
            QString d = c.name + u' ' + c.installedType();
            if (!c.defaultSql.isEmpty())
                d += " DEFAULT " + c.defaultSql;
            if (!c.nullable)
                d += " NOT NULL";
            defs << d;
        }
        conn().exec(QStringLiteral("create temp table expected_%1 (%2)").arg(t.name, defs.join(", ")));
        auto expected = describe("expected_" + t.name);
        const auto installed = describe("public." + t.name);

        // The key column is judged apart: integer, NOT NULL and, when a sequence is named,
        // defaulting to nextval of it. Its installed entry is then copied into expected
        // (operator[] adds it if the description lacks it), so the loop below compares it with
        // itself.
        if (!t.keyColumn.isEmpty()) {
            ASSERT_TRUE(installed.count(t.keyColumn));
            const Col &key = installed.at(t.keyColumn);
            EXPECT_EQ(key.type, "integer");
            EXPECT_TRUE(key.notNull);
            if (!t.keySequence.isEmpty()) {
                EXPECT_EQ(key.defaultExpr, QStringLiteral("nextval('%1'::regclass)").arg(t.keySequence));
            }
            expected[t.keyColumn] = key;
        }
        // Equal sizes plus every expected name found in installed means the name sets match
        // exactly, so an extra installed column fails here.
        ASSERT_EQ(installed.size(), expected.size());
        for (const auto &[name, col] : expected) {
            SCOPED_TRACE(qPrintable(name));
            ASSERT_TRUE(installed.count(name));
            EXPECT_EQ(installed.at(name).type, col.type);
            EXPECT_EQ(installed.at(name).notNull, col.notNull);
            EXPECT_EQ(installed.at(name).defaultExpr, col.defaultExpr);
        }
    }
}

TEST_F(InstalledSchema, KeysSequencesAndTriggers)
{
    for (const schema::Table &t : schema::tables()) {
        SCOPED_TRACE(qPrintable(t.name));
        // Key columns are joined in conkey order by array_position, so a two-column key must also
        // match the described column order.
        const Value pk = EncontraValor(
            "select string_agg(a.attname, ', ' order by array_position(c.conkey, a.attnum))::varchar "
            "from pg_constraint c join pg_attribute a on a.attrelid = c.conrelid and a.attnum = any(c.conkey) "
            "where c.conrelid = :0::regclass and c.contype = 'p'",
            "public." + t.name);
        EXPECT_EQ(pk.toString(), t.primaryKey.join(", "));
        if (!t.keySequence.isEmpty()) {
            EXPECT_TRUE(Encontrou("select 1 from pg_class where relname = :0 and relkind = 'S'", t.keySequence));
        }
        for (const schema::Trigger &tr : t.triggers)
            EXPECT_TRUE(Encontrou("select 1 from pg_trigger where tgname = :0 and tgrelid = :1::regclass",
                                  {Value(tr.name), Value("public." + t.name)}));
    }
    // pro's key has two columns, in this order.
    EXPECT_EQ(schema::findTable("pro")->primaryKey, (QStringList{"procod", "proembcod"}));
    // These four routines must exist by name in pg_proc; three of them are the trigger functions,
    // including ft_cancelar_cupom.
    EXPECT_EQ(EncontraValor("select count(*) from pg_proc where proname = any(array['ft_registrar_mv', "
                            "'ft_cancelar_cupom', 'ft_cancelar_pag', 'f_ratear_desconto'])").toInt(), 4);
}

TEST_F(InstalledSchema, ReferenceTablesHoldThePublishedCodes)
{
    EXPECT_EQ(EncontraValor("select count(*) from uf").toInt(), 27);
    EXPECT_EQ(EncontraValor("select count(*) from mun").toInt(), 5570);
    EXPECT_EQ(EncontraValor("select ufdes from uf where ufsigla = 'SP'").toString(), "São Paulo");
    EXPECT_EQ(EncontraValor("select ufcodibge from uf where ufsigla = 'SP'").toInt(), 35);
    // Integer division 3550308 / 100000 gives 35, SP's code checked just above; the next query
    // demands the same of every municipality.
    EXPECT_EQ(EncontraValor("select mundes from mun where muncodibge = 3550308").toString(), "São Paulo");
    EXPECT_EQ(EncontraValor("select mundes from mun where muncodibge = 1100015").toString(), "Alta Floresta D'Oeste");
    // Every municipality's state exists and its IBGE code starts with the state's code.
    EXPECT_FALSE(Encontrou("select 1 from mun m left join uf u on u.ufsigla = m.munufsigla "
                           "where u.ufsigla is null or m.muncodibge / 100000 <> u.ufcodibge"));
}

// The schema check's texts, generated from the same description, keep their exact form.
TEST(SchemaCheckTexts, StatementsFollowTheDescription)
{
    const QString tables = schema::checkTablesText();
    // The table text is one string of statements joined by "; ", checked for exact wording and
    // order at its start.
    EXPECT_TRUE(tables.startsWith("CREATE TABLE IF NOT EXISTS public.abertura(); ALTER TABLE public.abertura OWNER TO postgres; "
                                  "GRANT ALL ON TABLE public.abertura TO postgres; CREATE TABLE IF NOT EXISTS public.bal()"));
    EXPECT_TRUE(tables.contains("CREATE TABLE IF NOT EXISTS public.cupom(); DROP TRIGGER IF EXISTS t_cancelar_cupom ON public.cupom; "
                                "create trigger t_cancelar_cupom after update     of cupcanchorario on     public.cupom "
                                "for each row execute procedure ft_cancelar_cupom(); ALTER TABLE public.cupom OWNER TO postgres"));
    // The till's own card-transaction table follows the system's tables.
    EXPECT_TRUE(tables.contains("GRANT ALL ON TABLE public.usu TO postgres; CREATE TABLE IF NOT EXISTS public.teftrn()"));
    EXPECT_TRUE(tables.endsWith("GRANT ALL ON TABLE public.teftrn TO postgres"));

    const QStringList columns = schema::checkColumnTexts();
    // Entries follow the table order of the text above, abertura first and bal at index 1. Adding
    // or reordering a described table shifts the fixed indexes 7 and 18 used below.
    ASSERT_EQ(columns.size(), 26);
    EXPECT_TRUE(columns[1].startsWith("ALTER TABLE public.bal ADD COLUMN IF NOT EXISTS balfabricante varchar(80) NULL; "));
    const QString pdv = columns[18];
    EXPECT_TRUE(pdv.contains("ALTER TABLE public.pdv ADD COLUMN IF NOT EXISTS pdvsatversao numeric(14, 4) NULL DEFAULT 0.07"));
    EXPECT_TRUE(pdv.contains("ALTER TABLE public.pdv ADD COLUMN IF NOT EXISTS pdvtefrede bpchar(3) NULL DEFAULT '000'::bpchar"));
    EXPECT_TRUE(pdv.contains("; ALTER TABLE public.pdv ADD COLUMN IF NOT EXISTS pdvdtatualizacao timestamp; "));
    EXPECT_TRUE(pdv.contains("; alter table public.pdv add COLUMN IF NOT EXISTS pdvimpressoramodelo character(20); "));
    // The widening to bpchar(5) must come after the ADD COLUMN as bpchar(3), so an existing
    // database first gets the column and then the wider type.
    EXPECT_TRUE(pdv.endsWith("; ALTER TABLE public.pdv ALTER COLUMN pdvtefrede TYPE bpchar(5) USING pdvtefrede::bpchar"));
    EXPECT_TRUE(columns[7].contains("dqsta varchar(1) NOT NULL DEFAULT 'A'::character varying"));
}

} // namespace
