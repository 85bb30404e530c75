/*
 * Describes the tables of the public schema as data and turns that description into SQL that
 * brings a PostgreSQL database up to it. readCatalogue reads the public tables, their owners,
 * grants, column types and triggers from pg_catalog. checkTablesText and checkColumnTexts compare
 * each described table with that catalogue and emit only the statements still needed, or every
 * statement when they get no catalogue. The table text creates missing tables as empty shells and
 * the column texts fill them with ALTER TABLE, so the table text has to run first.
 * installTableStatements is a separate route: a full, repeatable list per table that creates it
 * with all columns, its key sequence, widened types and primary key, while tables and findTable
 * expose the description itself.
 */
#include "common/schema/schema.h"

#include "common/db/connection.h"

#include <QRegularExpression>

namespace corvane::schema {

namespace {

// Every described table, in the fixed order that each function below walks. Each entry lists, in
// place: the name; its columns, each as name, type, nullable, default SQL, statement form and an
// optional final type; the key column and its sequence; the primary key columns; triggers, each as
// name, drop statement and create statement; and the statements to run after columns are added.
// The key column is kept out of the column list because installTableStatements writes it first. Of
// the 26 tables, seven have a key sequence, bal and descqtde have a key column without one, and
// four have no primary key. Only cupom and pag carry triggers, and only pdv has a final type and
// after-column statements, both for pdvtefrede.
const std::vector<Table> kTables = {
    {
        QStringLiteral("abertura"),
        {
            {QStringLiteral("abertpdvcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("abertpdvnum"), QStringLiteral("varchar(4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("abertinihorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("abertinifiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("abertoperadcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("abertfimhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("abertfimfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("abertcod"), QStringLiteral("abertura_abertcod_seq"), {QStringLiteral("abertcod")}, {}, {},
    },
    {
        QStringLiteral("bal"),
        {
            {QStringLiteral("balfabricante"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("balmodelo"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("balserie"), QStringLiteral("varchar(60)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("balpdvcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("balporta"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("balbalanca"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("balvelocidade"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("balcod"), {}, {QStringLiteral("balcod")}, {}, {},
    },
    {
        QStringLiteral("cfop"),
        {
            {QStringLiteral("descricao"), QStringLiteral("text"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("natureza"), QStringLiteral("varchar(1)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("origem"), QStringLiteral("varchar(1)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("created_at"), QStringLiteral("timestamp(0)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("updated_at"), QStringLiteral("timestamp(0)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {}, {}, {},
    },
    {
        QStringLiteral("cli"),
        {
            {QStringLiteral("clicod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("clicnpjcpf"), QStringLiteral("varchar(18)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clides"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clifan"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clicontrib"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clifone"), QStringLiteral("varchar(15)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clicep"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clirua"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cliendernum"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cliendercompl"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clibai"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("climun"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("climuncod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cliuf"), QStringLiteral("bpchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("clipufcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("clicod")}, {}, {},
    },
    {
        QStringLiteral("cob"),
        {
            {QStringLiteral("cobcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("cobdes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cobfincod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("cobcod")}, {}, {},
    },
    {
        QStringLiteral("cred"),
        {
            {QStringLiteral("credcobcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("credplpgcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("credcobcod"), QStringLiteral("credplpgcod")}, {}, {},
    },
    {
        QStringLiteral("cupom"),
        {
            {QStringLiteral("cuplojacod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("cuppdvcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupnum"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupserie"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsta"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupopnfcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupoperadcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupinihorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclicod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclicnpjcpf"), QStringLiteral("varchar(18)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclides"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclifan"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclicontrib"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclifone"), QStringLiteral("varchar(15)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclicep"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclirua"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupcliendernum"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupcliendercompl"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclibai"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclimun"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupclimuncod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupcliuf"), QStringLiteral("bpchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupnotalegal"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cuptotalhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupfimhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupcanchorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupcancfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cuptotal"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cuppago"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cuptroco"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupdesc"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupdescfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupdeschorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cuppdvnum"), QStringLiteral("varchar(4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupabertcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupprochorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazchave"), QStringLiteral("varchar(50)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazsituacao"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazusuparcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazprotocolo"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazmens"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazxml"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazxmlnaoautorizado"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupvendcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazinfprotdigval"), QStringLiteral("varchar(50)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("cupsefazxmlretorno"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            // The normal document that an offline-contingency one replaced: the authority may
            // have authorised it after all.
            {QStringLiteral("cupsefazxmloriginal"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("cupcod"), QStringLiteral("cupom_cupcod_seq"), {QStringLiteral("cupcod")},
        {{QStringLiteral("t_cancelar_cupom"),
          QStringLiteral("DROP TRIGGER IF EXISTS t_cancelar_cupom ON public.cupom"),
          QStringLiteral("create trigger t_cancelar_cupom after update     of cupcanchorario on     public.cupom for each row execute procedure ft_cancelar_cupom()")}}, {},
    },
    {
        QStringLiteral("descqtde"),
        {
            {QStringLiteral("dqsta"), QStringLiteral("varchar(1)"), false, QStringLiteral("'A'::character varying"), Column::Form::Normal, {}},
            {QStringLiteral("dqdtini"), QStringLiteral("date"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("dqdtfim"), QStringLiteral("date"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("dqprocod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("dquvecod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("dqcod"), {}, {QStringLiteral("dqcod")}, {}, {},
    },
    {
        QStringLiteral("descqtdei"),
        {
            {QStringLiteral("dqidqcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("dqiqtde"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("dqiqtate"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("dqiperc"), QStringLiteral("numeric(14, 4)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("dqivl"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {}, {}, {},
    },
    {
        QStringLiteral("emp"),
        {
            {QStringLiteral("empcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("empcnpj"), QStringLiteral("varchar(18)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("empie"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empdes"), QStringLiteral("varchar(120)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("empfan"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empfone"), QStringLiteral("varchar(15)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empcep"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("emprua"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empendernum"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empendercompl"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empbai"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empmun"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empmuncod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empuf"), QStringLiteral("bpchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empufcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empregtrib"), QStringLiteral("bpchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empenviarcodbarsefaz"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'S'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("empaliqpis"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("empaliqcofins"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("empcod")}, {}, {},
    },
    {
        QStringLiteral("estado"),
        {
            {QStringLiteral("estdes"), QStringLiteral("varchar(20)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("estdt"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {}, {}, {},
    },
    {
        QStringLiteral("fin"),
        {
            {QStringLiteral("fincod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("findes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("fintipo"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("finvinc"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("finindice"), QStringLiteral("varchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("fintecla"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("fincod")}, {}, {},
    },
    {
        QStringLiteral("ibpt"),
        {
            {QStringLiteral("codigo"), QStringLiteral("varchar(40)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("ex"), QStringLiteral("varchar(2)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("tipo"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("descricao"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("nacionalfederal"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("importadosfederal"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("estadual"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("municipal"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("vigenciainicio"), QStringLiteral("date"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("vigenciafim"), QStringLiteral("date"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("chave"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("versao"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("fonte"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {}, {}, {},
    },
    {
        QStringLiteral("item"),
        {
            {QStringLiteral("itemlojacod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("itempdvcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemopnfcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemcupcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemcadhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemseq"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemcodbar"), QStringLiteral("varchar(14)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemprocod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemproembcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtipoemb"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemprodes"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemprodesreduzida"), QStringLiteral("varchar(30)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemproemb"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemproun"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itempromult"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemqt"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemvltab"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemvlven"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemvltotal"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemncm"), QStringLiteral("varchar(40)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribcfopcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribcsosncod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribpercredbcicms"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribbcicms"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribaliqicms"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribvlicms"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribvloutros"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribcst"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemcanchorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemcancfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemdescfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemdeschorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribcstpiscofinscod"), QStringLiteral("bpchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribaliqpis"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribaliqcofins"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribvlpis"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("itemtribvlcofins"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("itemcod"), QStringLiteral("item_itemcod_seq"), {QStringLiteral("itemcod")}, {}, {},
    },
    {
        QStringLiteral("mv"),
        {
            {QStringLiteral("mvpdvcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvpdvnum"), QStringLiteral("varchar(4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvabertcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvcadhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvtipo"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvvalor"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvoperadcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvpagcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvfincod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvfindes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvfintipo"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvfinindice"), QStringLiteral("varchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvcobcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvcobdes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvplpgcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvplpgdes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvplpgcondicao"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvobs"), QStringLiteral("varchar(200)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvcanchorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvcancfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvdtacerto"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("mvacertofiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("mvcod"), QStringLiteral("mv_mvcod_seq"), {QStringLiteral("mvcod")}, {}, {},
    },
    {
        QStringLiteral("opnf"),
        {
            {QStringLiteral("opnfcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("opnfdes"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("opnfsta"), QStringLiteral("varchar(2)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("opnfcod")}, {}, {},
    },
    {
        QStringLiteral("pag"),
        {
            {QStringLiteral("paglojacod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagpdvcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagopnfcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagcupcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagcadhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagseq"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagvalor"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagpago"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagtroco"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagfincod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagfindes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagfintipo"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagfinindice"), QStringLiteral("varchar(2)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagcobcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagcobdes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagplpgcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagplpgdes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagplpgcondicao"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagcanchorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagcancfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagtotalcup"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagpagocup"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagtefcnpj"), QStringLiteral("bpchar(18)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagteftband"), QStringLiteral("bpchar(3)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagtefcaut"), QStringLiteral("bpchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagtefnsu"), QStringLiteral("bpchar(50)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pagtefrede"), QStringLiteral("bpchar(20)"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("pagcod"), QStringLiteral("pag_pagcod_seq"), {QStringLiteral("pagcod")},
        {{QStringLiteral("t_cancelar_pag"),
          QStringLiteral("DROP TRIGGER IF EXISTS t_cancelar_pag ON public.pag"),
          QStringLiteral("create trigger t_cancelar_pag after update     of pagcanchorario on     public.pag for each row execute procedure ft_cancelar_pag()")},
         {QStringLiteral("t_registrar_mv"),
          QStringLiteral("DROP TRIGGER IF EXISTS t_registrar_mv ON public.pag"),
          QStringLiteral("create trigger t_registrar_mv after insert     on     public.pag for each row execute procedure ft_registrar_mv()")}}, {},
    },
    {
        QStringLiteral("parc"),
        {
            {QStringLiteral("parclojacod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcpdvcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcopnfcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccupcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcpagcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccadhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcseq"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcvalor"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcpago"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcdtvenc"), QStringLiteral("date"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccheqbanco"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccheqag"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccheqcc"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccheqnum"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parccheqemitente"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parctefadministradora"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parcteffinalizacao"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parctefcodigoautorizacaotransacao"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parctefbin"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("parctefparcelas"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("parccod"), QStringLiteral("parc_parccod_seq"), {QStringLiteral("parccod")}, {}, {},
    },
    {
        QStringLiteral("pdv"),
        {
            {QStringLiteral("pdvcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvdes"), QStringLiteral("varchar(60)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvnum"), QStringLiteral("varchar(4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvsta"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvdt"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvlojacod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvfiscalcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvsaldo"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvoperadcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvusagaveta"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvusabalanca"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvusatef"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvdirsinc"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvdirxml"), QStringLiteral("varchar(254)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvsefazambiente"), QStringLiteral("varchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvimpressoranfce"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvpreviewdanfe"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvcertnumserie"), QStringLiteral("varchar(100)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvidcsc"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvcsc"), QStringLiteral("varchar(100)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvseqnf"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvserienf"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvseqdoc"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvseriedoc"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvopnfnf"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvopnfdoc"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvcxcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvambientedesc"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvusarca"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvusaclientecart"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvimprimeped"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvpermitefecharcaixa"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvenvcont"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'S'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvusabuscaproduto"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'S'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvtefrede"), QStringLiteral("bpchar(3)"), true, QStringLiteral("'000'::bpchar"), Column::Form::Normal, QStringLiteral("bpchar(5)")},
            {QStringLiteral("pdvusasincronismo"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'S'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvusasat"), QStringLiteral("bpchar(1)"), true, QStringLiteral("'N'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvsatarqlog"), QStringLiteral("bpchar(15)"), true, QStringLiteral("'LogSat.log'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvsatdll"), QStringLiteral("bpchar(100)"), true, QStringLiteral("'C:\\SAT\\SAT.DLL'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvsatcodativacao"), QStringLiteral("bpchar(15)"), true, QStringLiteral("'604918'::bpchar"), Column::Form::Normal, {}},
            {QStringLiteral("pdvsatversao"), QStringLiteral("numeric(14, 4)"), true, QStringLiteral("0.07"), Column::Form::Normal, {}},
            {QStringLiteral("pdvsatmodelo"), QStringLiteral("int4"), true, QStringLiteral("1"), Column::Form::Normal, {}},
            {QStringLiteral("pdvsatshcnpj"), QStringLiteral("bpchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvsatshassinatura"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvdtatualizacao"), QStringLiteral("timestamp"), true, {}, Column::Form::NoConstraint, {}},
            {QStringLiteral("pdvimpressoramodelo"), QStringLiteral("character(20)"), true, {}, Column::Form::LowerCase, {}},
            {QStringLiteral("pdvnfessltype"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvnfesslcryptlib"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvnfesslhttplib"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvnfessllib"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("pdvnfesslxmlsignlib"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("pdvcod")}, {},
        {QStringLiteral("ALTER TABLE public.pdv ALTER COLUMN pdvtefrede TYPE bpchar(5) USING pdvtefrede::bpchar")},
    },
    {
        QStringLiteral("perfil"),
        {
            {QStringLiteral("perfilcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("perfildes"), QStringLiteral("varchar(30)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("perfilcod")}, {}, {},
    },
    {
        QStringLiteral("plpg"),
        {
            {QStringLiteral("plpgcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("plpgdes"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("plpgcondicao"), QStringLiteral("varchar(80)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("plpgcod")}, {}, {},
    },
    {
        QStringLiteral("pro"),
        {
            {QStringLiteral("procod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("procodbar"), QStringLiteral("varchar(14)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("prosta"), QStringLiteral("bpchar(1)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("prodes"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("prodesreduzida"), QStringLiteral("varchar(30)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("proembcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("protipoemb"), QStringLiteral("bpchar(1)"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("proemb"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("proun"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("promult"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("provl"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("prodesc"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("proncm"), QStringLiteral("varchar(40)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("protribcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("probalanca"), QStringLiteral("bpchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("procstpiscofinscod"), QStringLiteral("varchar(2)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("procod"), QStringLiteral("proembcod")}, {}, {},
    },
    {
        QStringLiteral("seq"),
        {
            {QStringLiteral("seqecfcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("seqopnfcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("seqnum"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("seqecfcod"), QStringLiteral("seqopnfcod")}, {}, {},
    },
    {
        QStringLiteral("trib"),
        {
            {QStringLiteral("tribcod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("tribdes"), QStringLiteral("varchar(120)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tribcfopcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tribcsosncod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tribicms"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tribcst"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tribpercredbcicms"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("tribcod")}, {}, {},
    },
    {
        QStringLiteral("usu"),
        {
            {QStringLiteral("usucod"), QStringLiteral("int4"), false, {}, Column::Form::Normal, {}},
            {QStringLiteral("usuusuario"), QStringLiteral("varchar(30)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("ususenha"), QStringLiteral("varchar(32)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("usudesc"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("usuperfilfiscal"), QStringLiteral("varchar(1)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("usuperfiloperador"), QStringLiteral("varchar(1)"), true, {}, Column::Form::Normal, {}},
        },
        {}, {}, {QStringLiteral("usucod")}, {}, {},
    },
    {
        // Card transactions of the TEF client: what was approved, for which payment, and whether it
        // was confirmed, undone or reversed; the references settle one left pending by a stop.
        QStringLiteral("teftrn"),
        {
            {QStringLiteral("tefcupcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefpagcod"), QStringLiteral("int4"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefoperacao"), QStringLiteral("varchar(10)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefsituacao"), QStringLiteral("varchar(12)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefcadhorario"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefvalor"), QStringLiteral("numeric(14, 4)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefdatahora"), QStringLiteral("timestamp"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefrede"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefnsu"), QStringLiteral("varchar(50)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefnsulocal"), QStringLiteral("varchar(50)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefcaut"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefbandeira"), QStringLiteral("varchar(50)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefreqnum"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefvirtmerch"), QStringLiteral("varchar(20)"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefcomprovantecli"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
            {QStringLiteral("tefcomprovanteest"), QStringLiteral("text"), true, {}, Column::Form::Normal, {}},
        },
        QStringLiteral("tefcod"), QStringLiteral("teftrn_tefcod_seq"), {QStringLiteral("tefcod")}, {}, {},
    },
};

// Builds the ADD COLUMN statement that checkColumnTexts emits for a column the catalogue lacks.
// The key column never goes through here, since it is not in the column list. The form picks the
// spelling: NoConstraint and LowerCase give a bare name-and-type statement with no nullability and
// no default, the second with lower-case keywords, while Normal goes on to build the full
// statement below.
QString addColumnStatement(const Table &table, const Column &c)
{
    // Every Form value either returns or breaks, so each path ends in a statement.
    switch (c.form) {
    case Column::Form::NoConstraint:
        return QStringLiteral("ALTER TABLE public.%1 ADD COLUMN IF NOT EXISTS %2 %3").arg(table.name, c.name, c.type);
    case Column::Form::LowerCase:
        return QStringLiteral("alter table public.%1 add COLUMN IF NOT EXISTS %2 %3").arg(table.name, c.name, c.type);
    // Normal is the only form that writes NULL or NOT NULL and the default.
    case Column::Form::Normal:
        break;
    }
    // Example: cupom's cupnum gives ALTER TABLE public.cupom ADD COLUMN IF NOT EXISTS cupnum int4
    // NULL. The declared type is used, not the final type, so pdvtefrede is added as bpchar(3),
    // and only the table's after-column statements widen it to bpchar(5).
    QString s = QStringLiteral("ALTER TABLE public.%1 ADD COLUMN IF NOT EXISTS %2 %3 %4")
                    .arg(table.name, c.name, c.type, c.nullable ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"));
    // The default follows the null constraint, so descqtde's dqsta ends in NOT NULL DEFAULT
    // 'A'::character varying. Rows already in the table receive that default.
    if (!c.defaultSql.isEmpty())
        s += QStringLiteral(" DEFAULT ") + c.defaultSql;
    // IF NOT EXISTS makes the statement a no-op when the column is already there, whatever its
    // type.
    return s;
}

// Builds one column line for installTableStatements. The same text serves inside CREATE TABLE and
// after ADD COLUMN IF NOT EXISTS. It gives the name, the type from installedType(), then the
// default, then NOT NULL. A nullable column gets no NULL word, unlike in addColumnStatement.
QString columnDefinition(const Column &c)
{
    // Example: pdv's pdvusatef becomes its name, its installed type and DEFAULT 'N'::bpchar, with
    // no constraint word because it is nullable.
    QString s = c.name + u' ' + c.installedType();
    if (!c.defaultSql.isEmpty())
        s += QStringLiteral(" DEFAULT ") + c.defaultSql;
    // NOT NULL is written after the default. PostgreSQL accepts column constraints in either
    // order.
    if (!c.nullable)
        s += QStringLiteral(" NOT NULL");
    return s;
}

} // namespace

// Returns the description in its fixed order. The reference stays valid for the program's life
// because kTables is a namespace-scope constant.
const std::vector<Table> &tables() { return kTables; }

// Finds a table by a linear scan with an exact, case-sensitive name match. The returned pointer
// points into kTables and stays valid as long as kTables does.
const Table *findTable(const QString &name)
{
    for (const Table &t : kTables)
        if (t.name == name)
            return &t;
    // An unknown name, including an empty one, gives nullptr, so callers must check the result
    // before using it.
    return nullptr;
}

namespace {

// A trigger definition as text to compare: lower case, single blanks, "execute function", no
// schema prefix.
QString normalDefinition(QString d)
{
    // toLower comes before simplified, so neither letter case nor a run of blanks, such as the
    // several spaces inside the described create statements, affects the comparison.
    d = d.toLower().simplified();
    // Maps one spelling to the other so that a definition written with "execute procedure"
    // compares equal with one written with "execute function". PostgreSQL treats both spellings as
    // the same.
    d.replace(QStringLiteral("execute procedure"), QStringLiteral("execute function"));
    // Removes the prefix wherever it appears, from the table name and the function name alike.
    // Example: cupom's create statement becomes create trigger t_cancelar_cupom after update of
    // cupcanchorario on cupom for each row execute function ft_cancelar_cupom(). An empty
    // definition, as for a trigger the catalogue lacks, stays empty and so never matches a
    // described one.
    d.remove(QStringLiteral("public."));
    return d;
}

// A column type as format_type writes it; empty when not one of the forms the description uses.
QString catalogueType(const QString &type)
{
    // Matches only bpchar, varchar and numeric with a size, plus an optional scale after a comma,
    // with blanks allowed after the comma. Being static, the expression is compiled once.
    static const QRegularExpression sized(QStringLiteral("^(bpchar|varchar|numeric)\\((\\d+)(?:,\\s*(\\d+))?\\)$"));
    // The input is trimmed and lower-cased before matching, so "BPCHAR(5) " matches as well.
    const QRegularExpressionMatch m = sized.match(type.trimmed().toLower());
    // Types such as int4, text or timestamp give an empty string. In checkColumnTexts an empty
    // expected type never equals a held one, so a final type written in another form would count
    // as not yet widened on every run.
    if (!m.hasMatch())
        return {};
    // Maps the names to those format_type writes: bpchar becomes character, varchar becomes
    // character varying, and numeric keeps its name.
    const QString name = m.captured(1) == u"bpchar" ? QStringLiteral("character")
                         : m.captured(1) == u"varchar" ? QStringLiteral("character varying")
                                                       : QStringLiteral("numeric");
    // The scale is joined back without a blank. numeric(14, 4) becomes numeric(14,4) and bpchar(5)
    // becomes character(5), which is the form readCatalogue stores as column_type.
    return name + u'(' + m.captured(2) + (m.captured(3).isEmpty() ? QString() : u',' + m.captured(3)) + u')';
}

// The table as the catalogue holds it; nullptr without a catalogue or when it is missing.
const Catalogue::Table *inCatalogue(const Catalogue *catalogue, const QString &table)
{
    // A null catalogue stands for "compare nothing": each caller then emits every statement for
    // every table.
    if (!catalogue)
        return nullptr;
    // constFind looks up without inserting an entry. The returned pointer refers into the
    // catalogue's map and is only good while that catalogue lives unchanged.
    const auto it = catalogue->tables.constFind(table);
    return it == catalogue->tables.constEnd() ? nullptr : &*it;
}

} // namespace

// Reads the public schema with two queries: first the ordinary and partitioned tables with their
// owner, grant state and columns, then their user-defined triggers. The result is a snapshot at
// the moment of reading, and checkTablesText and checkColumnTexts compare against that snapshot.
// Nothing here changes the database.
Catalogue readCatalogue(db::Connection &conn)
{
    // Holds one entry per table, keyed by name. Each entry records the owner, the grant flag, a
    // map from column name to type and a map from trigger name to definition.
    Catalogue cat;
    {
        // Returns one row per table and column. The left join keeps a table with no live columns
        // as one row whose column fields are null. granted is true when the table's ACL gives
        // postgres at least seven distinct privilege types. A table whose ACL is still null gives
        // no aclexplode rows, and to_regrole gives null when there is no postgres role. Either
        // case counts zero, so granted is false.
        const db::Result r = conn.exec(QStringLiteral(
            "select c.relname as table_name, pg_get_userbyid(c.relowner) as owner, "
            "(select count(distinct x.privilege_type) from aclexplode(c.relacl) x where x.grantee = to_regrole('postgres')) >= 7 "
            "as granted, a.attname as column_name, format_type(a.atttypid, a.atttypmod) as column_type "
            "from pg_class c join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public' "
            "left join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
            "where c.relkind in ('r', 'p')"));
        const db::Rows rows(r);
        for (int i = 0; i < rows.size(); ++i) {
            // operator[] creates the table's entry on its first row, and later rows of the same
            // table reach the same entry.
            Catalogue::Table &t = cat.tables[rows(i, "table_name").toString()];
            // Owner and grant repeat on every row of a table, so writing them again leaves the
            // same values.
            t.owner = rows(i, "owner").toString();
            t.grantedToPostgres = rows(i, "granted").toBool();
            // The null column of a column-less table is skipped. That table still appears in the
            // catalogue, only with an empty column map.
            if (!rows(i, "column_name").isEmpty())
                t.columns.insert(rows(i, "column_name").toString(), rows(i, "column_type").toString());
        }
    }
    {
        // Internal triggers, such as those PostgreSQL creates for foreign keys, are left out.
        // pg_get_triggerdef returns the full CREATE TRIGGER text that normalDefinition later
        // compares.
        const db::Result r = conn.exec(QStringLiteral(
            "select c.relname as table_name, t.tgname as trigger_name, pg_get_triggerdef(t.oid) as definition from pg_trigger t "
            "join pg_class c on c.oid = t.tgrelid join pg_namespace n on n.oid = c.relnamespace and n.nspname = 'public' "
            "where not t.tgisinternal"));
        const db::Rows rows(r);
        for (int i = 0; i < rows.size(); ++i) {
            // Uses find rather than operator[]: a trigger on a relation the first query skipped,
            // such as a view, is dropped instead of creating a table entry with no owner or
            // columns.
            const auto it = cat.tables.find(rows(i, "table_name").toString());
            if (it != cat.tables.end())
                it->triggers.insert(rows(i, "trigger_name").toString(), rows(i, "definition").toString());
        }
    }
    // The catalogue holds only public-schema relations of kinds r and p. Any other schema's tables
    // are absent and would look missing to the checks.
    return cat;
}

// Builds one text that makes each described table exist with its triggers, owner and grants,
// leaving columns to checkColumnTexts. The statements are joined by "; ". A table found in the
// catalogue gets statements only for what differs, so a database that is up to date yields an
// empty string.
QString checkTablesText(const Catalogue *catalogue)
{
    // Collects statements across all tables; they are joined only at the end.
    QStringList statements;
    // Walks the tables in kTables order, and each table's statements stay together in the order
    // create, triggers, owner, grant.
    for (const Table &t : kTables) {
        // No catalogue, or a table to create: everything, as always.
        const Catalogue::Table *held = inCatalogue(catalogue, t.name);
        // A missing table is created with no columns, and the column texts fill it later. The
        // owner and grant statements for it follow in the same text, since both need the table to
        // exist.
        if (!held)
            statements << QStringLiteral("CREATE TABLE IF NOT EXISTS public.%1()").arg(t.name);
        // Recreates a trigger when its normalised definition differs from the described one. A
        // trigger the catalogue lacks reads as empty and always differs. The drop comes first so
        // the create does not fail on a name already in use. Triggers present in the database but
        // not described are left alone.
        for (const Trigger &tr : t.triggers)
            if (!held || normalDefinition(held->triggers.value(tr.name)) != normalDefinition(tr.createSql))
                statements << tr.dropSql << tr.createSql;
        // Compares ownership by role name. A fresh table, or one owned by any other role, gets
        // ALTER TABLE OWNER TO postgres.
        if (!held || held->owner != u"postgres")
            statements << QStringLiteral("ALTER TABLE public.%1 OWNER TO postgres").arg(t.name);
        // When grantedToPostgres is false, GRANT ALL is issued. This also gives a table whose ACL
        // is still null an explicit ACL, so the next check finds the seven privileges and stays
        // quiet.
        if (!held || !held->grantedToPostgres)
            statements << QStringLiteral("GRANT ALL ON TABLE public.%1 TO postgres").arg(t.name);
    }
    // With nothing to do for any table the list is empty and the join gives an empty string.
    return statements.join(QStringLiteral("; "));
}

// Returns one text per described table, in kTables order and including empty ones. Each text adds
// the columns the catalogue lacks, then the table's after-column statements when widening is still
// needed. Every statement is an ALTER TABLE, which fails on a table that does not exist, so the
// text from checkTablesText must run first.
QStringList checkColumnTexts(const Catalogue *catalogue)
{
    // One entry per table, so index i matches the i-th entry of tables().
    QStringList texts;
    for (const Table &t : kTables) {
        // Without the catalogue, or for a table the first text created: everything, as always.
        const Catalogue::Table *held = inCatalogue(catalogue, t.name);
        // Statements for this table alone; they are joined into its own text at the end.
        QStringList statements;
        // Starts true for a table missing from the catalogue: its columns arrive at their declared
        // types, so any widening still has to follow.
        bool widen = !held;
        // Columns are visited in declared order, and ADD COLUMN appends at the end, so added
        // columns keep that order among themselves.
        for (const Column &c : t.columns) {
            // Columns are matched by exact name. A held column's type is compared only when the
            // column has a final type, so other type differences pass unnoticed.
            if (!held || !held->columns.contains(c.name)) {
                statements << addColumnStatement(t, c);
                // Adding any column sets widen, even one without a final type. In pdv, a newly
                // added column therefore also reruns the pdvtefrede widening. For the other tables
                // afterColumns is empty and appending it adds nothing.
                widen = true;
            } else if (!c.finalType.isEmpty() && held->columns.value(c.name) != catalogueType(c.finalType)) {
                widen = true;
            }
        }
        // The statements closing the text widen columns: needed while one is not yet so.
        if (widen)
            statements << t.afterColumns;
        // A table with nothing to do contributes an empty string, which keeps the list aligned
        // entry for entry with the tables.
        texts << statements.join(QStringLiteral("; "));
    }
    // The list always has exactly one text per table, whether or not a catalogue is given.
    return texts;
}

// Returns the full, repeatable statement list for one table, in this order: key sequence, CREATE
// TABLE with every column, ADD COLUMN for each definition, sequence ownership, key default and
// sequence position, widening, then the primary key. Each statement is guarded by IF NOT EXISTS or
// a check, or sets a state to the value it already has. Running the list a second time therefore
// leaves a table that is already in place as it was.
QStringList installTableStatements(const Table &t)
{
    // out holds the statements in run order. defs holds the column definition texts, which are
    // used twice: inside CREATE TABLE and as ADD COLUMN texts.
    QStringList out;
    QStringList defs;
    // The key column goes first and is always int4 NOT NULL. It is never part of t.columns.
    if (!t.keyColumn.isEmpty()) {
        if (!t.keySequence.isEmpty()) {
            // The sequence must exist before CREATE TABLE, because the column default names it
            // through regclass, which is resolved when the statement is parsed.
            out << QStringLiteral("CREATE SEQUENCE IF NOT EXISTS public.%1").arg(t.keySequence);
            // Example: for cupom this gives cupcod int4 NOT NULL DEFAULT
            // nextval('public.cupom_cupcod_seq'::regclass).
            defs << QStringLiteral("%1 int4 NOT NULL DEFAULT nextval('public.%2'::regclass)").arg(t.keyColumn, t.keySequence);
        } else {
            // bal and descqtde take this branch, so their keys get no generated values and must be
            // supplied on insert.
            defs << QStringLiteral("%1 int4 NOT NULL").arg(t.keyColumn);
        }
    }
    // Column definitions follow the key, in declared order.
    for (const Column &c : t.columns)
        defs << columnDefinition(c);
    // Example for bal: CREATE TABLE IF NOT EXISTS public.bal, with balcod int4 NOT NULL and then
    // one line per column, separated by a comma and a new line. On a table that already exists,
    // this statement changes nothing at all.
    out << QStringLiteral("CREATE TABLE IF NOT EXISTS public.%1 (\n    %2\n)").arg(t.name, defs.join(QStringLiteral(",\n    ")));
    // An older database may lack columns: add them (no-ops on a fresh table).
    for (const QString &d : defs)
        out << QStringLiteral("ALTER TABLE public.%1 ADD COLUMN IF NOT EXISTS %2").arg(t.name, d);
    // With a sequence, three statements follow. The setval only runs when the highest key is at or
    // past the last value the sequence handed out, that is last_value, or one less when is_called
    // is false. Because is_called is set to true, the next value is m + 1. Example: with keys up
    // to 120 and a fresh sequence (last_value 1, not called, so 0), setval sets 120 and the next
    // key is 121. A sequence already at 200 is left alone. An empty table gives a null max, so no
    // row matches and nothing changes.
    if (!t.keySequence.isEmpty()) {
        // OWNED BY ties the sequence to the key column, so dropping that column or the table also
        // drops the sequence.
        out << QStringLiteral("ALTER SEQUENCE public.%1 OWNED BY public.%2.%3").arg(t.keySequence, t.name, t.keyColumn);
        // Sets the default again because a key column that already existed keeps its old default;
        // the ADD COLUMN before it skipped that column.
        out << QStringLiteral("ALTER TABLE public.%1 ALTER COLUMN %2 SET DEFAULT nextval('public.%3'::regclass)")
                   .arg(t.name, t.keyColumn, t.keySequence);
        // A sequence created for a table that already has rows starts after its highest key.
        out << QStringLiteral("SELECT setval('public.%1', m, true) FROM (SELECT max(%3) AS m FROM public.%2) k "
                              "WHERE m >= (SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM public.%1)")
                   .arg(t.keySequence, t.name, t.keyColumn);
    }
    // Widening runs after every way the column could have been added. The USING cast is the final
    // type cut at its parenthesis. Example: pdvtefrede gives ALTER TABLE public.pdv ALTER COLUMN
    // pdvtefrede TYPE bpchar(5) USING pdvtefrede::bpchar.
    for (const Column &c : t.columns)
        if (!c.finalType.isEmpty())
            out << QStringLiteral("ALTER TABLE public.%1 ALTER COLUMN %2 TYPE %3 USING %2::%4")
                       .arg(t.name, c.name, c.finalType, c.finalType.section(u'(', 0, 0));
    // The key is added only when the table has no primary key at all. An existing one, on other
    // columns or under another name, is left as it is. The constraint is named <table>_pkey, and
    // the dollar-quoted DO block needs no escaping of the quotes inside it. Example: pro gets
    // PRIMARY KEY (procod, proembcod). Tables with an empty key list (cfop, descqtdei, estado,
    // ibpt) get no statement here.
    if (!t.primaryKey.isEmpty())
        out << QStringLiteral(
                   "DO $pk$ BEGIN "
                   "IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = 'public.%1'::regclass AND contype = 'p') THEN "
                   "ALTER TABLE public.%1 ADD CONSTRAINT %1_pkey PRIMARY KEY (%2); "
                   "END IF; END $pk$")
                   .arg(t.name, t.primaryKey.join(QStringLiteral(", ")));
    // The list always ends with the primary-key step when there is one, after all columns and
    // types are settled.
    return out;
}

} // namespace corvane::schema
