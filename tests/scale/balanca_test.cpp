// The serial driver against scales on pseudo-terminals: the simulator, and hand-played replies
// for what a simulator does not do (split frames, noise, late and missing answers).

#include "platform/scale/balanca.h"
#include "platform/scale/simulator.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::scale {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// Builds the expected Ok reading for a weight in grams, as grams times ten Currency units:
// ok(1250) holds 12500 units, and ok(12345) is the reading that LePesoValor later gives back as
// 12.345.
Peso ok(std::int64_t gramas) { return Peso{Leitura::Ok, Currency::fromUnits(gramas * 10)}; }
// Expected reading for a state that carries no weight; the amount is left default-constructed.
Peso so(Leitura leitura) { return Peso{leitura, {}}; }

// Applies port, model (passed as its number) and speed, then calls Ativar. In the tests below,
// Ativar throws std::runtime_error on any setting it refuses. Cases that give no speed use 9600.
void ativar(Balanca &balanca, const QString &porta, Modelo modelo, int baud = 9600)
{
    balanca.setPorta(porta);
    balanca.setModelo(static_cast<int>(modelo));
    balanca.setVelocidade(baud);
    balanca.Ativar();
}

// The simulator served from a thread, with the till's side opened by a Balanca.
struct Bancada {
    // Member order matters. sim is declared before servidor and balanca, so the pseudo-terminal is
    // opened and being served before ativar opens its other side. On destruction balanca goes
    // first, then the jthread requests stop and joins, and sim goes last.
    explicit Bancada(Modelo modelo) : sim(modelo)
    {
        sim.abrir();
        servidor = std::jthread([this](std::stop_token parar) { sim.servir(parar); });
        ativar(balanca, sim.caminho(), modelo);
    }
    ScaleSimulator sim;
    std::jthread servidor;
    Balanca balanca;
};

// A scale played by hand on the simulator's pseudo-terminal (the simulator itself kept silent):
// answers each request with the next script entry, writing its chunks apart so that the till
// reads them separately.
struct Roteiro {
    QByteArray soParaPedido;              // answer only requests holding one of these bytes
    // The chunks of one reply, written one at a time with an 80 ms pause between them.
    std::vector<QByteArray> trechos;
    std::chrono::milliseconds atraso{0};  // before the first chunk
};

class Tocador {
public:
    // The simulator is set to Mudo before abrir so it never answers on its own. The thread is
    // started last, once roteiros_ is filled, because tocar reads it.
    Tocador(Modelo modelo, std::vector<Roteiro> roteiros) : sim_(modelo), roteiros_(std::move(roteiros))
    {
        sim_.setEstado(ScaleSimulator::Estado::Mudo);
        sim_.abrir();
        thread_ = std::jthread([this](std::stop_token parar) { tocar(parar); });
    }
    QString caminho() const { return sim_.caminho(); }
    // Returns a copy under the lock, because tocar appends to pedidos_ from its own thread.
    std::vector<QByteArray> pedidos() const
    {
        std::lock_guard trava(mutex_);
        return pedidos_;
    }

private:
    // Each read counts as one request and is recorded even when no script answers it. The script
    // index only advances on a request that matches. Once every script has been used the loop
    // ends, and later requests are neither read nor recorded.
    void tocar(std::stop_token parar)
    {
        const int fd = sim_.descritor();
        size_t proximo = 0;
        while (!parar.stop_requested() && proximo < roteiros_.size()) {
            pollfd p{fd, POLLIN, 0};
            // On a timeout the loop goes round again, so the stop token is checked about every 20
            // ms.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[64];
            // Up to 64 bytes per read are taken as a single request, so bytes that arrive together
            // end up in one entry.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            const QByteArray pedido(buf, n);
            {
                std::lock_guard trava(mutex_);
                pedidos_.push_back(pedido);
            }
            const Roteiro &r = roteiros_[proximo];
            // A request that holds none of the filter bytes is logged but left unanswered, and the
            // same script waits for the next one. For example, the Urano scripts below ignore ENQ
            // and answer only a request containing "\x04".
            if (!r.soParaPedido.isEmpty() && !std::any_of(pedido.begin(), pedido.end(), [&](char c) { return r.soParaPedido.contains(c); }))
                continue;
            ++proximo;
            // atraso is applied once, before the first chunk. While the reply is being written,
            // any next request waits unread on the descriptor.
            std::this_thread::sleep_for(r.atraso);
            for (size_t i = 0; i < r.trechos.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(80ms);
                // ASSERT_EQ in this void function returns from tocar on a short write, which ends
                // the playback.
                ASSERT_EQ(::write(fd, r.trechos[i].constData(), r.trechos[i].size()), r.trechos[i].size());
            }
        }
    }

