// Selling through the sale screen's Enter key on a database holding years of sales: the cost of
// line 1, 100 and 500 of a receipt beside the cost of as many bare round trips (a select with
// one bound parameter) on the same connection, measured right after each line. Then closing a
// receipt of 20 lines: F5 through the payment screen to the end-of-sale summary with the
// drawer open, and F1 to the free till, each beside as many bare round trips, and beside as
// many again where as many of them commit a one-row write as the key committed transactions.
// The same closing on the fiscal till ("+nfce"): the receipt's NFC-e written, signed, sent over
// mutual TLS to the fake authoriser on the loopback interface, authorised, recorded and its
// DANFE printed, beside the closing without it.
//
//   bench_venda --banco=ROTULO:BANCO [--banco=...] [benchmark flags]
//
// Each database is a copy of the demo shop (with or without history) that this program may
// write to: it opens a cash session and sells and closes receipts in it, and keeps a one-row
// table, bench_gravacao, for the bare commits. Connection settings come from the PG*
// environment variables.

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/util/format.h"
#include "pos/payment/pagamento.h"
#include "pos/discount/desconto.h"
#include "pos/sale/formprincipal.h"
#include "pos/sale/principal.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/till.h"
#include "common/util/funcao.h"
#include "platform/nfce/certificate.h"
#include "support/recordingview.h"
#include "support/scriptedprompter.h"
#include "support/testcert.h"
#include "tools/fakesefaz/server.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::pos;
using db::EncontraValor;
using db::ExecutaQuery;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Banco {
    std::string rotulo;
    QString nome;
    bool janela = false;   // through the real sale window (offscreen)
    bool fiscal = false;   // closing issues the NFC-e, sent to the fake authoriser
};

// Round trips between start() and stop(): the server's ReadyForQuery messages in libpq's trace;
// and the transactions committed among them, each of which waits for the WAL to reach the disk
// when it wrote. Statements are prepared on their first use, in a round trip of their own: count
// an operation after it has run once on the connection.
class ContadorIdas {
public:
    explicit ContadorIdas(pg_conn *conn) : conn_(conn) {}
    void start()
    {
        buf_ = nullptr;
        len_ = 0;
        file_ = open_memstream(&buf_, &len_);
        if (!file_)
            throw std::runtime_error("open_memstream falhou");
        PQtrace(conn_, file_);
        PQsetTraceFlags(conn_, PQTRACE_SUPPRESS_TIMESTAMPS);
    }
    int stop()
    {
        PQuntrace(conn_);
        std::fclose(file_);
        const auto contar = [this](const char *texto) {
            int n = 0;
            for (const char *p = buf_; p && (p = std::strstr(p, texto)); ++p)
                ++n;
            return n;
        };
        if (const char *rastro = std::getenv("CORVANE_BENCH_TRACE")) {
            // The protocol messages of the step, appended to that file.
            if (FILE *f = std::fopen(rastro, "a")) {
                std::fwrite(buf_, 1, len_, f);
                std::fputs("----\n", f);
                std::fclose(f);
            }
        }
        const int n = contar("ReadyForQuery");
        commits_ = contar("CommandComplete\t \"COMMIT\"");
        std::free(buf_);
        return n;
    }
    int commits() const { return commits_; }

private:
    pg_conn *conn_;
    FILE *file_ = nullptr;
    char *buf_ = nullptr;
    std::size_t len_ = 0;
    int commits_ = 0;
};

