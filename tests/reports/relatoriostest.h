/*
 * Test helpers and a shared fixture for the report tests. pdfText, pdfInfo and unzip each run an
 * external tool and return its standard output; xlsxCells builds on unzip to read the first
 * worksheet of a workbook. ReportData fills the database once per suite: novoPeriodo must run
 * first, because mv and cupom file their rows under the period it stores in periodo, and items and
 * payments need the receipt codes that cupom returns. The viewer connection is opened last, with
 * the read-only login from viewerSettings, and is dropped before the base class tears down.
 */
#pragma once
// A copy of the demo shop with two days of sales in one cash period, two operators, cash, card
// and PIX, a cancelled receipt, a cancelled line and a discount; one receipt on the day after
// (another period) and an open one. The reports read it through the viewer's read-only login.

#include "common/db/sqlhelpers.h"
#include "support/pgtest.h"

#include <QProcess>
#include <QXmlStreamReader>

namespace corvane::test {

using namespace corvane::db;

    // The text of a PDF, laid out as on the page.
inline QString pdfText(const QString &file)
{
    // pdftotext writes to standard output when given "-". The exit status is not checked, so if
    // the tool is missing or fails, the text comes back empty and the test's expectations fail.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
inline QString pdfInfo(const QString &file)
{
    QProcess p;
    // pdfinfo prints lines such as "Pages:" and "Page size:", which the tests match with regular
    // expressions.
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
inline QByteArray unzip(const QString &file, const QString &part)
{
    QProcess p;
    // With -p, unzip writes the named member's bytes to standard output with no listing, so the
    // result is the raw XML of that member.
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, part});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}
// The first sheet's cells ("A1" -> text or number as written), shared strings resolved.
inline QMap<QString, QString> xlsxCells(const QString &file)
{
    // A shared string's index is the position of its si element, so the list is filled in document
    // order. IncludeChildElements joins the text of rich-text runs into one string.
    QStringList shared;
    QXmlStreamReader s(unzip(file, QStringLiteral("xl/sharedStrings.xml")));
    while (!s.atEnd())
        if (s.readNext() == QXmlStreamReader::StartElement && s.name() == u"si")
            shared << s.readElementText(QXmlStreamReader::IncludeChildElements);
    QMap<QString, QString> cells;
    QXmlStreamReader x(unzip(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    // ref and type hold the last c element's attributes, so the v or is element that follows
    // inside it lands under that cell.
    QString ref, type;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == u"c") {
            ref = x.attributes().value(QStringLiteral("r")).toString();
            type = x.attributes().value(QStringLiteral("t")).toString();
        } else if (x.name() == u"v") {
            const QString v = x.readElementText();
            // For t="s", v is an index into the shared strings, and an index out of range gives an
            // empty string. Any other type is kept as written, for example "1.5".
            cells[ref] = type == u"s" ? shared.value(v.toInt()) : v;
        } else if (x.name() == u"is") {
            // Inline strings keep their text in an is element, not in v.
            cells[ref] = x.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    return cells;
}


// All receipts are in one store and on PDV 1. Tests read the static periodo, periodo2 and viewer
// members, which SetUpTestSuite fills once.
class ReportData : public DemoPgTest {
protected:
    // Operator codes: the first two act as operator and fiscal of each period, and the third is
    // the second operator, on receipt 104.
    static constexpr int kCaixa = 1, kFiscal = 2, kGerente = 3;

    static void SetUpTestSuite()
    {
        DemoPgTest::SetUpTestSuite();
        // periodo must be set before mv and cupom, which use it as the period of every movement
        // and of receipts given no other.
        periodo = novoPeriodo("2024-05-10 08:00:00");
        // The movements 100 + 20 − 30, plus the 100 of sales, give the 190,00 "Total acerto" that
        // the closing test expects.
        mv("ABERTURA", "100");
        mv("SUPRIMENTO", "20");
        mv("SANGRIA", "30");
        // A product whose name needs escaping in every output.
        ExecutaQuery(conn(), "update pro set prodes = :0 where procod = 3", QStringLiteral("FEIJÃO <TIPO> \"1\" & CIA"));

        // Receipt 101: 2 × 10 + 1 × 10 = 30, paid in cash.
        const int r1 = cupom(101, kCaixa, 1, "2024-05-10 09:00:00", "30");
        item(r1, 1, 1, "2", "10", "10");
        item(r1, 2, 2, "1", "10", "10");
        pag(r1, 1, "DINHEIRO", "DH", 1, "DINHEIRO", "30");
        // Receipt 102 closes at 23:59:59 and still counts on the 10th: 10 + 1.5 × 10 + 2 × 10.25 =
        // 45.5, paid by card.
        const int r2 = cupom(102, kCaixa, 2, "2024-05-10 23:59:59", "45.5");
        item(r2, 1, 1, "1", "10", "10");
        item(r2, 2, 3, "1.5", "10", "10");
        item(r2, 3, 2, "2", "10.25", "10.25");
        pag(r2, 3, "POS CRED", "POS", 3, "CREDITO POS", "45.5");
        // Receipt 103 is cancelled (cupcanchorario set) and has no payment. It shows only among
        // the cancellations.
        const int r3 = cupom(103, kCaixa, 2, "2024-05-10 10:00:00", "100", "FECHADO", true);
        item(r3, 1, 5, "1", "100", "100");
        // Receipt 104 closes at midnight and counts on the 11th: 9 + 15.5 = 24.5, because its
        // 50,00 line is cancelled. It is paid 20 by PIX and 4.5 in cash.
        const int r4 = cupom(104, kGerente, 2, "2024-05-11 00:00:00", "24.5");
        item(r4, 1, 1, "1", "10", "9");   // 1,00 off the table price
        item(r4, 2, 4, "1", "15.5", "15.5");
        item(r4, 3, 5, "1", "50", "50", true);
        pag(r4, 7, "PIX", "PIX", 7, "PIX", "20");
        pag(r4, 1, "DINHEIRO", "DH", 1, "DINHEIRO", "4.5");
        // Receipt 105 is open: with no end time, both of its timestamps are null.
        const int r5 = cupom(105, kCaixa, 1, nullptr, "70", "ABERTO");
        item(r5, 1, 1, "7", "10", "10");
        // The next day, in the next period.
        periodo2 = novoPeriodo("2024-05-12 08:00:00");
        const int r6 = cupom(106, kCaixa, 1, "2024-05-12 00:00:00", "99", "FECHADO", false, periodo2);
        item(r6, 1, 1, "9.9", "10", "10");
        pag(r6, 1, "DINHEIRO", "DH", 1, "DINHEIRO", "99");

        // The viewer opens after all inserts, so every report reads the finished fixture through
        // the read-only login.
        viewer = std::make_unique<Connection>();
        viewer->open(viewerSettings());
    }
    static void TearDownTestSuite()
    {
        // The viewer connection is released before the base class tears down its database.
        viewer.reset();
        DemoPgTest::TearDownTestSuite();
    }

    // The login the POS writes into the viewer's conf.ini.
    static ConnectionSettings viewerSettings()
    {
        // Same server and database as the test connection; only the user name and password change.
        ConnectionSettings s = database().settings();
        s.user_name = QStringLiteral("consulta");
        s.password = QStringLiteral("quintar");
        return s;
    }
    // An empty port falls back to PGPORT, then to 5432; the Viewer tests pass "1" to get a server
    // that does not answer. Lines end in CRLF, and PGHOST is used as it is, even if empty.
    static QString confIni(const QString &port = {})
    {
        const ConnectionSettings s = viewerSettings();
        return QStringLiteral("[Jasper]\r\ndriverName=org.postgresql.Driver\r\nurl=jdbc:postgresql://%1:%2/%3\r\n"
                              "userName=%4\r\npassWord=%5\r\n")
            .arg(qEnvironmentVariable("PGHOST"), port.isEmpty() ? qEnvironmentVariable("PGPORT", "5432") : port,
                 s.database, s.user_name, s.password);
    }

    // The result of parse is dereferenced without a check, so this is used only with the fixture's
    // fixed decimal literals.
    static Currency c(const char *s) { return *Currency::parse(s); }
    static int novoPeriodo(const char *inicio)
    {
        // Opens a period on PDV 1, with kFiscal as fiscal and kCaixa as operator, and returns the
        // generated abertcod.
        return static_cast<int>(EncontraValor(conn(),
                                              "insert into abertura (abertpdvcod, abertpdvnum, abertinihorario, "
                                              "abertinifiscalcod, abertoperadcod) "
                                              "values (1, '001', cast(:0 as timestamp), :1, :2) returning abertcod",
                                              {Value(inicio), Value(kFiscal), Value(kCaixa)})
                                    .toInt());
    }
    static void mv(const char *tipo, const char *valor)
    {
        // Every movement goes to the first period, under operator kCaixa.
        ExecutaQuery(conn(),
                     "insert into mv (mvabertcod, mvtipo, mvvalor, mvoperadcod, mvpdvcod) values (:0, :1, :2, :3, 1)",
                     {Value(periodo), Value(tipo), Value(c(valor)), Value(kCaixa)});
    }
    static int cupom(int num, int operad, int opnf, const char *fim, const char *total,
                     const char *sta = "FECHADO", bool cancelado = false, int abertcod = 0)
    {
        // Start and end times both take fim, and a null fim leaves both null. cupcanchorario gets
        // the same time only when cancelado is true. An abertcod of 0 falls back to periodo.
        return static_cast<int>(
            EncontraValor(conn(),
                          "insert into cupom (cuplojacod, cuppdvcod, cuppdvnum, cupabertcod, cupnum, cupoperadcod, "
                          "cupopnfcod, cupsta, cupinihorario, cupfimhorario, cuptotal, cupcanchorario) "
                          "values (1, 1, '001', :0, :1, :2, :3, :4, cast(:5 as timestamp), cast(:5 as timestamp), :6, "
                          "case when :7 then cast(:5 as timestamp) end) returning cupcod",
                          {Value(abertcod ? abertcod : periodo), Value(num), Value(operad), Value(opnf), Value(sta),
                           fim ? Value(fim) : Value(), Value(c(total)), Value(cancelado)})
                .toInt());
    }
    static void item(int cupcod, int seq, int procod, const char *qt, const char *tab, const char *ven,
                     bool cancelado = false)
    {
        // itemvltotal is quantity × sale price, for example 1 × 9 = 9 on receipt 104's first line.
        // The gap between itemvltab and itemvlven is the discount. A cancelled line takes now() as
        // its cancel time.
        ExecutaQuery(conn(),
                     "insert into item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemprocod, itemprodes, itemqt, "
                     "itemvltab, itemvlven, itemvltotal, itemcanchorario) "
                     "values (1, 1, :0, :1, :2, (select prodes from pro where procod = :2), :3, :4, :5, "
                     "cast(:3 as numeric) * :5, case when :6 then now() end)",
                     {Value(cupcod), Value(seq), Value(procod), Value(c(qt)), Value(c(tab)), Value(c(ven)),
                      Value(cancelado)});
    }
    static void pag(int cupcod, int fincod, const char *findes, const char *fintipo, int cobcod, const char *cobdes,
                    const char *valor)
    {
        // The select copies the receipt's operation (cupopnfcod). The amount paid equals the
        // value, with no change, and payment plan 1.
        ExecutaQuery(conn(),
                     "insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagvalor, pagpago, pagtroco, "
                     "pagfincod, pagfindes, pagfintipo, pagcobcod, pagcobdes, pagplpgcod) "
                     "select 1, 1, cupopnfcod, cupcod, :0, :0, 0, :1, :2, :3, :4, :5, 1 from cupom where cupcod = :6",
                     {Value(c(valor)), Value(fincod), Value(findes), Value(fintipo), Value(cobcod), Value(cobdes),
                      Value(cupcod)});
    }

    // Period codes set in SetUpTestSuite; the closing tests pass them as P_ABERT.
    static inline int periodo = 0, periodo2 = 0;
    static inline std::unique_ptr<Connection> viewer;
};

} // namespace corvane::test