    // Declared before thread_, so the jthread is destroyed and joined before sim_, roteiros_ and
    // pedidos_ go away.
    ScaleSimulator sim_;
    std::vector<Roteiro> roteiros_;
    mutable std::mutex mutex_;
    std::vector<QByteArray> pedidos_;
    std::jthread thread_;
};

// For each of the five models, the simulator is driven through weights and states. State readings
// carry no weight, and "estavel" brings back the last weight, 5 g. Then the scale goes silent and
// a bounded read must come back empty.
TEST(Balanca, EachModelReadsTheSimulatorsWeightAndStates)
{
    struct Passo {
        const char *comando;
        Peso esperado;
    };
    const Passo passos[] = {
        {"1,250", ok(1250)},
        {"instavel", so(Leitura::Instavel)},
        {"0.005", ok(5)},
        {"negativo", so(Leitura::Negativo)},
        {"sobrecarga", so(Leitura::Sobrecarga)},
        {"estavel", ok(5)},
        {"12.345", ok(12345)},
    };
    for (Modelo modelo : {Modelo::Filizola, Modelo::Toledo, Modelo::Toledo8217, Modelo::Urano, Modelo::Generica}) {
        SCOPED_TRACE(infoModelo(modelo).nome);
        Bancada b(modelo);
        ASSERT_TRUE(b.balanca.ativo());
        for (const Passo &p : passos) {
            SCOPED_TRACE(p.comando);
            // comando returning false means the simulator did not take the command; the assert
            // then stops this model at that step.
            ASSERT_TRUE(b.sim.comando(QString::fromUtf8(p.comando)));
            // A streaming frame already on its way when the weight changed is older than the reading.
            std::this_thread::sleep_for(30ms);
            EXPECT_EQ(b.balanca.LePeso(), p.esperado);
        }
        // The last step set 12.345, read back as a double in kilograms from ok(12345).
        EXPECT_DOUBLE_EQ(b.balanca.LePesoValor(), 12.345);

        b.sim.comando(QStringLiteral("mudo"));
        std::this_thread::sleep_for(30ms);
        const auto inicio = Relogio::now();
        // A silent scale gives a default Peso rather than Erro when the 300 ms timeout expires.
        // The 5 s bound checks that no much longer wait happens.
        EXPECT_EQ(b.balanca.LePeso(300), Peso{});
        EXPECT_LT(Relogio::now() - inicio, 5s);
        EXPECT_EQ(b.balanca.LePesoValor(300), 0.0);
    }
}

