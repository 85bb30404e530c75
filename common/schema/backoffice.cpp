/*
 * Describes the back office's copy of the till's receipts and produces the SQL that creates it.
 * exportTables and exportColumns fix which tables and columns are copied. backofficeType takes
 * each column's type from the till schema through findTable. backofficeStatements joins these into
 * CREATE statements for schema pdv, then adds the processing table and the function that records
 * each received receipt. Every statement uses IF NOT EXISTS or OR REPLACE, so the whole list can
 * run again on a database that already has them.
 */
#include "common/schema/backoffice.h"

#include "common/schema/schema.h"

#include <QHash>

namespace corvane::schema {

namespace {

// Splits on spaces and drops empty pieces, so doubled spaces where the long column lists are
// joined do no harm.
QStringList words(const char *text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); }

// The local key of each exported table: its own code, the shop and the till.
QStringList keyOf(const QString &table)
{
    // Any table other than cupom, item and pag gets the prefix "parc"; "item", for example, gives
    // itemcod, itemlojacod and itempdvcod.
    const QString p = table == u"cupom" ? QStringLiteral("cup") : table == u"item" ? QStringLiteral("item")
                      : table == u"pag" ? QStringLiteral("pag") : QStringLiteral("parc");
    return {p + QStringLiteral("cod"), p + QStringLiteral("lojacod"), p + QStringLiteral("pdvcod")};
}

} // namespace

const QStringList &exportTables()
{
    // backofficeStatements creates the tables in this order.
    static const QStringList t{QStringLiteral("cupom"), QStringLiteral("item"), QStringLiteral("pag"), QStringLiteral("parc")};
    return t;
}

const QStringList &exportColumns(const QString &table)
{
    // Built once, on the first call. A name that the till's table lacks gets an empty type from
    // backofficeType.
    static const QHash<QString, QStringList> columns{
        {QStringLiteral("cupom"),
         words("cupcod cuplojacod cuppdvcod cupnum cupserie cupsta cupopnfcod cupoperadcod cupinihorario cupclicod "
               "cupclicnpjcpf cupclides cupclifan cupclicontrib cupclifone cupclicep cupclirua cupcliendernum "
               "cupcliendercompl cupclibai cupclimun cupclimuncod cupcliuf cupnotalegal cuptotalhorario cupfimhorario "
               "cupcanchorario cupcancfiscalcod cuptotal cuppago cuptroco cupdesc cupdescfiscalcod cupdeschorario "
               "cuppdvnum cupabertcod cupprochorario cupsefazchave cupsefazsituacao cupsefazhorario cupsefazusuparcod "
               "cupsefazprotocolo cupsefazmens cupsefazxml cupsefazxmlnaoautorizado cupvendcod cupsefazinfprotdigval")},
        {QStringLiteral("item"),
         words("itemcod itemlojacod itempdvcod itemopnfcod itemcupcod itemcadhorario itemseq itemcodbar itemprocod "
               "itemproembcod itemtipoemb itemprodes itemprodesreduzida itemproemb itemproun itempromult itemqt "
               "itemvltab itemvlven itemvltotal itemncm itemtribcfopcod itemtribcsosncod itemtribpercredbcicms "
               "itemtribbcicms itemtribaliqicms itemtribvlicms itemtribvloutros itemtribcst itemcanchorario "
               "itemcancfiscalcod itemdescfiscalcod itemdeschorario itemtribcstpiscofinscod itemtribaliqpis "
               "itemtribaliqcofins itemtribvlpis itemtribvlcofins")},
        {QStringLiteral("pag"),
         words("pagcod paglojacod pagpdvcod pagopnfcod pagcupcod pagcadhorario pagseq pagvalor pagpago pagtroco "
               "pagfincod pagfindes pagfintipo pagfinindice pagcobcod pagcobdes pagplpgcod pagplpgdes "
               "pagplpgcondicao pagcanchorario pagcancfiscalcod pagtotalcup pagpagocup")},
        {QStringLiteral("parc"),
         words("parccod parclojacod parcpdvcod parcopnfcod parccupcod parcpagcod parccadhorario parcseq parcvalor "
               "parcpago parcdtvenc parccheqbanco parccheqag parccheqcc parccheqnum parccheqemitente")},
    };
    // An unknown table gets an empty list, returned by reference, so callers can loop over it
    // without a check; both lists are static, so the reference stays valid.
    static const QStringList none;
    const auto it = columns.constFind(table);
    return it == columns.cend() ? none : *it;
}

