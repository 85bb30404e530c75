// The sales export (Sincronismo::Exportar, the FISCAL run) of a day of closed receipts to a fresh
// back office: receipts per second and round trips per receipt on the back office's connection
// and on the local one, with the statements of each receipt in one pipeline and one by one,
// first over the loopback interface and then through a proxy that holds every chunk 10 ms in
// each direction (about 20 ms more per round trip, a back office across town). Beside each run,
// the floor: as many bare round trips ("select 1") on the same connections right after it, and
// as many again where one remote and one local round trip per receipt commit a one-row write
// (the export commits each receipt on both sides).
//
//   bench_exportacao --modelo=BANCO [--prefixo=NOME] [--cupons=N] [--cupons-latencia=N]
//                    [benchmark flags]
//
// BANCO: the demo shop without sales, copied (never written) into NOME_local, where N receipts
// of today are generated (default 2000); the runs with latency export the first
// --cupons-latencia of them (default 100). Each run gets a new back office, NOME_retaguarda,
// copied from NOME_retaguarda_modelo; all of them are dropped at the end. Connection settings
// come from the PG* environment. The back office is reached over TCP on 127.0.0.1:PGPORT when the
// server listens there, through its Unix socket otherwise, as role NOME with a password made for
// the run (a password file keyed by port does not know the proxy's); the role goes at the end.

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/schema/backoffice.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"
#include "pos/till/sincronismo.h"
#include "support/scriptedprompter.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::pos;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::runtime_error erroSistema(const char *onde)
{
    return std::runtime_error(std::string(onde) + ": " + std::strerror(errno));
}

// Where the server listens: TCP on 127.0.0.1 or a Unix socket.
struct Endereco {
    sockaddr_storage addr{};
    socklen_t tamanho = 0;
    bool tcp = false;

    static Endereco loopback(int porta)
    {
        Endereco e;
        auto *in = reinterpret_cast<sockaddr_in *>(&e.addr);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(porta));
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        e.tamanho = sizeof(sockaddr_in);
        e.tcp = true;
        return e;
    }
    static Endereco unixSocket(const std::string &caminho)
    {
        Endereco e;
        auto *un = reinterpret_cast<sockaddr_un *>(&e.addr);
        if (caminho.size() >= sizeof(un->sun_path))
            throw std::runtime_error("caminho do socket longo demais: " + caminho);
        un->sun_family = AF_UNIX;
        std::memcpy(un->sun_path, caminho.c_str(), caminho.size() + 1);
        e.tamanho = sizeof(sockaddr_un);
        return e;
    }

    // A blocking connection; -1 with errno set when refused.
    int conectar() const
    {
        const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        int r;
        do
            r = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), tamanho);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        if (tcp) {
            const int um = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        }
        return fd;
    }
};

bool naoBloqueante(int fd)
{
    const int f = ::fcntl(fd, F_GETFL);
    return f >= 0 && ::fcntl(fd, F_SETFL, f | O_NONBLOCK) == 0;
}