// Each case plays one scripted reply. LePeso must join frames split across chunks, skip bytes
// before STX, and take the last whole frame of a stream. The first request must be the model's own
// request bytes: "\x05" for Toledo and Filizola, "W" for the 8217.
TEST(Balanca, SplitFramesNoiseAndStreamsFromTheWire)
{
    const QByteArray stx("\x02"), etx("\x03");
    struct Case {
        const char *nome;
        Modelo modelo;
        std::vector<QByteArray> trechos;
        Peso esperado;
        QByteArray pedido;
    };
    const Case cases[] = {
        {"split", Modelo::Toledo, {stx + "01", "250" + etx}, ok(1250), "\x05"},
        {"noise before STX", Modelo::Toledo, {QByteArray("\xff\xfe\x15noise"), stx + "00750" + etx}, ok(750), "\x05"},
        {"8217 split status", Modelo::Toledo8217, {stx + "?", "\x01\r"}, so(Leitura::Instavel), "W"},
        {"8217 split net weight", Modelo::Toledo8217, {stx + "01.2", "50N\r"}, ok(1250), "W"},
        {"Filizola streaming", Modelo::Filizola, {stx + "01000" + etx + stx + "01250" + etx + stx + "01"}, ok(1250), "\x05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        // A single script with no filter, so whatever request comes first gets the reply.
        Tocador tocador(c.modelo, {Roteiro{{}, c.trechos}});
        Balanca balanca;
        ativar(balanca, tocador.caminho(), c.modelo);
        // 2000 ms leaves room for the 80 ms pause between chunks.
        EXPECT_EQ(balanca.LePeso(2000), c.esperado);
        ASSERT_FALSE(tocador.pedidos().empty());
        EXPECT_EQ(tocador.pedidos().front(), c.pedido);
    }
}

TEST(Balanca, ALateReplyIsNotTakenAsTheNextReading)
{
    const QByteArray stx("\x02"), etx("\x03");
    // The first reply, 500 g, comes 300 ms late, after LePeso(100) has given up. The second
    // reading must send a fresh request and return 1250 from the second script, not the stale 500
    // g frame already waiting on the line.
    Tocador tocador(Modelo::Toledo, {Roteiro{{}, {stx + "00500" + etx}, 300ms}, Roteiro{{}, {stx + "01250" + etx}}});
    Balanca balanca;
    ativar(balanca, tocador.caminho(), Modelo::Toledo);
    EXPECT_EQ(balanca.LePeso(100), Peso{});
    std::this_thread::sleep_for(500ms);   // the late reply has arrived by now
    EXPECT_EQ(balanca.LePeso(2000), ok(1250));
}

TEST(Balanca, UranoUdcIsAskedWithEotAfterEnqGetsNothing)
{
    const QByteArray stx("\x02"), etx("\x03");
    const QByteArray resposta = stx + "PESO L:  0,800kg\r\n" + etx;
    // Both scripts answer only requests holding "\x04". The first ENQ is therefore recorded and
    // ignored, and Balanca must switch to EOT within the 1000 ms. The recorded requests show that
    // the second reading goes straight to EOT: three requests in all.
    Tocador tocador(Modelo::Urano, {Roteiro{"\x04", {resposta}}, Roteiro{"\x04", {resposta}}});
    Balanca balanca;
    ativar(balanca, tocador.caminho(), Modelo::Urano);
    EXPECT_EQ(balanca.LePeso(1000), ok(800));
    EXPECT_EQ(balanca.LePeso(1000), ok(800));
    const std::vector<QByteArray> pedidos = tocador.pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(pedidos[0], "\x05");
    EXPECT_EQ(pedidos[1], "\x04");
    EXPECT_EQ(pedidos[2], "\x04");   // remembered for the next reading
}

// The simulator is destroyed at the end of the inner block, after Ativar, so the far side of the
// port is gone. The 10000 ms read is expected to report Erro in under 5 s.
TEST(Balanca, AScaleThatGoesAwayIsAnErrorAtOnce)
{
    Balanca balanca;
    {
        ScaleSimulator sim(Modelo::Toledo);
        sim.abrir();
        ativar(balanca, sim.caminho(), Modelo::Toledo);
    }
    const auto inicio = Relogio::now();
    EXPECT_EQ(balanca.LePeso(10000), so(Leitura::Erro));
    EXPECT_LT(Relogio::now() - inicio, 5s);
}

TEST(Balanca, WaitingLetsEventsRunAndEndsWhenDeactivated)
{
    int argc = 1;
    char nome[] = "test_scale";
    char *argv[] = {nome, nullptr};
    // QTimer events need a QCoreApplication to be dispatched.
    QCoreApplication app(argc, argv);

    Bancada b(Modelo::Toledo);
    // Made silent after Ativar, so no reply comes and every read waits out its full timeout.
    b.sim.setEstado(ScaleSimulator::Estado::Mudo);
    int batidas = 0;
    std::optional<Peso> aninhada;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] {
        // Only the first tick nests a read, which is expected to give Erro; later ticks only
        // count. At least two ticks during LePeso(400) show that events run while it waits.
        if (++batidas == 1)
            aninhada = b.balanca.LePeso(100);   // the port is busy with the outer reading
    });
    relogio.start(10);
    EXPECT_EQ(b.balanca.LePeso(400), Peso{});
    EXPECT_GE(batidas, 2);
    EXPECT_EQ(aninhada, so(Leitura::Erro));
    relogio.stop();

    // Desativar runs from an event handled inside the 10000 ms wait. That wait must then end early
    // with a default Peso, and later reads on the inactive Balanca give a default Peso too.
    QTimer::singleShot(50, [&] { b.balanca.Desativar(); });
    const auto inicio = Relogio::now();
    EXPECT_EQ(b.balanca.LePeso(10000), Peso{});
    EXPECT_LT(Relogio::now() - inicio, 5s);
    EXPECT_FALSE(b.balanca.ativo());
    EXPECT_EQ(b.balanca.LePeso(100), Peso{});
}