// With CORVANE_BENCH_PINTURAS=FILE, what each line keyed into the window repainted: every
// widget painted (class, name, area in pixels) and the total as a share of the window's area,
// appended to FILE.
class Pinturas : public QObject {
public:
    explicit Pinturas(const char *arquivo) : arquivo_(arquivo) { qApp->installEventFilter(this); }
    void inicio() { pintadas_.clear(); }
    void fim(const QWidget &janela)
    {
        FILE *f = std::fopen(arquivo_, "a");
        if (!f)
            return;
        qint64 total = 0;
        for (const auto &[nome, area] : pintadas_) {
            std::fprintf(f, "%s\t%lld\n", nome.toUtf8().constData(), static_cast<long long>(area));
            total += area;
        }
        const double janelaArea = double(janela.width()) * janela.height();
        std::fprintf(f, "total\t%lld\t%.2f da janela\n----\n", static_cast<long long>(total), total / janelaArea);
        std::fclose(f);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            qint64 area = 0;
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                area += qint64(r.width()) * r.height();
            pintadas_.emplace_back(QString::fromLatin1(o->metaObject()->className()) + u' ' + o->objectName(), area);
        }
        return false;
    }

private:
    const char *arquivo_;
    std::vector<std::pair<QString, qint64>> pintadas_;
};

// A till on one database: an open cash session, the operator logged in, the sale screen free.
// With a window, the real sale screen (offscreen) takes the keys and repaints; without one, its
// logic runs against a recording view.
class Caixa {
public:
    Caixa(const QString &banco, bool janela, bool fiscal)
    {
        dm_ = std::make_unique<TDM>(dir_.path());
        till_ = std::make_unique<Till>(*dm_);
        dm_->FDDBCorvane.open(db::ConnectionSettings{{}, {}, {}, {}, banco});
        db::Connection::setLocal(&dm_->FDDBCorvane);
        auto &c = conn();
        ExecutaQuery(c, QStringLiteral("update pdv set pdvimpressoranfce = :0"), QStringLiteral("sim:") + dir_.filePath(QStringLiteral("impressora")));
        // The simulated printer keeps the bytes and the text, not a picture of each ticket: drawing
        // it is the simulator's cost, not the till's.
        QDir(dir_.path()).mkpath(QStringLiteral("impressora"));
        QFile(dir_.filePath(QStringLiteral("impressora/sem-imagem"))).open(QIODevice::WriteOnly);
        ExecutaQuery(c, QStringLiteral("update abertura set abertfimhorario = now() where abertfimhorario is null"));
        ExecutaQuery(c, QStringLiteral("insert into abertura (abertpdvcod, abertpdvnum, abertinihorario, abertoperadcod) "
                                       "select 1, '001', now(), usucod from usu where usuusuario = 'CAIXA'"));
        // The demo till prints the order ticket when a sale closes; databases made before it did
        // are set up the same.
        ExecutaQuery(c, QStringLiteral("update pdv set pdvimprimeped = 'S'"));
        // A one-row table for the bare commits.
        ExecutaQuery(c, QStringLiteral("create table if not exists bench_gravacao (n int8 not null)"));
        ExecutaQuery(c, QStringLiteral("insert into bench_gravacao select 0 where not exists (select from bench_gravacao)"));
        if (janela) {
            form_ = std::make_unique<TFormPrincipal>(*till_);
            principal_ = &form_->logic();
            tela_ = form_.get();
        } else {
            semJanela_ = std::make_unique<Principal>(*till_, view_);
            principal_ = semJanela_.get();
            tela_ = &view_;
        }
        principal_->exibirPagamento = [](Pagamento &p) { pagar(p); };
        principal_->exibirDescTotal = [](DescTotal &d) {
            d.Selecionou = true;
            d.Diferenca = 1.0;
            d.Fiscal = 2;
        };
        CodigoOperadLogado = 0;
        prompts_.logins = {{QStringLiteral("CAIXA"), QStringLiteral("1234")}};
        if (form_) {
            form_->resize(1366, 768);
            form_->show();   // the window starts the till as it is shown
            form_->activateWindow();
            if (!QTest::qWaitForWindowActive(form_.get()))
                throw std::runtime_error("a janela de venda não ficou ativa");
            QCoreApplication::processEvents();
            mens_ = form_->findChild<QLineEdit *>(QStringLiteral("EditMens"));
            if (const char *arquivo = std::getenv("CORVANE_BENCH_PINTURAS"))
                pinturas_ = std::make_unique<Pinturas>(arquivo);
            volume_ = form_->findChild<QLineEdit *>(QStringLiteral("EditVolume"));
        } else {
            principal_->FormShow();
            principal_->MeuAtivar();
        }
        // The fiscal document only when measured; the window's CBOp starts checked.
        if (fiscal)
            prepararNFCe();
        tela_->setCbOp(fiscal);
        view_.opFixed = true;
        fiscal_ = fiscal;
        if (tela_->painel() != u"CAIXA LIVRE")
            throw std::runtime_error("o caixa não ficou livre: " + tela_->painel().toStdString());

        // What the cashier scans: the active products with a tax rule and a full bar code.
        const db::Result r = c.exec(QStringLiteral("select procod, trim(procodbar) from pro where prosta = 'A' and protribcod is not null "
                                                   "and probalanca = 'N' and length(trim(procodbar)) = 13 order by procod"));
        for (int i = 0; i < r.rows(); ++i) {
            codigos_ << r.text(i, 0);
            barras_ << r.text(i, 1);
        }
        if (barras_.isEmpty())
            throw std::runtime_error("o banco não tem os produtos da loja de demonstração");
    }
    ~Caixa()
    {
        db::Connection::setLocal(nullptr);
        if (sefaz_)
            sefaz_->stop();
    }