// Forwards each connection made to a port of 127.0.0.1 to the server, holding every chunk read
// for a fixed delay before writing it on, in both directions: a round trip through it costs
// twice the delay more. One thread, poll(); at most kLimite bytes wait in each direction (the
// side that sends more is not read meanwhile). An end of stream is passed on (shutdown) once
// what came before it is written; an error on either side closes both.
class ProxyAtraso {
public:
    ProxyAtraso(const Endereco &destino, std::chrono::microseconds atraso) : destino_(destino), atraso_(atraso)
    {
        if (::pipe2(acordar_, O_CLOEXEC | O_NONBLOCK) < 0)
            throw erroSistema("pipe2");
        escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (escuta_ < 0) {
            fecharTudo();
            throw erroSistema("socket");
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(escuta_, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(escuta_, 16) < 0 ||
            ::getsockname(escuta_, reinterpret_cast<sockaddr *>(&a), &n) < 0) {
            const std::runtime_error e = erroSistema("proxy: bind/listen");
            fecharTudo();
            throw e;
        }
        porta_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { rodar(); });
    }
    ~ProxyAtraso()
    {
        const char c = 0;
        while (::write(acordar_[1], &c, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        fecharTudo();
    }
    ProxyAtraso(const ProxyAtraso &) = delete;
    ProxyAtraso &operator=(const ProxyAtraso &) = delete;

    int porta() const { return porta_; }

private:
    static constexpr std::size_t kLimite = 1 << 20;

    struct Pedaco {
        Clock::time_point quando;   // not written before
        std::string dados;
    };
    struct Sentido {
        std::deque<Pedaco> fila;
        std::size_t escrito = 0;    // bytes of the first chunk already written
        std::size_t pendente = 0;   // bytes waiting
        bool fim = false;           // the source ended its stream
        bool passado = false;       // ... and the end was passed on
    };
    struct Par {
        int cliente = -1, servidor = -1;
        Sentido ida, volta;         // client to server, server to client
        bool erro = false;
        ~Par()
        {
            if (cliente >= 0)
                ::close(cliente);
            if (servidor >= 0)
                ::close(servidor);
        }
        bool terminado() const { return erro || (ida.passado && volta.passado); }
    };

    void fecharTudo()
    {
        for (int *fd : {&escuta_, &acordar_[0], &acordar_[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    // The events each side of a direction waits for, and when its next chunk is due.
    static void eventos(const Sentido &s, Clock::time_point agora, short &origem, short &destino, Clock::time_point &proximo)
    {
        if (!s.fim && s.pendente < kLimite)
            origem |= POLLIN;
        if (!s.fila.empty()) {
            if (s.fila.front().quando <= agora)
                destino |= POLLOUT;
            else
                proximo = std::min(proximo, s.fila.front().quando);
        }
    }

    void transferir(Par &p, Sentido &s, int de, int para, short prontoDe)
    {
        if (p.erro)
            return;
        if ((prontoDe & (POLLIN | POLLHUP | POLLERR)) && !s.fim && s.pendente < kLimite) {
            char buf[64 * 1024];
            const ssize_t n = ::recv(de, buf, sizeof buf, 0);
            if (n > 0) {
                s.fila.push_back({Clock::now() + atraso_, std::string(buf, static_cast<std::size_t>(n))});
                s.pendente += static_cast<std::size_t>(n);
            } else if (n == 0) {
                s.fim = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                p.erro = true;
                return;
            }
        }
        const auto agora = Clock::now();
        while (!s.fila.empty() && s.fila.front().quando <= agora) {
            Pedaco &f = s.fila.front();
            const ssize_t n = ::send(para, f.dados.data() + s.escrito, f.dados.size() - s.escrito, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    p.erro = true;
                return;
            }
            s.escrito += static_cast<std::size_t>(n);
            s.pendente -= static_cast<std::size_t>(n);
            if (s.escrito == f.dados.size()) {
                s.fila.pop_front();
                s.escrito = 0;
            }
        }
        if (s.fim && s.fila.empty() && !s.passado) {
            ::shutdown(para, SHUT_WR);   // the peer may be gone already: nothing to do then
            s.passado = true;
        }
    }

    void aceitar(std::vector<std::unique_ptr<Par>> &pares)
    {
        for (;;) {
            const int c = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    std::fprintf(stderr, "proxy: accept: %s\n", std::strerror(errno));
                return;
            }
            auto p = std::make_unique<Par>();
            p->cliente = c;
            const int um = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            // The server is local: connecting does not wait.
            p->servidor = destino_.conectar();
            if (p->servidor < 0 || !naoBloqueante(p->servidor)) {
                std::fprintf(stderr, "proxy: conexão ao servidor: %s\n", std::strerror(errno));
                continue;   // the client's connection is closed with p
            }
            pares.push_back(std::move(p));
        }
    }

    void rodar()
    {
        std::vector<std::unique_ptr<Par>> pares;
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({acordar_[0], POLLIN, 0});
            fds.push_back({escuta_, POLLIN, 0});
            const auto agora = Clock::now();
            auto proximo = Clock::time_point::max();
            for (const auto &p : pares) {
                short cliente = 0, servidor = 0;
                eventos(p->ida, agora, cliente, servidor, proximo);
                eventos(p->volta, agora, servidor, cliente, proximo);
                fds.push_back({p->cliente, cliente, 0});
                fds.push_back({p->servidor, servidor, 0});
            }
            timespec espera{};
            timespec *limite = nullptr;
            if (proximo != Clock::time_point::max()) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(proximo - agora).count();
                espera.tv_sec = static_cast<time_t>(ns / 1000000000);
                espera.tv_nsec = static_cast<long>(ns % 1000000000);
                limite = &espera;
            }
            if (::ppoll(fds.data(), fds.size(), limite, nullptr) < 0) {
                if (errno == EINTR)
                    continue;
                std::fprintf(stderr, "proxy: poll: %s\n", std::strerror(errno));
                return;
            }
            if (fds[0].revents)
                return;   // asked to stop: the pairs close with the vector
            const std::size_t n = pares.size();
            for (std::size_t i = 0; i < n; ++i) {
                Par &p = *pares[i];
                transferir(p, p.ida, p.cliente, p.servidor, fds[2 + 2 * i].revents);
                transferir(p, p.volta, p.servidor, p.cliente, fds[3 + 2 * i].revents);
            }
            std::erase_if(pares, [](const std::unique_ptr<Par> &p) { return p->terminado(); });
            if (fds[1].revents & POLLIN)
                aceitar(pares);
        }
    }

    Endereco destino_;
    std::chrono::microseconds atraso_;
    int escuta_ = -1;
    int acordar_[2] = {-1, -1};
    int porta_ = 0;
    std::thread thread_;
};

// Today's closed receipts, all on operation 1 (a sale order, settled at once, so exportable):
// 3 to 7 lines of the active products (mean 5), now and then one cancelled; cash (rounded up to
// R$ 5, with change), debit, credit or PIX, a fifth split between debit and PIX, and 15 %
// half by a cheque in two instalments (30/60 days) and the rest in cash. A new cash session
// holds them; pag's trigger writes their cash movements. Deterministic (fixed seed).
QString sqlGerar(int cupons)
{
    return QStringLiteral(R"SQL(
SET synchronous_commit = off;
BEGIN;
SELECT setseed(0.2718);

CREATE TEMP TABLE x_ctx ON COMMIT DROP AS
SELECT (SELECT usucod FROM usu WHERE usuusuario = 'CAIXA') AS operador,
       p.pdvcod, p.pdvnum, e.empcod AS loja, e.empaliqpis AS aliqpis, e.empaliqcofins AS aliqcofins,
       nextval('abertura_abertcod_seq')::int4 AS abertcod
  FROM pdv AS p, (SELECT * FROM emp ORDER BY empcod LIMIT 1) AS e
 WHERE p.pdvcod = 1;

INSERT INTO abertura (abertcod, abertpdvcod, abertpdvnum, abertinihorario, abertoperadcod)
SELECT abertcod, pdvcod, pdvnum, current_date + time '07:50', operador FROM x_ctx;

-- Spread over 08:00 to 20:00 of today.
CREATE TEMP TABLE x_cup ON COMMIT DROP AS
SELECT g, nextval('cupom_cupcod_seq')::int4 AS cupcod,
       current_date + time '08:00' + (g - 1) * (interval '12 hours' / %1) AS ini,
       3 + floor(random() * 5)::int AS linhas,
       random() AS rpag
  FROM generate_series(1, %1) AS g;

CREATE TEMP TABLE x_pro ON COMMIT DROP AS
SELECT row_number() OVER (ORDER BY p.procod)::int AS k, p.*, t.*
  FROM pro AS p
  JOIN trib AS t ON t.tribcod = p.protribcod
 WHERE p.prosta = 'A';

CREATE TEMP TABLE x_linha ON COMMIT DROP AS
SELECT q.*, round(q.qt * q.provl, 4) AS total,
       CASE WHEN q.tribpercredbcicms > 0 THEN round(q.tribpercredbcicms * round(q.qt * q.provl, 4) / 100, 4)
            WHEN q.tribicms > 0 THEN round(q.qt * q.provl, 4) ELSE 0 END AS bc
  FROM (SELECT s.cupcod, s.seq, s.cancelado, s.ini + s.seq * interval '4 seconds' AS cad, p.*,
               CASE WHEN p.probalanca = 'S' THEN round((0.1 + s.rq * 1.9)::numeric, 3)
                    WHEN s.rq < 0.80 THEN 1 WHEN s.rq < 0.95 THEN 2 ELSE 3 END AS qt
          FROM (SELECT c.cupcod, c.ini, s.seq,
                       1 + floor(random() * (SELECT count(*) FROM x_pro))::int AS k,
                       random() AS rq,
                       s.seq > 1 AND random() < 0.04 AS cancelado
                  FROM x_cup AS c, generate_series(1, c.linhas) AS s(seq)) AS s
          JOIN x_pro AS p USING (k)) AS q;

INSERT INTO item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemcadhorario, itemseq, itemcodbar,
                  itemprocod, itemproembcod, itemtipoemb, itemprodes, itemprodesreduzida, itemproemb, itemproun,
                  itempromult, itemqt, itemvltab, itemvlven, itemvltotal, itemncm, itemtribcfopcod,
                  itemtribcsosncod, itemtribpercredbcicms, itemtribbcicms, itemtribaliqicms, itemtribvlicms,
                  itemtribvloutros, itemtribcst, itemcanchorario, itemcancfiscalcod, itemtribcstpiscofinscod,
                  itemtribaliqpis, itemtribaliqcofins, itemtribvlpis, itemtribvlcofins)
SELECT x.loja, x.pdvcod, 1, l.cupcod, l.cad, l.seq,
       CASE WHEN l.probalanca = 'S'
            THEN '2' || lpad(l.procod::text, 4, '0') || '00' || lpad(round(l.total * 100)::text, 5, '0') || '0'
            WHEN length(trim(l.procodbar)) < 13 THEN '' ELSE l.procodbar END,
       l.procod, l.proembcod, l.protipoemb,
       left(l.prodes || CASE WHEN l.probalanca = 'S'
                             THEN ' ' || replace(to_char(l.qt, 'FM999990.000'), '.', ',') || l.proun || ' x '
                                  || replace(to_char(l.provl, 'FM999990.00'), '.', ',')
                             ELSE '' END, 120),
       left(l.prodesreduzida, 30), l.proemb, l.proun, l.promult, l.qt, l.provl, l.provl, l.total, l.proncm,
       l.tribcfopcod, l.tribcsosncod, l.tribpercredbcicms, l.bc, l.tribicms, round(l.tribicms * l.bc / 100, 4), 0,
       l.tribcst,
       CASE WHEN l.cancelado THEN l.cad + interval '1 minute' END,
       CASE WHEN l.cancelado THEN x.operador END,
       l.procstpiscofinscod,
       CASE WHEN l.procstpiscofinscod = '01' THEN x.aliqpis END,
       CASE WHEN l.procstpiscofinscod = '01' THEN x.aliqcofins END,
       CASE WHEN l.procstpiscofinscod = '01' THEN round(x.aliqpis * l.bc / 100, 2) ELSE 0 END,
       CASE WHEN l.procstpiscofinscod = '01' THEN round(x.aliqcofins * l.bc / 100, 2) ELSE 0 END
  FROM x_linha AS l, x_ctx AS x
 ORDER BY l.cupcod, l.seq;

CREATE TEMP TABLE x_total ON COMMIT DROP AS
SELECT c.*, t.total, c.ini + c.linhas * interval '4 seconds' + interval '40 seconds' AS fim
  FROM x_cup AS c
  JOIN (SELECT cupcod, sum(CASE WHEN cancelado THEN 0 ELSE round(total, 2) END) AS total
          FROM x_linha GROUP BY cupcod) AS t USING (cupcod);

CREATE TEMP TABLE x_pag ON COMMIT DROP AS
SELECT nextval('pag_pagcod_seq')::int4 AS pagcod, v.*, f.findes, f.fintipo, f.finindice, b.cobcod, b.cobdes,
       pl.plpgdes, pl.plpgcondicao
  FROM (SELECT t.cupcod, t.fim, t.total, x.seq, x.fincod, x.plpgcod, x.valor,
               CASE WHEN x.fincod = 1 THEN ceil(x.valor / 5) * 5 ELSE x.valor END AS pago
          FROM x_total AS t
          CROSS JOIN LATERAL (
                SELECT 1 AS seq, 2 AS fincod, 3 AS plpgcod, round(t.total / 2, 2) AS valor WHERE t.rpag < 0.15
                UNION ALL SELECT 2, 1, 1, t.total - round(t.total / 2, 2) WHERE t.rpag < 0.15
                UNION ALL SELECT 1, 4, 1, round(t.total / 2, 2) WHERE t.rpag >= 0.15 AND t.rpag < 0.35
                UNION ALL SELECT 2, 7, 1, t.total - round(t.total / 2, 2) WHERE t.rpag >= 0.15 AND t.rpag < 0.35
                UNION ALL SELECT 1, CASE WHEN t.rpag < 0.70 THEN 1 WHEN t.rpag < 0.85 THEN 3 ELSE 7 END, 1, t.total
                           WHERE t.rpag >= 0.35) AS x
         ORDER BY t.cupcod, x.seq) AS v
  JOIN fin AS f ON f.fincod = v.fincod
  JOIN cob AS b ON b.cobfincod = v.fincod
  JOIN plpg AS pl ON pl.plpgcod = v.plpgcod;

INSERT INTO cupom (cupcod, cuplojacod, cuppdvcod, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod,
                   cupinihorario, cupclicod, cupclicnpjcpf, cupclides, cupclifan, cupclirua, cupnotalegal,
                   cuptotalhorario, cupfimhorario, cuptotal, cuppago, cuptroco, cupdesc, cuppdvnum, cupabertcod,
                   cupvendcod)
SELECT t.cupcod, x.loja, x.pdvcod, t.g, 1, 'FECHADO', 1, x.operador, t.ini, 0, 'NAO OBTIDO', 'NAO OBTIDO',
       'NAO OBTIDO', 'NAO OBTIDO', 'N', t.fim - interval '30 seconds', t.fim, t.total, p.pago, p.pago - t.total, 0,
       x.pdvnum, x.abertcod, 0
  FROM x_total AS t
  JOIN (SELECT cupcod, sum(pago) AS pago FROM x_pag GROUP BY cupcod) AS p USING (cupcod), x_ctx AS x
 ORDER BY t.cupcod;

INSERT INTO pag (pagcod, paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagvalor, pagpago,
                 pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice, pagcobcod, pagcobdes, pagplpgcod,
                 pagplpgdes, pagplpgcondicao, pagtotalcup, pagpagocup)
SELECT p.pagcod, x.loja, x.pdvcod, 1, p.cupcod, p.fim - interval '25 seconds' + p.seq * interval '5 seconds', p.seq,
       p.valor, p.pago, p.pago - p.valor, p.fincod, p.findes, p.fintipo, p.finindice, p.cobcod, p.cobdes,
       p.plpgcod, p.plpgdes, p.plpgcondicao, p.total, c.cuppago
  FROM x_pag AS p
  JOIN cupom AS c ON c.cupcod = p.cupcod, x_ctx AS x
 ORDER BY p.pagcod;

INSERT INTO parc (parclojacod, parcpdvcod, parcopnfcod, parccupcod, parcpagcod, parccadhorario, parcseq, parcvalor,
                  parcpago, parcdtvenc, parccheqbanco, parccheqag, parccheqcc, parccheqnum, parccheqemitente)
SELECT x.loja, x.pdvcod, 1, p.cupcod, p.pagcod, p.fim - interval '20 seconds', s.n, v.valor, v.valor,
       current_date + 30 * s.n, 1, '0001', '12345-6', lpad((p.pagcod * 10 + s.n)::text, 6, '0'),
       'EMITENTE ' || p.cupcod
  FROM x_pag AS p
  CROSS JOIN generate_series(1, 2) AS s(n)
  CROSS JOIN LATERAL (SELECT CASE WHEN s.n = 1 THEN round(p.valor / 2, 2)
                                  ELSE p.valor - round(p.valor / 2, 2) END AS valor) AS v, x_ctx AS x
 WHERE p.plpgcod = 3
 ORDER BY p.pagcod, s.n;

COMMIT;
ANALYZE cupom, item, pag, parc, mv;
)SQL")
        .arg(cupons);
}

// The export page of a FISCAL run: today (a day either side, for a run across midnight), all
// pending receipts, nothing shown.
class Pagina : public PaginaExportacao {
public:
    QDate de() const override { return QDate::currentDate().addDays(-1); }
    QDate ate() const override { return QDate::currentDate().addDays(1); }
    QString cupons() const override { return {}; }
    bool exibirSql() const override { return false; }
    void log(const QStringList &) override {}
    void gauge(int, int, bool) override {}
};

struct Caso {
    std::string caminho;   // "loopback" or "+20 ms"
    bool atraso = false;
    bool pipeline = true;
    int cupons = 0;
};

struct Resultado {
    Caso caso;
    std::size_t rodadas = 0;
    double idasRemotas = 0, idasLocais = 0;   // per receipt
    double msCupom = 0;                      // median of the runs, per receipt
    double msIdas = 0, razao = 0;            // the bare round trips, per receipt; median of run / bare
    double msPiso = 0, razaoPiso = 0;        // the same with one commit per receipt on each side
    double msIdaRemota = 0;                  // one bare remote round trip
};

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The databases of the run, the till's data module on the local one, the proxy.
class Bancada {
public:
    Bancada(const QString &modelo, const QString &prefixo, int cupons)
        : papel_(prefixo), local_(prefixo + QStringLiteral("_local")), retaguarda_(prefixo + QStringLiteral("_retaguarda")),
          retaguardaModelo_(prefixo + QStringLiteral("_retaguarda_modelo"))
    {
        admin_.open(db::ConnectionSettings{{}, {}, {}, {}, qEnvironmentVariable("PGMAINTDB", QStringLiteral("postgres"))});
        porta_ = qEnvironmentVariableIntValue("PGPORT");
        if (porta_ <= 0)
            porta_ = 5432;

        // The shop, with today's receipts.
        criar(local_, QStringLiteral("TEMPLATE %1 STRATEGY file_copy").arg(admin_.quoteIdentifier(modelo)));
        dm_ = std::make_unique<TDM>(dir_.path());
        auto &c = dm_->FDDBCorvane;
        c.open(db::ConnectionSettings{{}, {}, {}, {}, local_});
        db::Connection::setLocal(&c);
        if (db::EncontraValor(c, QStringLiteral("select count(*) from cupom")).toInt() != 0)
            throw std::runtime_error("o banco modelo já tem cupons: use a loja de demonstração sem vendas");
        const auto t0 = Clock::now();
        c.exec(sqlGerar(cupons));
        const db::Value n = db::EncontraValor(
            c, QStringLiteral("select (select count(*) from cupom), (select count(*) from item), "
                              "(select count(*) from item where itemcanchorario is not null), (select count(*) from pag), "
                              "(select count(*) from parc), (select count(*) from mv)"));
        std::printf("bench_exportacao: %lld cupons, %lld linhas (%lld canceladas), %lld pagamentos, %lld parcelas, "
                    "%lld movimentos gerados em %.1f s\n",
                    n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt(), n[4].toInt(), n[5].toInt(), ms(Clock::now() - t0) / 1000);
        const db::Result r = c.exec(QStringLiteral("select cupcod from cupom order by cupcod"));
        for (int i = 0; i < r.rows(); ++i)
            cupcods_.push_back(r.value(i, 0).toInt());
        if (static_cast<int>(cupcods_.size()) != cupons)
            throw std::runtime_error("a geração não fez os cupons pedidos");

        // The back office's user: a role of the run, its password random and sent to the server
        // only as its SCRAM verifier.
        {
            QByteArray bytes(24, Qt::Uninitialized);
            QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
            senha_ = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            const QByteArray senha = senha_.toUtf8(), papel = papel_.toUtf8();
            char *verificador = PQencryptPasswordConn(admin_.handle(), senha.constData(), papel.constData(), "scram-sha-256");
            if (!verificador)
                throw std::runtime_error("não foi possível preparar a senha do papel da retaguarda");
            const QString v = QString::fromLatin1(verificador);
            PQfreemem(verificador);
            admin_.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2").arg(admin_.quoteIdentifier(papel_), admin_.quoteLiteral(v)));
            papelCriado_ = true;
        }
        // The back office each run copies: the export's schema and a one-row table for the
        // floor's commits, open to that role; the same table on the shop's side.
        criar(retaguardaModelo_, QStringLiteral("ENCODING 'UTF8' TEMPLATE template0"));
        {
            db::Connection m;
            m.open(db::ConnectionSettings{{}, {}, {}, {}, retaguardaModelo_});
            m.begin();
            for (const QString &s : schema::backofficeStatements())
                m.exec(s);
            m.exec(QStringLiteral("create table bench_gravacao (n int8 not null)"));
            m.exec(QStringLiteral("insert into bench_gravacao values (0)"));
            const QString papel = m.quoteIdentifier(papel_);
            m.exec(QStringLiteral("grant usage on schema pdv to %1").arg(papel));
            m.exec(QStringLiteral("grant select, insert, update on all tables in schema pdv to %1").arg(papel));
            m.exec(QStringLiteral("grant select, update on bench_gravacao to %1").arg(papel));
            m.commit();
        }
        c.exec(QStringLiteral("create table bench_gravacao (n int8 not null); insert into bench_gravacao values (0)"));

        // The server over TCP on the loopback interface when it listens there; its Unix socket
        // otherwise (PGHOST, a folder).
        const int fd = Endereco::loopback(porta_).conectar();
        tcp_ = fd >= 0;
        if (tcp_) {
            ::close(fd);
            servidor_ = Endereco::loopback(porta_);
        } else {
            const QString pasta = qEnvironmentVariable("PGHOST", QStringLiteral("/var/run/postgresql"));
            servidor_ = Endereco::unixSocket(QStringLiteral("%1/.s.PGSQL.%2").arg(pasta).arg(porta_).toStdString());
        }
        CodigoPDVLogado = 1;
    }

    ~Bancada()
    {
        if (dm_)
            dm_->FDDBRemoto.close();   // before the proxy it may go through
        proxy_.reset();
        db::Connection::setLocal(nullptr);
        dm_.reset();
        for (const QString &b : criados_) {
            try {
                admin_.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(admin_.quoteIdentifier(b)));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "bench_exportacao: %s não foi apagado: %s\n", qPrintable(b), e.what());
            }
        }
        if (papelCriado_) {
            try {
                admin_.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(admin_.quoteIdentifier(papel_)));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "bench_exportacao: o papel %s não foi apagado: %s\n", qPrintable(papel_), e.what());
            }
        }
    }

    bool tcp() const { return tcp_; }

    // A new back office and the first n receipts pending, the others already sent; the Retag
    // section pointing at the back office, directly or through the proxy. Untimed.
    void preparar(const Caso &caso)
    {
        dm_->FDDBRemoto.close();
        admin_.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(admin_.quoteIdentifier(retaguarda_)));
        criar(retaguarda_, QStringLiteral("TEMPLATE %1 STRATEGY file_copy").arg(admin_.quoteIdentifier(retaguardaModelo_)));
        const qint64 ultimo = cupcods_.at(static_cast<std::size_t>(caso.cupons) - 1);
        auto &c = dm_->FDDBCorvane;
        db::ExecutaQuery(c, QStringLiteral("update cupom set cupprochorario = case when cupcod <= :0 then null else localtimestamp end"),
                         ultimo);
        const db::Value e = db::EncontraValor(
            c, QStringLiteral("select (select count(*) from item where itemcupcod <= :0 and itemcanchorario is null), "
                              "(select count(*) from pag where pagcupcod <= :0), (select count(*) from parc where parccupcod <= :0)"),
            ultimo);
        esperado_ = {static_cast<qint64>(caso.cupons), e[0].toInt(), e[1].toInt(), e[2].toInt(), static_cast<qint64>(caso.cupons)};

        QString servidor, porta;
        if (caso.atraso) {
            if (!proxy_)
                proxy_ = std::make_unique<ProxyAtraso>(servidor_, std::chrono::milliseconds(10));
            servidor = QStringLiteral("127.0.0.1");
            porta = QString::number(proxy_->porta());
        } else if (tcp_) {
            servidor = QStringLiteral("127.0.0.1");
            porta = QString::number(porta_);
        }
        // Empty values are left to the PG* environment. The file, in the run's private folder,
        // holds the role's password until the end.
        QFile ini(dm_->iniPath());
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("não foi possível gravar " + dm_->iniPath().toStdString());
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ini.write(QStringLiteral("[Retag]\nserver_remoto=%1\nport_remoto=%2\nuser_name_remoto=%3\npassword_remoto=%4\n"
                                 "database_remoto=%5\n")
                      .arg(servidor, porta, papel_, senha_, retaguarda_)
                      .toUtf8());
        ini.close();
        prompts_.messages.clear();
    }

    // After a run (untimed): every pending receipt exported, nothing shown, and the back office
    // holding each with its lines (the cancelled left out), payments and instalments, processed.
    void conferir(const Sincronismo &s)
    {
        if (!prompts_.messages.isEmpty())
            throw std::runtime_error("a exportação mostrou: " + prompts_.messages.join(QStringLiteral(" | ")).toStdString());
        if (s.exportados() != esperado_[0])
            throw std::runtime_error("exportados " + std::to_string(s.exportados()) + " de " + std::to_string(esperado_[0]));
        const db::Value r = db::EncontraValor(
            dm_->FDDBRemoto, QStringLiteral("select (select count(*) from pdv.cupom), (select count(*) from pdv.item), "
                                            "(select count(*) from pdv.pag), (select count(*) from pdv.parc), "
                                            "(select count(*) from pdv.processamento)"));
        for (int i = 0; i < 5; ++i)
            if (r[i].toInt() != esperado_[static_cast<std::size_t>(i)])
                throw std::runtime_error("a retaguarda não tem o esperado (cupom, item, pag, parc, processamento)");
        if (db::EncontraValor(dm_->FDDBCorvane, QStringLiteral("select count(*) from cupom where cupprochorario is null")).toInt() != 0)
            throw std::runtime_error("ficaram cupons sem marca de exportado");
    }

    TDM &dm() { return *dm_; }

    // Section Retag naming a back office that cannot be reached.
    void apontar(const QString &servidor, const QString &porta)
    {
        QFile ini(dm_->iniPath());
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("não foi possível gravar " + dm_->iniPath().toStdString());
        ini.write(QStringLiteral("[Retag]\nserver_remoto=%1\nport_remoto=%2\nuser_name_remoto=%3\npassword_remoto=\n"
                                 "database_remoto=%4\n")
                      .arg(servidor, porta, papel_, retaguarda_)
                      .toUtf8());
    }