QString backofficeType(const QString &table, const QString &column)
{
    // This one column is given numeric before the till's schema is consulted, whatever the till
    // declares for it.
    if (column == u"itemtribcstpiscofinscod")
        return QStringLiteral("numeric");
    const Table *t = findTable(table);
    if (!t)
        return {};
    // The till's key column becomes plain int4 instead of its installed type.
    if (column == t->keyColumn)
        return QStringLiteral("int4");
    for (const Column &c : t->columns)
        if (c.name == column)
            return c.installedType();
    return {};
}

QStringList backofficeStatements()
{
    // The schema comes first, so the later CREATE TABLE pdv.* statements find it.
    QStringList out{QStringLiteral("CREATE SCHEMA IF NOT EXISTS pdv")};
    for (const QString &table : exportTables()) {
        QStringList defs;
        const QStringList key = keyOf(table);
        for (const QString &c : exportColumns(table))
            defs << c + u' ' + backofficeType(table, c) + (key.contains(c) ? QStringLiteral(" NOT NULL") : QString());
        // The key joins code, shop and till, so the same receipt code from two tills makes two
        // rows.
        defs << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
        // The table name is put in unquoted, so it must stay a plain lower-case identifier as in
        // exportTables.
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS pdv.%1 (\n    %2\n)").arg(table, defs.join(QStringLiteral(",\n    ")));
    }
    // What the back office made of each receipt it received.
    out << QStringLiteral(
        "CREATE TABLE IF NOT EXISTS pdv.processamento (\n"
        "    cupcod int4 NOT NULL, lojacod int4 NOT NULL, pdvcod int4 NOT NULL,\n"
        "    horario timestamp NOT NULL DEFAULT now(), itens int4 NOT NULL, pagamentos int4 NOT NULL,\n"
        "    PRIMARY KEY (cupcod, lojacod, pdvcod))");
    // The function raises an error when the receipt has not arrived. Otherwise it counts that
    // receipt's rows in pdv.item and pdv.pag and upserts one processamento row, refreshing horario
    // on a repeated call. It then returns the two counts, so a receipt with 3 items and 2 payments
    // yields (3, 2). Installments in pdv.parc are not counted.
    out << QStringLiteral(
        "CREATE OR REPLACE FUNCTION public.f_processar_cupom(p_cupcod int4, p_lojacod int4, p_pdvcod int4)\n"
        "RETURNS TABLE (itens int4, pagamentos int4) LANGUAGE plpgsql AS $$\n"
        "DECLARE n_itens int4; n_pags int4;\n"
        "BEGIN\n"
        "    IF NOT EXISTS (SELECT 1 FROM pdv.cupom c WHERE c.cupcod = p_cupcod AND c.cuplojacod = p_lojacod\n"
        "                   AND c.cuppdvcod = p_pdvcod) THEN\n"
        "        RAISE EXCEPTION 'Cupom % da loja % PDV % não recebido', p_cupcod, p_lojacod, p_pdvcod;\n"
        "    END IF;\n"
        "    SELECT count(*) INTO n_itens FROM pdv.item i WHERE i.itemcupcod = p_cupcod AND i.itemlojacod = p_lojacod\n"
        "        AND i.itempdvcod = p_pdvcod;\n"
        "    SELECT count(*) INTO n_pags FROM pdv.pag g WHERE g.pagcupcod = p_cupcod AND g.paglojacod = p_lojacod\n"
        "        AND g.pagpdvcod = p_pdvcod;\n"
        "    INSERT INTO pdv.processamento AS r (cupcod, lojacod, pdvcod, itens, pagamentos)\n"
        "    VALUES (p_cupcod, p_lojacod, p_pdvcod, n_itens, n_pags)\n"
        "    ON CONFLICT (cupcod, lojacod, pdvcod) DO UPDATE SET horario = now(), itens = EXCLUDED.itens,\n"
        "        pagamentos = EXCLUDED.pagamentos;\n"
        "    RETURN QUERY SELECT n_itens, n_pags;\n"
        "END $$");
    return out;
}

} // namespace corvane::schema