    // The shop's certificate (made for the run) in a store of the run's folder, and the fake
    // authoriser with the till's CSC, its CA in the till's trust folder.
    void prepararNFCe()
    {
        test::TestCertOptions o;
        o.cnpj = EncontraValor(conn(), QStringLiteral("select empcnpj from emp"), QString()).toString();
        const test::TestCert cert = test::makeTestCert(o);
        const nfce::CertificateStore store(dir_.filePath(QStringLiteral("certificados")));
        NfceSettings &n = dm_->nfce;
        n.pastaCertificados = store.folder();
        n.numeroSerie = store.import(cert.pkcs12, cert.password).serial;
        fakesefaz::Server::Settings s;
        s.dir = dir_.filePath(QStringLiteral("sefaz"));
        s.csc = n.CSC;
        s.idCsc = n.idCSC;
        sefaz_ = std::make_unique<fakesefaz::Server>(s);
        sefaz_->start();
        QDir(dir_.path()).mkpath(QStringLiteral("confianca"));
        QFile::copy(sefaz_->caFile(), dir_.filePath(QStringLiteral("confianca/sefaz.pem")));
        n.servidor = sefaz_->url();
        n.pastaConfianca = dir_.filePath(QStringLiteral("confianca"));
        n.homologacao = true;
        n.respTecCNPJ = QStringLiteral("27495183000110");
        n.respTecContato = QStringLiteral("Suporte");
        n.respTecEmail = QStringLiteral("suporte@example.com");
        n.respTecFone = QStringLiteral("1132105400");
    }
    Caixa(const Caixa &) = delete;
    Caixa &operator=(const Caixa &) = delete;

    db::Connection &conn() { return dm_->FDDBCorvane; }

    // Line i of a receipt as typed: mostly a scanned bar code, every 7th with a quantity, every
    // 10th a typed product code. The same i always gives the same text.
    QString entrada(int i) const
    {
        const auto k = static_cast<qsizetype>((i * 7) % barras_.size());
        if (i % 10 == 0)
            return codigos_[k];
        if (i % 7 == 0)
            return QStringLiteral("3X") + barras_[k];
        return barras_[k];
    }

    // Types line i and presses Enter, as the sale screen does; with the window, until the
    // screen has repainted what changed.
    void vender(int i)
    {
        if (form_) {
            if (pinturas_)
                pinturas_->inicio();
            mens_->setText(entrada(i));
            QTest::keyClick(mens_, Qt::Key_Return);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QCoreApplication::processEvents();
            if (pinturas_)
                pinturas_->fim(*form_);
            return;
        }
        view_.mensText = entrada(i);
        principal_->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
    }

