// The three reports on a known fixture, read through the viewer's read-only login: their
// figures, the ABC classes, each output read back with independent tools, and the viewer
// program started by the report launcher.

#include "common/report/relatoriojasper.h"
#include "relatoriostest.h"
#include "reports/app/formrelatorio.h"
#include "reports/core/definicoes.h"
#include "reports/core/saida.h"
#include "reports/core/visualizador.h"
#include "support/scriptedprompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>

using namespace corvane;
using namespace corvane::relatorios;

namespace {

using corvane::test::ReportData;
using corvane::test::pdfInfo;
using corvane::test::pdfText;
using corvane::test::xlsxCells;

// The two days that hold the fixture's sales in the first period.
const QDate k10(2024, 5, 10), k11(2024, 5, 11);

// Builds a request as the launcher would: product, report name, a path under /pdv/relatorios/, and
// validation "N". The format defaults to on-screen viewing.
Pedido pedido(const QString &nome, const QMap<QString, QString> &parametros, Formato formato = Formato::Visualizacao)
{
    Pedido p;
    p.produto = QStringLiteral("Corvane");
    p.nome = nome;
    p.caminho = QStringLiteral("/pdv/relatorios/") + nome;
    p.formato = formato;
    p.valida = QStringLiteral("N");
    p.parametros = parametros;
    return p;
}

// A report's lines as a page shows them: fields "label<TAB>value", table rows cell by cell.
QString texto(const Relatorio &r)
{
    // Flattens a report into one string, one line per field or row, so the tests can look for
    // lines with contains.
    QStringList linhas{r.empresa, r.titulo};
    const auto campos = [&](const std::vector<Campo> &cs) {
        for (const Campo &c : cs)
            linhas << c.rotulo + u'\t' + c.valor.mostrado();
    };
    const auto linha = [&](const std::vector<Celula> &cs) {
        QStringList l;
        for (const Celula &c : cs)
            l << c.mostrado();
        linhas << l.join(u'\t');
    };
    campos(r.cabecalho);
    for (const Bloco &b : r.blocos) {
        linhas << b.titulo;
        campos(b.campos);
        for (const auto &l : b.linhas)
            linha(l);
        if (!b.total.empty())
            linha(b.total);
        // A block's loose texts are added unless it is a table with rows. So an empty table still
        // shows its text, such as "Nenhum cancelamento.".
        if (b.tipo != Bloco::Tipo::Tabela || b.linhas.empty())
            linhas << b.textos;
    }
    return linhas.join(u'\n');
}

class Reports : public ReportData {
protected:
    // Each test gets its own temporary folder, removed when the test ends.
    QTemporaryDir dir;
};

TEST_F(Reports, AccumulatedSalesByEachPresentation)
{
    const struct {
        Apresentacao apr;
        QStringList linhas;
    } casos[] = {
        // Only closed receipts that stand, by the day they closed (23:59:59 and 00:00 included,
        // the 12th out); the open and the cancelled receipt count nowhere.
        {Apresentacao::Data, {"10/05/2024|2|75.5000", "11/05/2024|1|24.5000"}},
        {Apresentacao::Loja, {"1 - MERCEARIA SANTA LUZIA|3|100.0000"}},
        {Apresentacao::Operacao, {"1 - PEDIDO DE VENDA|1|30.0000", "2 - VENDA CONSUMIDOR NFC-E|2|70.0000"}},
        {Apresentacao::Operador, {"CAIXA|2|75.5000", "GERENTE|1|24.5000"}},
        // The payments' settled amounts; a receipt paid two ways counts under both.
        {Apresentacao::Cobranca, {"CREDITO POS|1|45.5000", "DINHEIRO|2|34.5000", "PIX|1|20.0000"}},
    };
    // The grand totals do not depend on the grouping. Receipts 101, 102 and 104 make 3 receipts
    // and 30 + 45.5 + 24.5 = 100.
    for (const auto &caso : casos) {
        const VendasAcumuladas v = vendasAcumuladas(*viewer, k10, k11, caso.apr);
        QStringList linhas;
        for (const LinhaVendas &l : v.linhas)
            linhas << QStringLiteral("%1|%2|%3").arg(l.grupo).arg(l.cupons).arg(l.valor.toSqlText());
        EXPECT_EQ(linhas, caso.linhas) << static_cast<int>(caso.apr);
        EXPECT_EQ(v.cupons, 3);
        EXPECT_EQ(v.valor, c("100"));
    }
    // A single day, and a period without sales.
    EXPECT_EQ(vendasAcumuladas(*viewer, k11, k11, Apresentacao::Data).valor, c("24.5"));
    // A whole year with no receipts gives no lines at all.
    EXPECT_TRUE(vendasAcumuladas(*viewer, QDate(2023, 1, 1), QDate(2023, 12, 31), Apresentacao::Data).linhas.empty());

    // -1 (nothing picked) is presented by date; shares, the total line and the mean ticket.
    const QString t = texto(gerar(*viewer, pedido("pdv_venda_acumulada_80mm",
                                                  {{"P_DTDE", "2024-05-10"}, {"P_DTATE", "2024-05-11"}, {"P_APR", "-1"}})));
    EXPECT_TRUE(t.contains("Período:\t10/05/2024 a 11/05/2024")) << qPrintable(t);
    EXPECT_TRUE(t.contains("Apresentação:\tData"));
    // The last column is the share of the total. It equals the value here because the total is
    // 100. The mean ticket is 100 / 3 = 33,33.
    EXPECT_TRUE(t.contains("10/05/2024\t2\t75,50\t75,50"));
    EXPECT_TRUE(t.contains("TOTAL\t3\t100,00\t100,00"));
    EXPECT_TRUE(t.contains("Ticket médio:\tR$ 33,33"));
}

TEST_F(Reports, AbcCurveRanksProductsByRevenue)
{
    QStringList linhas;
    // Product 1 sums 20 + 10 + 9 = 39 over 4 units, and product 2 sums 10 + 20.5 = 30.5. Products
    // 4 and 3 give 15.5 and 1.5 × 10 = 15. Shares equal values because the total is 100.
    for (const LinhaAbc &l : curvaAbc(*viewer, k10, k11))
        linhas << QStringLiteral("%1|%2|%3|%4|%5|%6")
                      .arg(l.procod)
                      .arg(l.qt.toSqlText(), l.valor.toSqlText(), l.participacao.toSqlText(), l.acumulada.toSqlText())
                      .arg(QLatin1Char(l.classe));
    // 39 + 30,5 = 69,5 % is A; 85 % is past 80: B; 100 % is past 95: C. Cancelled lines and
    // receipts, the open receipt and the 12th are out.
    EXPECT_EQ(linhas, (QStringList{"1|4.0000|39.0000|39.0000|39.0000|A", "2|3.0000|30.5000|30.5000|69.5000|A",
                                   "4|1.0000|15.5000|15.5000|85.0000|B", "3|1.5000|15.0000|15.0000|100.0000|C"}));
    EXPECT_TRUE(curvaAbc(*viewer, QDate(2023, 1, 1), QDate(2023, 1, 31)).empty());

    const QString t = texto(gerar(*viewer, pedido("pdv_curva_abc_80mm", {{"P_DTDE", "2024-05-10"}, {"P_DTATE", "2024-05-11"}})));
    EXPECT_TRUE(t.contains("3 - FEIJÃO <TIPO> \"1\" & CIA\t1,5\t15,00\t15,00\t100,00\tC")) << qPrintable(t);
    // The quantity column of the total line is left blank.
    EXPECT_TRUE(t.contains("TOTAL: 4 produtos\t\t100,00\t100,00"));
    EXPECT_TRUE(t.contains("A\t2\t69,50\t69,50"));
    EXPECT_TRUE(t.contains("B\t1\t15,50\t15,50"));
    EXPECT_TRUE(t.contains("C\t1\t15,00\t15,00"));
}

TEST(AbcClasses, BoundariesAreExactShares)
{
    // With a total of 3, the class edges fall at 80 % = 2.4 and 95 % = 2.85 of accumulated value.
    const Currency total = *Currency::parse("3");
    const struct {
        const char *acumulado;
        char classe;
    } casos[] = {
        {"0.0001", 'A'}, {"2.4", 'A'},      // 80 % exactly
        {"2.4001", 'B'}, {"2.85", 'B'},     // 95 % exactly
        {"2.8501", 'C'}, {"3", 'C'},
    };
    for (const auto &caso : casos)
        EXPECT_EQ(classeAbc(*Currency::parse(caso.acumulado), total), caso.classe) << caso.acumulado;
    // Shares that floating point would misplace: 1/3 + 1/3 + ... of a total of 0,03.
    EXPECT_EQ(classeAbc(*Currency::parse("0.024"), *Currency::parse("0.03")), 'A');
    EXPECT_EQ(classeAbc(*Currency::parse("0.0285"), *Currency::parse("0.03")), 'B');
}

TEST_F(Reports, ClosingStatementOfThePeriod)
{
    // The statement of the first period. Cash for operator kCaixa is receipt 101's 30 + 90 = 120,
    // and for kGerente receipt 104's 4.5 + 90 = 94.5.
    const Relatorio r = gerar(*viewer, pedido("pdv_dem_fech_80mm", {{"P_ABERT", QString::number(periodo)}}));
    const QString t = texto(r);
    for (const char *linha : {
             "MERCEARIA SANTA LUZIA", "FECHAMENTO DE CAIXA", "PDV:\t001", "Horário abertura:\t10/05/2024 08:00:00",
             "Operador:\tCAIXA", "Abertura (+):\tR$ 100,00", "Suprimento (+):\tR$ 20,00", "Venda (+):\tR$ 100,00",
             "Sangria (-):\tR$ 30,00", "Total acerto (=):\tR$ 190,00",
             // Each operator's cash line carries opening + supplies - withdrawals (90,00).
             "DINHEIRO - DINHEIRO\tCAIXA\t120,00", "DINHEIRO - DINHEIRO\tGERENTE\t94,50", "PIX - PIX\tGERENTE\t20,00",
             "POS CRED - CREDITO POS\tCAIXA\t45,50", "CUPOM\t103\t100,00", "ITEM\t003-104\t50,00",
             "Cancelamento de cupons:\t1 (R$ 100,00)", "Cancelamento de itens:\t1 (R$ 50,00)",
             "Total de cancelamentos:\t2 (R$ 150,00)", "104\t1,00", "Total de desconto:\t1 (R$ 1,00)",
             "Operador: CAIXA", "Fiscal: FISCAL"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(linha))) << linha << "\n" << qPrintable(t);

    // A period without movement prints its empty sections.
    const QString vazio = texto(gerar(*viewer, pedido("pdv_dem_fech_80mm", {{"P_ABERT", QString::number(periodo2)}})));
    EXPECT_TRUE(vazio.contains("Nenhum cancelamento.")) << qPrintable(vazio);
    EXPECT_TRUE(vazio.contains("Nenhum desconto."));
}

TEST_F(Reports, BadParametersAreWorded)
{
    const struct {
        const char *nome;
        QMap<QString, QString> parametros;
        const char *mensagem;
    } casos[] = {
        {"pdv_dem_fech_80mm", {}, "Parâmetro P_ABERT não informado."},
        {"pdv_dem_fech_80mm", {{"P_ABERT", "12a"}}, "Número inválido em P_ABERT: \"12a\"."},
        {"pdv_dem_fech_80mm", {{"P_ABERT", "0"}}, "Movimento de caixa 0 não encontrado."},
        {"pdv_venda_acumulada_80mm", {{"P_DTATE", "2024-05-11"}, {"P_APR", "0"}}, "Parâmetro P_DTDE não informado."},
        {"pdv_venda_acumulada_80mm", {{"P_DTDE", "2024-02-30"}, {"P_DTATE", "2024-05-11"}, {"P_APR", "0"}},
         "Data inválida em P_DTDE: \"2024-02-30\" (use aaaa-mm-dd)."},
        {"pdv_venda_acumulada_80mm", {{"P_DTDE", "10/05/2024"}, {"P_DTATE", "2024-05-11"}, {"P_APR", "0"}},
         "Data inválida em P_DTDE: \"10/05/2024\" (use aaaa-mm-dd)."},
        {"pdv_venda_acumulada_80mm", {{"P_DTDE", "2024-05-12"}, {"P_DTATE", "2024-05-11"}, {"P_APR", "0"}},
         "A data inicial (12/05/2024) é posterior à data final (11/05/2024)."},
        {"pdv_venda_acumulada_80mm", {{"P_DTDE", "2024-05-10"}, {"P_DTATE", "2024-05-11"}, {"P_APR", "5"}},
         "Apresentação inválida em P_APR: 5 (use 0 a 4)."},
        {"pdv_curva_abc_80mm", {{"P_DTDE", "2024-05-10"}}, "Parâmetro P_DTATE não informado."},
        {"pdv_lista_precos", {}, "Relatório desconhecido: \"pdv_lista_precos\"."},
    };
    // Each request must throw ErroRelatorio; one that returns instead is a failure. Messages are
    // matched with startsWith, so text may follow them.
    for (const auto &caso : casos) {
        try {
            gerar(*viewer, pedido(caso.nome, caso.parametros));
            ADD_FAILURE() << caso.mensagem;
        } catch (const ErroRelatorio &e) {
            EXPECT_TRUE(e.mensagem().startsWith(QString::fromUtf8(caso.mensagem))) << qPrintable(e.mensagem());
        }
    }
}

TEST_F(Reports, EachFileFormatReadsBack)
{
    const Relatorio abc = gerar(*viewer, pedido("pdv_curva_abc_80mm", {{"P_DTDE", "2024-05-10"}, {"P_DTATE", "2024-05-11"}}));

    // PDF: one page 80 mm wide, the figures where a person reads them.
    const QString pdf = gravar(abc, Formato::Pdf, dir.path());
    EXPECT_TRUE(pdf.endsWith(".pdf"));
    const QString info = pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << qPrintable(info);
    // 80 mm is about 226.8 points, so the width may show as 226 or 227.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+22[67](\\.\\d+)? x")))) << qPrintable(info);
    const QString texto = pdfText(pdf);
    EXPECT_TRUE(texto.contains("CURVA ABC DE PRODUTOS")) << qPrintable(texto);
    EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("FEIJÃO <TIPO> \"1\" & CIA\\s+1,5\\s+15,00\\s+15,00\\s+100,00\\s+C"))))
        << qPrintable(texto);
    EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("A\\s+2\\s+69,50\\s+69,50"))));

    // HTML: escaped text, right-aligned figures.
    const QString htmlFile = gravar(abc, Formato::Html, dir.path());
    QFile h(htmlFile);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QString pagina = QString::fromUtf8(h.readAll());
    EXPECT_TRUE(pagina.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(pagina.contains("<meta charset=\"utf-8\">"));
    // The name appears only escaped; the assertion after it checks that no raw "<TIPO>" is left.
    EXPECT_TRUE(pagina.contains("<td align=\"left\" colspan=\"6\">3 - FEIJÃO &lt;TIPO&gt; &quot;1&quot; &amp; CIA</td>")) << qPrintable(pagina);
    EXPECT_TRUE(pagina.contains("<td align=\"right\" style=\"white-space: nowrap;\">39,00</td>"));
    EXPECT_FALSE(pagina.contains("<TIPO>"));

    // XLSX: numbers as numbers, shares as fractions, text as text.
    const QString xlsx = gravar(abc, Formato::Xlsx, dir.path());
    const QMap<QString, QString> cells = xlsxCells(xlsx);
    // Finds the cell holding the product name and keeps its row number by dropping the one-letter
    // column. If no cell matches, key gives an empty string and the assertion stops the test.
    const QString linha = cells.key(QStringLiteral("3 - FEIJÃO <TIPO> \"1\" & CIA")).mid(1);
    ASSERT_FALSE(linha.isEmpty()) << qPrintable(QStringList(cells.values()).join('|'));
    EXPECT_EQ(cells.value("B" + linha), "1.5");
    EXPECT_EQ(cells.value("C" + linha), "15");
    // Shares are stored as fractions: 15 % is 0.15, and E holds the accumulated 100 % as 1.
    EXPECT_EQ(cells.value("D" + linha), "0.15");
    EXPECT_EQ(cells.value("E" + linha), "1");
    EXPECT_EQ(cells.value("F" + linha), "C");
    EXPECT_EQ(cells.value("A2"), "CURVA ABC DE PRODUTOS");

    // Two files of the same second never overwrite each other.
    EXPECT_NE(gravar(abc, Formato::Pdf, dir.path()), pdf);
    // A folder that cannot be made is said.
    try {
        // /proc does not let new folders be made, so creating the output folder fails.
        gravar(abc, Formato::Pdf, QStringLiteral("/proc/relatorios"));
        ADD_FAILURE();
    } catch (const ErroRelatorio &e) {
        EXPECT_TRUE(e.mensagem().startsWith("Não foi possível criar a pasta /proc/relatorios")) << qPrintable(e.mensagem());
    }
}