private:
    void criar(const QString &nome, const QString &opcoes)
    {
        admin_.exec(QStringLiteral("CREATE DATABASE %1 %2").arg(admin_.quoteIdentifier(nome), opcoes));
        if (!criados_.contains(nome))
            criados_ << nome;
    }

    db::Connection admin_;
    QString papel_, senha_;
    bool papelCriado_ = false;
    QString local_, retaguarda_, retaguardaModelo_;
    QStringList criados_;
    QTemporaryDir dir_;
    test::ScriptedPrompter prompts_;
    std::unique_ptr<TDM> dm_;
    std::vector<qint64> cupcods_;
    std::vector<qint64> esperado_;   // cupom, item, pag, parc, processamento
    int porta_ = 0;
    bool tcp_ = false;
    Endereco servidor_;
    std::unique_ptr<ProxyAtraso> proxy_;
};

std::unique_ptr<Bancada> bancada;
std::vector<Resultado> resultados;

// One FISCAL run per iteration on a new back office, timed; then, on the same connections, as
// many bare round trips as it made on each, and as many again with one remote and one local
// commit of a one-row write per receipt.
void Exportacao(benchmark::State &state, const Caso &caso)
{
    Resultado res;
    res.caso = caso;
    std::vector<double> tempos, idas, razoes, pisos, razoesPiso, idaRemota;
    try {
        TDM &dm = bancada->dm();
        auto &remoto = dm.FDDBRemoto;
        auto &local = dm.FDDBCorvane;
        Pagina pagina;
        for ([[maybe_unused]] auto _ : state) {
            bancada->preparar(caso);
            Sincronismo s(dm);
            s.emPipeline = caso.pipeline;
            s.processEvents = [] {};
            const qint64 r0 = remoto.roundTrips(), l0 = local.roundTrips();
            const auto t0 = Clock::now();
            s.Exportar(QStringLiteral("FISCAL"), &pagina);
            const auto t1 = Clock::now();
            const qint64 nr = remoto.roundTrips() - r0, nl = local.roundTrips() - l0;
            const auto t2 = Clock::now();
            for (qint64 k = 0; k < nr; ++k)
                remoto.exec(QStringLiteral("select 1"));
            const auto t3 = Clock::now();
            for (qint64 k = 0; k < nl; ++k)
                local.exec(QStringLiteral("select 1"));
            const auto t4 = Clock::now();
            const qint64 n = caso.cupons;
            for (qint64 k = 0; k < nr; ++k)
                remoto.exec(k < n ? QStringLiteral("update bench_gravacao set n = n + 1") : QStringLiteral("select 1"));
            for (qint64 k = 0; k < nl; ++k)
                local.exec(k < n ? QStringLiteral("update bench_gravacao set n = n + 1") : QStringLiteral("select 1"));
            const auto t5 = Clock::now();
            bancada->conferir(s);

            state.SetIterationTime(ms(t1 - t0) / 1000);
            res.idasRemotas = double(nr) / n;
            res.idasLocais = double(nl) / n;
            tempos.push_back(ms(t1 - t0) / n);
            idas.push_back(ms(t4 - t2) / n);
            razoes.push_back(ms(t1 - t0) / ms(t4 - t2));
            pisos.push_back(ms(t5 - t4) / n);
            razoesPiso.push_back(ms(t1 - t0) / ms(t5 - t4));
            idaRemota.push_back(ms(t3 - t2) / double(nr));
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    res.rodadas = tempos.size();
    res.msCupom = mediana(tempos);
    res.msIdas = mediana(idas);
    res.razao = mediana(razoes);
    res.msPiso = mediana(pisos);
    res.razaoPiso = mediana(razoesPiso);
    res.msIdaRemota = mediana(idaRemota);
    resultados.push_back(res);
    state.counters["cupons_s"] = 1000 / res.msCupom;
    state.counters["idas_rem"] = res.idasRemotas;
    state.counters["idas_loc"] = res.idasLocais;
    state.counters["razao"] = res.razao;
    state.counters["razao_piso"] = res.razaoPiso;
}

// What the cashier waits after a sale when the back office cannot be reached: the automatic
// run, from the reading of the settings to its error, for each way of not being there.
struct Ausencia {
    const char *nome;
    QString servidor;
    int porta = 0;   // 0: a port nobody listens on; -1: a socket that takes the connection and never answers
};
std::vector<std::pair<std::string, std::vector<double>>> ausencias;

void Inalcancavel(benchmark::State &state, const Ausencia &a)
{
    std::vector<double> tempos;
    int mudo = -1;
    try {
        int porta = a.porta;
        if (porta <= 0) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof sa;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || (a.porta < 0 && ::listen(fd, 8) != 0))
                throw erroSistema("socket");
            porta = ntohs(sa.sin_port);
            if (a.porta < 0)
                mudo = fd;
            else
                ::close(fd);
        }
        bancada->apontar(a.servidor, QString::number(porta));
        TDM &dm = bancada->dm();
        for ([[maybe_unused]] auto _ : state) {
            Sincronismo s(dm);
            const auto t0 = Clock::now();
            bool falhou = false;
            try {
                s.Exportar(QStringLiteral("OPERADOR"));
            } catch (const db::DbError &) {
                falhou = true;
            }
            const auto t1 = Clock::now();
            if (!falhou)
                throw std::runtime_error("a retaguarda inalcançável respondeu");
            state.SetIterationTime(ms(t1 - t0) / 1000);
            tempos.push_back(ms(t1 - t0));
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
    if (mudo >= 0)
        ::close(mudo);
    ausencias.emplace_back(a.nome, tempos);
}

void imprimirAusencias()
{
    if (ausencias.empty())
        return;
    std::printf("\nRetaguarda inalcançável: a exportação automática depois de uma venda, até o erro (ms)\n\n");
    std::printf("%-44s %7s %9s %9s %9s\n", "retaguarda", "vezes", "mínimo", "mediana", "máximo");
    for (const auto &[nome, t] : ausencias)
        if (!t.empty())
            std::printf("%-44s %7zu %9.1f %9.1f %9.1f\n", nome.c_str(), t.size(), *std::min_element(t.begin(), t.end()),
                        mediana(t), *std::max_element(t.begin(), t.end()));
    std::fflush(stdout);
}

void imprimirTabela(bool tcp)
{
    if (resultados.empty())
        return;
    std::printf("\nExportação (rotina FISCAL) para uma retaguarda nova a cada rodada, mediana das rodadas; \"+20 ms\": pelo\n"
                "proxy que retém cada trecho 10 ms em cada sentido (a retaguarda %s). idas: idas e voltas por cupom\n"
                "(remotas: retaguarda; locais: banco do PDV). idas nuas: tantas \"select 1\" quantas a rodada fez, em cada\n"
                "conexão, logo depois dela; piso: as mesmas com um commit de uma linha por cupom em cada lado.\n"
                "razão: rodada / idas nuas (e / piso), rodada a rodada\n\n",
                tcp ? "por TCP em 127.0.0.1" : "pelo socket Unix");
    std::printf("%-9s %-9s %6s %7s %9s %9s %9s %9s %10s %7s %10s %7s %11s\n", "caminho", "modo", "cupons", "rodadas", "cupons/s",
                "idas rem", "idas loc", "ms/cupom", "ms nuas", "razão", "ms piso", "razão", "ms ida rem");
    for (const Resultado &r : resultados)
        std::printf("%-9s %-9s %6d %7zu %9.1f %9.2f %9.2f %9.3f %10.3f %7.2f %10.3f %7.2f %11.3f\n", r.caso.caminho.c_str(),
                    r.caso.pipeline ? "pipeline" : "um a um", r.caso.cupons, r.rodadas, 1000 / r.msCupom, r.idasRemotas,
                    r.idasLocais, r.msCupom, r.msIdas, r.razao, r.msPiso, r.razaoPiso, r.msIdaRemota);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString modelo, prefixo = QStringLiteral("corvane_bench_exportacao_%1").arg(QCoreApplication::applicationPid());
    int cupons = 2000, cuponsLatencia = 100;
    std::vector<char *> resto{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        bool ok = true;
        if (a.startsWith(u"--modelo="))
            modelo = a.mid(9);
        else if (a.startsWith(u"--prefixo="))
            prefixo = a.mid(10);
        else if (a.startsWith(u"--cupons="))
            cupons = a.mid(9).toInt(&ok);
        else if (a.startsWith(u"--cupons-latencia="))
            cuponsLatencia = a.mid(18).toInt(&ok);
        else
            resto.push_back(argv[i]);
        if (!ok) {
            std::fprintf(stderr, "bench_exportacao: número inválido em %s\n", argv[i]);
            return 2;
        }
    }
    if (modelo.isEmpty() || cupons < 1 || cuponsLatencia < 1 || cuponsLatencia > cupons) {
        std::fprintf(stderr, "uso: bench_exportacao --modelo=BANCO [--prefixo=NOME] [--cupons=N] [--cupons-latencia=N (<= N)] "
                             "[opções do Google Benchmark]\n");
        return 2;
    }

    // Loopback: several runs of all the receipts; through the proxy, fewer receipts and runs.
    const struct {
        Caso caso;
        int rodadas;
    } casos[] = {
        {{"loopback", false, true, cupons}, 3},
        {{"loopback", false, false, cupons}, 3},
        {{"+20 ms", true, true, cuponsLatencia}, 3},
        {{"+20 ms", true, false, cuponsLatencia}, 3},
    };
    for (const auto &c : casos)
        benchmark::RegisterBenchmark(("Exportacao/" + c.caso.caminho + (c.caso.pipeline ? "/pipeline" : "/um_a_um")).c_str(),
                                     Exportacao, c.caso)
            ->Iterations(c.rodadas)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    static const Ausencia ausentes[] = {
        {"servidor que aceita e nunca responde", QStringLiteral("127.0.0.1"), -1},
        {"porta fechada", QStringLiteral("127.0.0.1"), 0},
        {"nome que não existe (retaguarda.invalid)", QStringLiteral("retaguarda.invalid"), 5432},
        {"endereço que não responde (10.255.255.1)", QStringLiteral("10.255.255.1"), 5432},
    };
    for (const Ausencia &a : ausentes)
        benchmark::RegisterBenchmark((std::string("Inalcancavel/") + a.nome).c_str(), Inalcancavel, a)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    int n = static_cast<int>(resto.size());
    resto.push_back(nullptr);
    benchmark::Initialize(&n, resto.data());
    if (benchmark::ReportUnrecognizedArguments(n, resto.data()))
        return 2;
    bool tcp = false;
    try {
        bancada = std::make_unique<Bancada>(modelo, prefixo, cupons);
        tcp = bancada->tcp();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        bancada.reset();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_exportacao: %s\n", e.what());
        bancada.reset();
        return 1;
    }
    imprimirTabela(tcp);
    imprimirAusencias();
    return 0;
}