    // One bare round trip.
    void ida() { conn().exec(QStringLiteral("select :0::int4"), 1); }
    // One bare round trip that commits a write: it waits for the WAL flush as a commit does.
    void gravacao() { conn().exec(QStringLiteral("update bench_gravacao set n = n + 1")); }

    // Checks that the receipt holds n lines, closes it and frees the till (not timed).
    void fecharCupom(int n)
    {
        conferirLinhas(n);
        ExecutaQuery(conn(), QStringLiteral("update cupom set cuptotalhorario = now(), cupfimhorario = now(), cuppago = cuptotal, "
                                            "cupsta = 'FECHADO' where cupcod = :0"),
                     dm_->FDQueryCup.field(QStringLiteral("cupcod")));
        principal_->till().AtualizarMeuEstado(QStringLiteral("LIVRE"));
        principal_->MeuColocarCaixaLivre();
        if (tela_->painel() != u"CAIXA LIVRE")
            throw std::runtime_error("o caixa não ficou livre após o cupom");
    }

    void conferirLinhas(int n) const
    {
        const QString volume = form_ ? volume_->text() : view_.campo(PrincipalView::Campo::Volume);
        if (volume != QString::number(n))
            throw std::runtime_error("o cupom tem " + volume.toStdString() + " linhas, esperadas " +
                                     std::to_string(n) + "; painel: " + tela_->painel().toStdString());
    }

    // The payment screen as the cashier works it: R$ 1,00 off the total (Ctrl+F7), a third
    // of what is left by cheque in three instalments (F2, 30/60/90 days), the rest in cash
    // rounded up to R$ 5 (F1), which closes the receipt with change.
    static void pagar(Pagamento &p)
    {
        p.escolherCobranca = [](const std::vector<Oferta> &) { return 3; };
        p.FormShow();
        p.MeuDescontoTotal();
        const Currency restante = Pagamento::NumeroSemMascara(p.EditRestante);
        p.EditRestante = FormatFloat("#,##0.00", centavos(Currency::fromUnits(restante.units() / 3)));
        p.MeuEfetuarPagamento(Qt::Key_F2);
        const std::int64_t centavos = Pagamento::NumeroSemMascara(p.EditRestante).units() / 100;
        p.EditRestante = FormatFloat("#,##0.00", Currency::fromUnits((centavos + 499) / 500 * 500 * 100));
        p.MeuEfetuarPagamento(Qt::Key_F1);
        p.FormCloseQuery();
    }

    // F5 on a receipt: the payment screen above, the receipt closed and numbered, the summary
    // shown and the drawer opened.
    void f5() { principal_->FormKeyDown(Qt::Key_F5, Qt::NoModifier); }
    // F1 after the summary: the next customer.
    void f1() { principal_->FormKeyDown(Qt::Key_F1, Qt::NoModifier); }

    // The receipt in hand before F5; what was shown until now is forgotten.
    int cupomAtual()
    {
        prompts_.messages.clear();
        return static_cast<int>(dm_->FDQueryCup.field(QStringLiteral("cupcod")).toInt());
    }