TEST(ReportPages, ALongReportIsCutInto297MillimetrePages)
{
    Relatorio r;
    r.nome = QStringLiteral("longo");
    r.titulo = QStringLiteral("LONGO");
    Bloco b;
    b.tipo = Bloco::Tipo::Tabela;
    b.colunas = {{QStringLiteral("Produto"), Tipo::Texto}, {QStringLiteral("Valor"), Tipo::Moeda}};
    // 400 rows, far more than one page holds.
    for (int i = 1; i <= 400; ++i)
        b.linhas.push_back({Celula::de(QStringLiteral("PRODUTO %1").arg(i)), Celula::de(Tipo::Moeda, Currency::fromUnits(i * 10000))});
    r.blocos.push_back(b);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("longo.pdf");
    gravarPdf(r, pdf);
    const QString info = test::pdfInfo(pdf);
    const QRegularExpressionMatch paginas = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(paginas.hasMatch()) << qPrintable(info);
    EXPECT_GT(paginas.captured(1).toInt(), 1);
    // 297 mm is about 841.9 points, so the height may show as 841 or 842.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+22[67](\\.\\d+)? x 84[12](\\.\\d+)? pts")))) << qPrintable(info);
    // No row is lost or cut at a page break.
    const QString texto = test::pdfText(pdf);
    // Rows from the start, the middle and the end, plus rows 57 and 58, must each appear whole:
    // name and value on one line.
    for (int i : {1, 57, 58, 200, 400})
        EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("PRODUTO %1\\s+%1,00\\n").arg(i)))) << i;
}

