// The report viewer's three reports over a year of sales history (about a million lines): the
// accumulated sales in each presentation and the ABC curve over the whole year, and the closing
// statement of the busiest cash period; each filled from the database through the viewer's
// read-only login, then written as PDF and as a workbook. Beside them, the bare round trip of the
// same connection, and the database's own time for the report's main query (the same statement
// aggregated on the server with nothing sent back), so the figure reads as what the report adds.
//
//   bench_relatorios --banco=BANCO [benchmark flags]
//
// Connection settings come from the PG* environment variables; the viewer logs in as the
// installer's viewer role (CORVANE_VIEWER_USER / CORVANE_VIEWER_PASSWORD, else the defaults).

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "reports/core/definicoes.h"
#include "reports/core/saida.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace corvane;
using namespace corvane::relatorios;

namespace {

QString banco;
std::unique_ptr<db::Connection> conn;
QDate de, ate;
int periodo = 0;

relatorios::Pedido pedido(const QString &nome, QMap<QString, QString> parametros)
{
    relatorios::Pedido p;
    p.nome = nome;
    p.caminho = QStringLiteral("relatorios/") + nome;
    p.valida = QStringLiteral("N");
    p.parametros = std::move(parametros);
    return p;
}

QMap<QString, QString> ano(int apr = -2)
{
    QMap<QString, QString> m{{QStringLiteral("P_DTDE"), de.toString(Qt::ISODate)},
                             {QStringLiteral("P_DTATE"), ate.toString(Qt::ISODate)}};
    if (apr > -2)
        m.insert(QStringLiteral("P_APR"), QString::number(apr));
    return m;
}

void BM_IdaEVolta(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db::EncontraValor(*conn, QStringLiteral("select 1")).toInt());
}

void BM_VendasAcumuladas(benchmark::State &state)
{
    const auto p = pedido(QStringLiteral("pdv_venda_acumulada_80mm"), ano(static_cast<int>(state.range(0))));
    qint64 linhas = 0;
    for (auto _ : state)
        linhas = static_cast<qint64>(gerar(*conn, p).blocos.front().linhas.size());
    state.counters["grupos"] = static_cast<double>(linhas);
}

void BM_CurvaAbc(benchmark::State &state)
{
    const auto p = pedido(QStringLiteral("pdv_curva_abc_80mm"), ano());
    qint64 linhas = 0;
    for (auto _ : state)
        linhas = static_cast<qint64>(gerar(*conn, p).blocos.front().linhas.size());
    state.counters["produtos"] = static_cast<double>(linhas);
}

// The floor of the ABC curve: the same aggregate over the year, nothing but a count sent back.
void BM_CurvaAbcSoBanco(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            db::EncontraValor(*conn,
                              QStringLiteral("select count(*) from (select itemprocod, sum(itemqt), sum(itemvltotal) "
                                             "from cupom join item on itemcupcod = cupcod "
                                             "where cupsta = 'FECHADO' and cupcanchorario is null and itemcanchorario is null "
                                             "and cupfimhorario::date between :0 and :1 group by itemprocod) as v"),
                              {db::Value(de), db::Value(ate)})
                .toInt());
}

void BM_Fechamento(benchmark::State &state)
{
    const auto p = pedido(QStringLiteral("pdv_dem_fech_80mm"), {{QStringLiteral("P_ABERT"), QString::number(periodo)}});
    for (auto _ : state)
        benchmark::DoNotOptimize(gerar(*conn, p).blocos.size());
}

// The whole run of the viewer for a file: filled and written.
void BM_ArquivoCompleto(benchmark::State &state)
{
    QTemporaryDir dir;
    const bool abc = state.range(0) == 0;
    const auto p = abc ? pedido(QStringLiteral("pdv_curva_abc_80mm"), ano())
                       : pedido(QStringLiteral("pdv_venda_acumulada_80mm"), ano(0));
    const bool pdf = state.range(1) == 0;
    int n = 0;
    for (auto _ : state) {
        const Relatorio r = gerar(*conn, p);
        const QString arquivo = dir.filePath(QString::number(n++) + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".xlsx")));
        if (pdf)
            gravarPdf(r, arquivo);
        else
            gravarXlsx(r, arquivo);
    }
    state.SetLabel(std::string(abc ? "abc" : "vendas/data") + (pdf ? " pdf" : " xlsx"));
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> resto;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--banco=", 8) == 0)
            banco = QString::fromUtf8(argv[i] + 8);
        else
            resto.push_back(argv[i]);
    }
    if (banco.isEmpty()) {
        std::fprintf(stderr, "uso: bench_relatorios --banco=BANCO [opções do benchmark]\n");
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    db::ConnectionSettings s{{}, {}, qEnvironmentVariable("CORVANE_VIEWER_USER", QStringLiteral("consulta")),
                             qEnvironmentVariable("CORVANE_VIEWER_PASSWORD", QStringLiteral("quintar")), banco};
    conn = std::make_unique<db::Connection>();
    conn->open(s);
    // The last year of the history, and its busiest cash period.
    ate = db::EncontraValor(*conn, QStringLiteral("select max(cupfimhorario)::date from cupom")).toDate();
    de = ate.addYears(-1).addDays(1);
    periodo = static_cast<int>(db::EncontraValor(*conn, QStringLiteral("select cupabertcod from cupom group by cupabertcod "
                                                                        "order by count(*) desc limit 1"))
                                   .toInt());
    const qint64 linhas = db::EncontraValor(*conn, QStringLiteral("select count(*) from item join cupom on cupcod = itemcupcod "
                                                                  "where cupfimhorario::date between :0 and :1"),
                                            {db::Value(de), db::Value(ate)})
                              .toInt();
    std::printf("bench_relatorios: %s a %s, %lld linhas de venda; fechamento do movimento %d\n",
                qPrintable(de.toString(Qt::ISODate)), qPrintable(ate.toString(Qt::ISODate)),
                static_cast<long long>(linhas), periodo);

    benchmark::RegisterBenchmark("ida_e_volta", BM_IdaEVolta)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("vendas_acumuladas_ano", BM_VendasAcumuladas)
        ->ArgName("apr")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("curva_abc_ano", BM_CurvaAbc)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("curva_abc_ano_so_banco", BM_CurvaAbcSoBanco)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fechamento_maior_movimento", BM_Fechamento)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("arquivo_completo", BM_ArquivoCompleto)
        ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
    int n = static_cast<int>(resto.size());
    benchmark::Initialize(&n, resto.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    conn.reset();
    return 0;
}