    // After F5 (not timed): the receipt closed with its discount, its two payments (the cheque
    // in three instalments) and a number, the summary on the screen and nothing refused on the way.
    void conferirFechado(int cupcod)
    {
        if (!prompts_.messages.isEmpty())
            throw std::runtime_error("o fechamento mostrou: " + prompts_.messages.join(QStringLiteral(" | ")).toStdString());
        if (principal_->till().MeuEstado() != u"LIVRE" || !tela_->painel().startsWith(u"TROCO: "))
            throw std::runtime_error("o cupom não fechou: estado " + principal_->till().MeuEstado().toStdString() + ", painel " +
                                     tela_->painel().toStdString());
        const db::Value r =
            EncontraValor(conn(),
                          QStringLiteral("select cupsta = 'FECHADO' and cupdesc = 1 and cupnum > 0 and cuppago >= cuptotal, "
                                         "(select count(*) from pag where pagcupcod = cupcod), "
                                         "(select count(*) from parc join pag on parcpagcod = pagcod where pagcupcod = cupcod "
                                         "and pagseq = 1) from cupom where cupcod = :0"),
                          cupcod);
        if (!r[0].toBool() || r[1].toInt() != 2 || r[2].toInt() != 3)
            throw std::runtime_error("o cupom " + std::to_string(cupcod) +
                                     " não fechou com o desconto, 2 pagamentos e o cheque em 3 parcelas");
        if (fiscal_) {
            const db::Value f = EncontraValor(conn(), QStringLiteral("select cupsefazsituacao, cupsefazmens from cupom where cupcod = :0"), cupcod);
            if (f[0].toString() != u"AUTORIZADO")
                throw std::runtime_error("a NFC-e do cupom " + std::to_string(cupcod) + " não foi autorizada: " +
                                         f[0].toString().toStdString() + " " + f[1].toString().toStdString());
        }
    }
    void conferirLivre() const
    {
        if (tela_->painel() != u"CAIXA LIVRE")
            throw std::runtime_error("o caixa não ficou livre após o F1: " + tela_->painel().toStdString());
    }

private:
    QTemporaryDir dir_;
    test::ScriptedPrompter prompts_;
    test::RecordingView view_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<Till> till_;
    std::unique_ptr<Principal> semJanela_;
    std::unique_ptr<Pinturas> pinturas_;
    std::unique_ptr<TFormPrincipal> form_;
    std::unique_ptr<fakesefaz::Server> sefaz_;
    bool fiscal_ = false;
    Principal *principal_ = nullptr;
    PrincipalView *tela_ = nullptr;
    QLineEdit *mens_ = nullptr, *volume_ = nullptr;
    QStringList codigos_, barras_;
};

// One till at a time: the sale screen's state is process-wide.
std::unique_ptr<Caixa> caixaAtual;
QString bancoAtual;
bool janelaAtual = false, fiscalAtual = false;

Caixa &caixa(const Banco &banco)
{
    if (!caixaAtual || bancoAtual != banco.nome || janelaAtual != banco.janela || fiscalAtual != banco.fiscal) {
        caixaAtual.reset();
        caixaAtual = std::make_unique<Caixa>(banco.nome, banco.janela, banco.fiscal);
        bancoAtual = banco.nome;
        janelaAtual = banco.janela;
        fiscalAtual = banco.fiscal;
    }
    return *caixaAtual;
}

// Lines measured at the end of each receipt: line n and the ones just before it.
constexpr int kJanela = 20;