// The viewer program as the launcher starts it.
class Viewer : public ReportData {
protected:
    // Lays out the viewer's folder: pdv/relatorios for the report paths and pdv/conf.ini with the
    // read-only login.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("pdv/relatorios"));
        writeConf(confIni());
    }
    void writeConf(const QString &text)
    {
        QFile f(dir.filePath("pdv/conf.ini"));
        // Truncate lets each call replace the previous conf.ini completely.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString report(const char *name) const { return dir.filePath(QStringLiteral("pdv/relatorios/") + name); }
    struct Run {
        int code;
        QString out, err;
    };
    // Runs the viewer in batch mode from the temporary folder, writing to its saida subfolder. The
    // test's arguments follow, and it waits up to a minute. The returned exit code and output are
    // what the tests check.
    Run run(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // As from a script on a machine without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing these leaves the program without a display, as the VIS case below relies on.
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVANE_BINARY_DIR "/bin/corvane-relatorios"),
                QStringList{"--lote", "--pasta", dir.filePath("saida")} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    QTemporaryDir dir;
};

TEST_F(Viewer, WritesTheRequestedFile)
{
    const struct {
        const char *format, *extension;
    } casos[] = {{"PDF", ".pdf"}, {"HTML", ".html"}, {"XLS", ".xlsx"}};
    for (const auto &caso : casos) {
        // Argument order: product, report path, format, validation flag, then KEY=VALUE
        // parameters. "XLS" yields an .xlsx file.
        const Run r = run({"Corvane", report("pdv_venda_acumulada_80mm"), caso.format, "N", "P_DTDE=2024-05-10",
                           "P_DTATE=2024-05-11", "P_APR=3"});
        EXPECT_EQ(r.code, 0) << qPrintable(r.err);
        // Standard output must be exactly one line naming the file written.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Relatório gravado em (.*)\\n$")).match(r.out);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(r.out);
        EXPECT_TRUE(m.captured(1).startsWith(dir.filePath("saida/pdv_venda_acumulada_80mm_")));
        EXPECT_TRUE(m.captured(1).endsWith(caso.extension));
        EXPECT_TRUE(QFileInfo(m.captured(1)).size() > 0);
    }
}