// Activates a new Balanca on the same simulator path for each case. It then opens the path
// separately to read the termios that Ativar left: output speed, two stop bits only for Urano, and
// canonical mode and echo off. Each Balanca goes out of scope before the next one activates.
TEST(Balanca, AtivarConfiguresThePort)
{
    ScaleSimulator sim(Modelo::Urano);
    sim.abrir();
    struct Case {
        Modelo modelo;
        int baud;
        speed_t velocidade;
        bool doisStop;
    };
    const Case cases[] = {
        {Modelo::Toledo, 2400, B2400, false},
        // 7E1 on a line already raw at that speed: the pseudo-terminal drops the framing and
        // nothing else changes.
        {Modelo::Toledo8217, 2400, B2400, false},
        {Modelo::Toledo, 0, B9600, false},   // empty balvelocidade: the model's default
        {Modelo::Urano, 19200, B19200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        Balanca balanca;
        ativar(balanca, sim.caminho(), c.modelo, c.baud);
        // O_NOCTTY keeps this open from making the pseudo-terminal the test's controlling
        // terminal.
        const int fd = ::open(sim.caminho().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        EXPECT_EQ(cfgetospeed(&t), c.velocidade);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.doisStop);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    }
}

// ocupante holds the simulator's port for the whole test, which is what the last case's "em uso"
// message relies on. Every case must throw that exact message, leave the Balanca inactive, and
// make LePeso return a default Peso. Models 0 and 7 both count as undefined.
TEST(Balanca, AtivarRefusesWhatItCannotUse)
{
    ScaleSimulator sim(Modelo::Toledo);
    sim.abrir();
    Balanca ocupante;
    ativar(ocupante, sim.caminho(), Modelo::Toledo);

    struct Case {
        QString porta;
        int modelo;
        int baud;
        QString mensagem;
    };
    const Case cases[] = {
        {QStringLiteral("/dev/corvane-sem-balanca"), 2, 9600, QStringLiteral("A porta da balança /dev/corvane-sem-balanca não existe")},
        {QStringLiteral("  "), 2, 9600, QStringLiteral("Porta da balança não definida")},
        {QStringLiteral("/dev/null"), 2, 9600, QStringLiteral("/dev/null não é uma porta serial")},
        {sim.caminho(), 0, 9600, QStringLiteral("Modelo de balança não definido")},
        {sim.caminho(), 7, 9600, QStringLiteral("Modelo de balança não definido")},
        {sim.caminho(), 2, 12345, QStringLiteral("Velocidade da balança não suportada: 12345")},
        {sim.caminho(), 2, 9600, QStringLiteral("A porta da balança %1 está em uso por outro programa").arg(sim.caminho())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mensagem.toStdString());
        Balanca balanca;
        balanca.setPorta(c.porta);
        balanca.setModelo(c.modelo);
        balanca.setVelocidade(c.baud);
        try {
            balanca.Ativar();
            // Reached only when Ativar returns without throwing.
            ADD_FAILURE() << "Ativar did not throw";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.mensagem);
        }
        EXPECT_FALSE(balanca.ativo());
        EXPECT_EQ(balanca.LePeso(50), Peso{});
    }
    // The failed attempts on the same path must not disturb the Balanca already holding it.
    EXPECT_TRUE(ocupante.ativo());
}

} // namespace
} // namespace corvane::scale