struct Resultado {
    std::string banco;
    int linha = 0;
    std::size_t amostras = 0;
    double msLinha = 0;   // median of the lines
    double msIdas = 0;    // median of the round trips run after each line
    double idas = 0;      // round trips of a line
    double razao = 0;     // median over the lines of line / its round trips
    double msPiso = 0;    // median of the floor run after each line: one round trip that commits
    double razaoPiso = 0; // median over the lines of line / the floor
};
std::vector<Resultado> &resultados()
{
    static std::vector<Resultado> r;
    return r;
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Sells receipts of n lines; the time reported is that of the last lines (line n itself for
// n = 1), each followed by as many bare round trips as it made. Pairing each line with the
// round trips run right after it keeps the ratio steady on a busy machine.
void Venda(benchmark::State &state, const Banco &banco)
{
    const int n = static_cast<int>(state.range(0));
    const int primeira = std::max(1, n - kJanela + 1);
    std::vector<int> idas(static_cast<std::size_t>(n) + 1, 0);
    std::vector<double> linhas, bases, razoes, pisos, razoesPiso;
    try {
        Caixa &cx = caixa(banco);
        // Two warm-up receipts; the second counts the round trips of each measured line.
        for (int i = 1; i <= n; ++i)
            cx.vender(i);
        cx.fecharCupom(n);
        ContadorIdas contador(cx.conn().handle());
        for (int i = 1; i <= n; ++i) {
            if (i >= primeira)
                contador.start();
            cx.vender(i);
            if (i >= primeira)
                idas[static_cast<std::size_t>(i)] = contador.stop();
        }
        cx.fecharCupom(n);

        for ([[maybe_unused]] auto _ : state) {
            double janela = 0;
            for (int i = 1; i <= n; ++i) {
                const auto t0 = Clock::now();
                cx.vender(i);
                const auto t1 = Clock::now();
                if (i < primeira)
                    continue;
                for (int k = 0; k < idas[static_cast<std::size_t>(i)]; ++k)
                    cx.ida();
                const auto t2 = Clock::now();
                cx.gravacao();
                const auto t3 = Clock::now();
                linhas.push_back(ms(t1 - t0));
                bases.push_back(ms(t2 - t1));
                razoes.push_back(ms(t1 - t0) / ms(t2 - t1));
                pisos.push_back(ms(t3 - t2));
                razoesPiso.push_back(ms(t1 - t0) / ms(t3 - t2));
                janela += ms(t1 - t0);
            }
            state.SetIterationTime(janela / 1000.0 / (n - primeira + 1));
            cx.fecharCupom(n);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }

    double somaIdas = 0;
    for (int i = primeira; i <= n; ++i)
        somaIdas += idas[static_cast<std::size_t>(i)];
    Resultado r;
    r.banco = banco.rotulo;
    r.linha = n;
    r.amostras = linhas.size();
    r.msLinha = mediana(linhas);
    r.msIdas = mediana(bases);
    r.idas = somaIdas / (n - primeira + 1);
    r.razao = mediana(razoes);
    r.msPiso = mediana(pisos);
    r.razaoPiso = mediana(razoesPiso);
    resultados().push_back(r);
    state.counters["razao_piso"] = r.razaoPiso;
    state.counters["idas"] = r.idas;
    state.counters["ms_idas"] = r.msIdas;
    state.counters["razao"] = r.razao;
}

// Closing a receipt of n lines sold through the Enter key (not timed): F5 to the summary with
// the drawer open, then F1 to the free till. Each key is followed by as many bare round trips as
// it made, and then by as many again of which as many commit a write as the key committed
// transactions: the floor set by the disk, which the bare round trips leave out. The time
// reported is that of F5.
struct Passo {
    std::string banco, tecla;
    int linhas = 0;
    std::size_t amostras = 0;
    int idas = 0, commits = 0;
    double ms = 0, msIdas = 0, razao = 0, msCommits = 0, razaoCommits = 0, msPiso = 0, razaoPiso = 0;
};
std::vector<Passo> &passos()
{
    static std::vector<Passo> p;
    return p;
}

struct Medida {
    int idas = 0, commits = 0;
    std::vector<double> tecla, idasMs, razoes, commitsMs, razoesCommits, pisoMs, razoesPiso;
};

void Fechamento(benchmark::State &state, const Banco &banco)
{
    const int n = static_cast<int>(state.range(0));
    Medida f5, f1;
    try {
        Caixa &cx = caixa(banco);
        const auto venderCupom = [&] {
            for (int i = 1; i <= n; ++i)
                cx.vender(i);
            cx.conferirLinhas(n);
            return cx.cupomAtual();
        };
        // Two warm-up receipts; the second counts the round trips of F5 and F1.
        int cupcod = venderCupom();
        cx.f5();
        cx.conferirFechado(cupcod);
        cx.f1();
        cx.conferirLivre();
        ContadorIdas contador(cx.conn().handle());
        cupcod = venderCupom();
        contador.start();
        cx.f5();
        f5.idas = contador.stop();
        f5.commits = contador.commits();
        cx.conferirFechado(cupcod);
        contador.start();
        cx.f1();
        f1.idas = contador.stop();
        f1.commits = contador.commits();
        cx.conferirLivre();

        // Times a key, then its round trips bare and with its commits.
        const auto medir = [&cx](Medida &m, void (Caixa::*tecla)()) {
            const auto t0 = Clock::now();
            (cx.*tecla)();
            const auto t1 = Clock::now();
            for (int k = 0; k < m.idas; ++k)
                cx.ida();
            const auto t2 = Clock::now();
            for (int k = 0; k < m.commits; ++k)
                cx.gravacao();
            for (int k = m.commits; k < m.idas; ++k)
                cx.ida();
            const auto t3 = Clock::now();
            cx.gravacao();
            const auto t4 = Clock::now();
            m.pisoMs.push_back(ms(t4 - t3));
            m.razoesPiso.push_back(ms(t1 - t0) / ms(t4 - t3));
            m.tecla.push_back(ms(t1 - t0));
            m.idasMs.push_back(ms(t2 - t1));
            m.razoes.push_back(ms(t1 - t0) / ms(t2 - t1));
            m.commitsMs.push_back(ms(t3 - t2));
            m.razoesCommits.push_back(ms(t1 - t0) / ms(t3 - t2));
            return ms(t1 - t0);
        };
        for ([[maybe_unused]] auto _ : state) {
            cupcod = venderCupom();
            const double t = medir(f5, &Caixa::f5);
            cx.conferirFechado(cupcod);
            medir(f1, &Caixa::f1);
            cx.conferirLivre();
            state.SetIterationTime(t / 1000.0);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }

    const auto guardar = [&](const char *tecla, const Medida &m) {
        passos().push_back({banco.rotulo, tecla, n, m.tecla.size(), m.idas, m.commits, mediana(m.tecla), mediana(m.idasMs),
                            mediana(m.razoes), mediana(m.commitsMs), mediana(m.razoesCommits), mediana(m.pisoMs),
                            mediana(m.razoesPiso)});
    };
    guardar("F5", f5);
    guardar("F1", f1);
    state.counters["idas"] = f5.idas;
    state.counters["commits"] = f5.commits;
    state.counters["razao"] = mediana(f5.razoes);
    state.counters["razao_commits"] = mediana(f5.razoesCommits);
}

// A bare round trip alone, for reference.
void Ida(benchmark::State &state, const Banco &banco)
{
    try {
        Caixa &cx = caixa(banco);
        for ([[maybe_unused]] auto _ : state)
            cx.ida();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void imprimirTabela()
{
    std::printf("\nCusto da linha n do cupom e das %d anteriores (mediana), e de tantas idas e voltas \"select :0::int4\"\n"
                "quantas cada linha fez, na mesma conexão, logo depois dela; razão: mediana de linha / idas, linha a linha;\n"
                "piso: uma ida e volta que grava e confirma uma linha, logo depois; razão piso: mediana de linha / piso\n\n",
                kJanela - 1);
    std::printf("%-17s %6s %9s %10s %6s %11s %7s %9s %7s\n", "banco", "linha", "amostras", "ms/linha", "idas", "ms (idas)", "razão",
                "ms piso", "razão");
    for (const Resultado &r : resultados())
        std::printf("%-17s %6d %9zu %10.3f %6.1f %11.3f %7.2f %9.3f %7.2f\n", r.banco.c_str(), r.linha, r.amostras, r.msLinha, r.idas,
                    r.msIdas, r.razao, r.msPiso, r.razaoPiso);
    if (!passos().empty()) {
        std::printf("\nFechamento de um cupom de %d linhas (mediana): F5 até o resumo com a gaveta aberta (desconto no total,\n"
                    "cheque em 3 parcelas e dinheiro com troco), F1 até o caixa livre; cada tecla seguida, na mesma conexão,\n"
                    "de tantas idas e voltas quantas fez, e de novo com tantas delas gravando e confirmando uma linha\n"
                    "quantos commits fez, e de uma ida e volta que grava e confirma (o piso); razão: mediana de tecla / idas,\n"
                    "cupom a cupom\n\n",
                    passos().front().linhas);
        std::printf("%-12s %5s %9s %9s %5s %10s %7s %8s %12s %7s %9s %7s\n", "banco", "tecla", "amostras", "ms/tecla", "idas",
                    "ms (idas)", "razão", "commits", "ms (+commits)", "razão", "ms piso", "razão");
        for (const Passo &p : passos())
            std::printf("%-12s %5s %9zu %9.3f %5d %10.3f %7.2f %8d %12.3f %7.2f %9.3f %7.2f\n", p.banco.c_str(), p.tecla.c_str(),
                        p.amostras, p.ms, p.idas, p.msIdas, p.razao, p.commits, p.msCommits, p.razaoCommits, p.msPiso, p.razaoPiso);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The window runs offscreen unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<Banco> bancos;
    std::vector<char *> resto{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string prefixo = "--banco=";
        if (a.rfind(prefixo, 0) == 0) {
            const std::string v = a.substr(prefixo.size());
            const auto dois = v.find(':');
            if (dois == std::string::npos || dois == 0 || dois + 1 == v.size()) {
                std::fprintf(stderr, "bench_venda: --banco=ROTULO:BANCO\n");
                return 2;
            }
            bancos.push_back({v.substr(0, dois), QString::fromStdString(v.substr(dois + 1))});
        } else {
            resto.push_back(argv[i]);
        }
    }
    if (bancos.empty()) {
        std::fprintf(stderr, "uso: bench_venda --banco=ROTULO:BANCO [--banco=...] [opções do Google Benchmark]\n");
        return 2;
    }

    // Line n of a receipt, with enough receipts for a steady median.
    struct Caso {
        int linha, iteracoes;
    };
    const Caso casos[] = {{1, 300}, {100, 10}, {500, 5}};
    // Receipts closed, of a common size.
    const Caso fechamento{20, 100};
    for (const Banco &b : bancos) {
        benchmark::RegisterBenchmark(("Ida/" + b.rotulo).c_str(), Ida, b)->Unit(benchmark::kMillisecond);
        for (const Caso &c : casos)
            benchmark::RegisterBenchmark(("Venda/" + b.rotulo).c_str(), Venda, b)
                ->ArgName("linha")
                ->Arg(c.linha)
                ->Iterations(c.iteracoes)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        // The same lines keyed into the real window, each until it has repainted.
        const Banco tela{b.rotulo + "+janela", b.nome, true};
        for (const Caso &c : casos)
            benchmark::RegisterBenchmark(("VendaJanela/" + b.rotulo).c_str(), Venda, tela)
                ->ArgName("linha")
                ->Arg(c.linha)
                ->Iterations(c.iteracoes)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Fechamento/" + b.rotulo).c_str(), Fechamento, b)
            ->ArgName("linhas")
            ->Arg(fechamento.linha)
            ->Iterations(fechamento.iteracoes)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        const Banco nfce{b.rotulo + "+nfce", b.nome, false, true};
        benchmark::RegisterBenchmark(("FechamentoNFCe/" + b.rotulo).c_str(), Fechamento, nfce)
            ->ArgName("linhas")
            ->Arg(fechamento.linha)
            ->Iterations(fechamento.iteracoes)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }

    int n = static_cast<int>(resto.size());
    resto.push_back(nullptr);
    benchmark::Initialize(&n, resto.data());
    if (benchmark::ReportUnrecognizedArguments(n, resto.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    caixaAtual.reset();
    imprimirTabela();
    return 0;
}