TEST_F(Viewer, RefusesWhatItCannotDoInWords)
{
    const QString fech = report("pdv_dem_fech_80mm");
    const struct {
        QStringList args;
        int code;
        const char *message;
    } casos[] = {
        {{"Corvane", fech}, 2, "Faltam argumentos."},
        {{"Corvane", fech, "DOC", "N", "P_ABERT=1"}, 2, "Formato de saída desconhecido: \"DOC\""},
        {{"Corvane", fech, "PDF", "X", "P_ABERT=1"}, 2, "Indicador de validação inválido: \"X\""},
        {{"Corvane", fech, "PDF", "N", "P_ABERT"}, 2, "Parâmetro inválido: \"P_ABERT\" (esperado CHAVE=VALOR)."},
        {{"Corvane", fech, "PDF", "N", "P_ABERT=999999"}, 1, "Movimento de caixa 999999 não encontrado."},
        {{"Corvane", report("pdv_venda_acumulada_80mm"), "PDF", "N", "P_DTDE=2024-05-12", "P_DTATE=2024-05-11", "P_APR=0"},
         1, "A data inicial (12/05/2024) é posterior à data final (11/05/2024)."},
        // VIS needs a screen.
        {{"Corvane", fech, "VIS", "N", "P_ABERT=1"}, 1, "A visualização (VIS) precisa de uma tela"},
    };
    for (const auto &caso : casos) {
        const Run r = run(caso.args);
        EXPECT_EQ(r.code, caso.code) << caso.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(caso.message))) << qPrintable(r.err);
    }
    // None of the refused runs creates the output folder.
    EXPECT_FALSE(QDir(dir.filePath("saida")).exists());

    // The empty format prints on the default printer; a machine without one is told so.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        const Run r = run({"Corvane", fech, "", "N", "P_ABERT=" + QString::number(periodo)});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("Nenhuma impressora padrão instalada neste computador.")) << qPrintable(r.err);
    }

    // The database: a server that does not answer, a wrong password, no conf.ini.
    writeConf(confIni(QStringLiteral("1")));
    Run r = run({"Corvane", fech, "PDF", "N", "P_ABERT=1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Não foi possível conectar ao banco de dados " + database().name())) << qPrintable(r.err);
    writeConf(confIni().replace("passWord=quintar", "passWord=errada"));
    r = run({"Corvane", fech, "PDF", "N", "P_ABERT=1"});
    EXPECT_TRUE(r.err.contains("password authentication failed") || r.err.contains("autenticação")) << qPrintable(r.err);
    // The error must not echo the password.
    EXPECT_FALSE(r.err.contains("errada"));
    // A URL that is not jdbc:postgresql, in a conf.ini with no password line.
    writeConf("[Jasper]\nurl=postgres://localhost/banco\nuserName=consulta\n");
    r = run({"Corvane", fech, "PDF", "N", "P_ABERT=1"});
    EXPECT_TRUE(r.err.contains("Endereço do banco inválido em ")) << qPrintable(r.err);
    QFile::remove(dir.filePath("pdv/conf.ini"));
    r = run({"Corvane", fech, "PDF", "N", "P_ABERT=1"});
    EXPECT_TRUE(r.err.contains("Arquivo de configuração conf.ini não encontrado.")) << qPrintable(r.err);
}

