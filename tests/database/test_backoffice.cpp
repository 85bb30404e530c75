// The back office the sales export writes to: its tables take exactly the exported columns, in
// order, typed as the local ones (the PIS/COFINS code as a number) and keyed by the local keys;
// installing twice changes nothing; f_processar_cupom records a receipt it received and refuses
// one it did not.

#include "common/db/sqlhelpers.h"
#include "common/schema/backoffice.h"
#include "support/pgtest.h"

using namespace corvane;
using namespace corvane::db;
using corvane::test::PgTest;

namespace {

class Backoffice : public PgTest {
protected:
    // Column -> type as the server describes it, in column order.
    static std::vector<std::pair<QString, QString>> describe(const QString &relation)
    {
        const Result r = conn().exec("select attname, format_type(atttypid, atttypmod) from pg_attribute "
                                     "where attrelid = :0::regclass and attnum > 0 and not attisdropped order by attnum",
                                     relation);
        std::vector<std::pair<QString, QString>> out;
        for (int i = 0; i < r.rows(); ++i)
            out.emplace_back(r.text(i, 0), r.text(i, 1));
        return out;
    }
};

TEST_F(Backoffice, TablesTakeTheExportedColumnsTypedAsTheLocalOnes)
{
    for (int vez = 0; vez < 2; ++vez)
        for (const QString &s : schema::backofficeStatements())
            conn().exec(s);

    for (const QString &table : schema::exportTables()) {
        SCOPED_TRACE(qPrintable(table));
        const auto remote = describe("pdv." + table);
        const QStringList &sent = schema::exportColumns(table);
        ASSERT_EQ(remote.size(), static_cast<size_t>(sent.size()));
        std::map<QString, QString> local;
        for (const auto &[name, type] : describe("public." + table))
            local[name] = type;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(remote[static_cast<size_t>(i)].first, sent[i]);
            EXPECT_EQ(remote[static_cast<size_t>(i)].second,
                      sent[i] == u"itemtribcstpiscofinscod" ? QString("numeric") : local[sent[i]])
                << qPrintable(sent[i]);
        }
        const QString prefix = table == u"cupom" ? "cup" : table;
        EXPECT_EQ(EncontraValor("select string_agg(a.attname, ',' order by array_position(i.indkey, a.attnum)) "
                                "from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey) "
                                "where i.indrelid = :0::regclass and i.indisprimary",
                                "pdv." + table)
                      .toString(),
                  prefix + "cod," + prefix + "lojacod," + prefix + "pdvcod");
    }
    EXPECT_EQ(schema::exportColumns("cupom").size(), 47);
    EXPECT_EQ(schema::exportColumns("item").size(), 38);
    EXPECT_EQ(schema::exportColumns("pag").size(), 23);
    EXPECT_EQ(schema::exportColumns("parc").size(), 16);
    EXPECT_TRUE(schema::exportColumns("pdv").isEmpty());

    EXPECT_THROW(conn().exec("select * from f_processar_cupom(7, 1, 1)"), DbError);
    conn().exec("insert into pdv.cupom (cupcod, cuplojacod, cuppdvcod) values (7, 1, 1)");
    conn().exec("insert into pdv.item (itemcod, itemlojacod, itempdvcod, itemcupcod) values (1, 1, 1, 7), (2, 1, 1, 7)");
    const Value r = EncontraValor("select itens, pagamentos from f_processar_cupom(7, 1, 1)");
    EXPECT_EQ(r[0].toInt(), 2);
    EXPECT_EQ(r[1].toInt(), 0);
    EXPECT_EQ(EncontraValor("select count(*) from pdv.processamento where cupcod = 7").toInt(), 1);
    // The local keys keep a receipt from arriving twice.
    EXPECT_THROW(conn().exec("insert into pdv.cupom (cupcod, cuplojacod, cuppdvcod) values (7, 1, 1)"), DbError);
}

} // namespace