// lerUrl splits a JDBC URL into server, port and database. An IPv6 host loses its brackets, query
// options are dropped, and a missing part comes back empty.
TEST(ViewerUrl, ReadsServerPortAndDatabase)
{
    const struct {
        const char *url, *servidor, *porta, *banco;
    } casos[] = {
        {"jdbc:postgresql://localhost:5432/corvane", "localhost", "5432", "corvane"},
        {"jdbc:postgresql://192.168.0.10/loja", "192.168.0.10", "", "loja"},
        {"jdbc:postgresql://[::1]:5433/loja?ssl=true", "::1", "5433", "loja"},
        {"jdbc:postgresql:///var/run/postgresql:5432/corvane", "/var/run/postgresql", "5432", "corvane"},
        {"jdbc:postgresql://:5432/corvane", "", "5432", "corvane"},
    };
    for (const auto &caso : casos) {
        QString servidor, porta, banco;
        ASSERT_TRUE(lerUrl(caso.url, &servidor, &porta, &banco)) << caso.url;
        EXPECT_EQ(servidor, caso.servidor);
        EXPECT_EQ(porta, caso.porta);
        EXPECT_EQ(banco, caso.banco);
    }
    QString s, p, b;
    // Rejected: an empty URL, another driver, no database name, and a port out of range.
    for (const char *ruim : {"", "jdbc:mysql://host/db", "jdbc:postgresql://host:5432/", "jdbc:postgresql://host:99999999/db"})
        EXPECT_FALSE(lerUrl(ruim, &s, &p, &b)) << ruim;
}

// The launcher of both programs, set to start the viewer, reaches it with its command line.
TEST_F(Viewer, TheLauncherStartsTheViewer)
{
    QFile ini(dir.filePath("pdv/CorvanePDV.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The command the launcher runs; the output folder has a space in its name, so it is quoted.
    ini.write(QStringLiteral("[Relatorio]\ncomando=%1 --pasta \"%2\" --lote\n")
                  .arg(QStringLiteral(CORVANE_BINARY_DIR "/bin/corvane-relatorios"), dir.filePath("saida launcher"))
                  .toUtf8());
    ini.close();
    test::ScriptedPrompter prompts;
    // The launcher gets the report name and the pdv folder, where it finds CorvanePDV.ini.
    TRelatorioVisualizador launcher(QStringLiteral("pdv_dem_fech_80mm"), dir.filePath("pdv"));
    launcher.addParametro(QStringLiteral("P_ABERT"), periodo);
    // On success the prompter must have recorded no messages; otherwise they are printed.
    ASSERT_TRUE(launcher.executar(tsPDF)) << qPrintable(prompts.messages.join('|'));
    EXPECT_TRUE(prompts.messages.empty());

    QDir saida(dir.filePath("saida launcher"));
    QElapsedTimer t;
    t.start();
    QStringList pdfs;
    // Polls every 100 ms, for up to a minute, until a PDF appears in the launcher's output folder.
    while (pdfs.isEmpty() && t.elapsed() < 60000) {
        QThread::msleep(100);
        pdfs = saida.entryList({"*.pdf"});
    }
    ASSERT_EQ(pdfs.size(), 1);
    // The writer may still be closing it.
    QString text;
    // Rereads the PDF up to 50 times, 100 ms apart, until the footer "Emitido em" is present.
    for (int i = 0; i < 50 && !text.contains("Emitido em"); ++i, QThread::msleep(100))
        text = pdfText(saida.filePath(pdfs[0]));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Total acerto \\(=\\):\\s+R\\$ 190,00")))) << qPrintable(text);
}

TEST_F(Reports, PreviewWindowShowsThePagesAndSavesFiles)
{
    Pedido p = pedido("pdv_dem_fech_80mm", {{"P_ABERT", QString::number(periodo)}});
    p.pasta = dir.path();
    // The form gets the generated report and the request, whose folder receives the saved files.
    TFormRelatorio form(gerar(*viewer, p), p);
    QStringList abertos, mensagens;
    // These hooks replace opening files and showing messages. When abrir returns false, the form
    // reports the saved path in a message instead, as the XLSX save shows.
    form.abrir = [&](const QString &f) {
        abertos << f;
        return abertos.size() == 1;   // the second time no program opens it
    };
    form.mensagem = [&](const QString &m, bool) { mensagens << m; };
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), "Corvane - FECHAMENTO DE CAIXA");
    // The preview is laid out before its pages are counted.
    form.preview()->updatePreview();
    EXPECT_EQ(form.paginas(), 1);

    const QString pdf = form.salvar(Formato::Pdf);
    EXPECT_EQ(abertos, QStringList{pdf});
    EXPECT_TRUE(mensagens.isEmpty());
    const QString xlsx = form.salvar(Formato::Xlsx);
    EXPECT_EQ(mensagens, QStringList{"Relatório gravado em " + xlsx});
    // The label's cell exists, so key finds a non-empty cell reference.
    EXPECT_EQ(xlsxCells(xlsx).key("Total acerto (=):").isEmpty(), false);

    // Escape closes the window.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
