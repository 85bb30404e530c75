#pragma once
// A stand-in for a state's NFC-e authoriser (layout 4.00) on the loopback interface: HTTPS with
// a client certificate required on both ends, SOAP 1.2, the status, synchronous authorisation,
// query by key and cancellation services. What it receives is checked as the authority checks
// it (schema, signature, QR code hash against the shop's CSC); what it authorises is kept in
// its folder, so a restarted server still answers queries truly. Scenarios make it answer the
// way an authority does on a bad day.
//
// The server runs on threads of its own: it answers while the caller's thread is blocked in a
// client call. Every public member may be called from any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::fakesefaz {

// How the following authorisation requests are answered (status and queries always work,
// except under Refuse, which takes connections whatever their service).
enum class Scenario {
    Batch104,               // the synchronous form: lot 104 "Lote processado" with protNFe 100
    Authorise,              // protNFe 100 at the top level and inside (a form some states use)
    Denied110,              // protNFe 110 "Uso Denegado"; the key is kept as denied
    Late150,                // protNFe 150, authorised out of time
    Duplicate204,           // the key was authorised before: kept as such, answered 204
    Duplicate539,           // another key with the same number was authorised before: 539 naming it
    Rejection613,           // 613 "Chave de Acesso difere da existente em BD"
    NcmInexistente,         // 778 "Informado NCM inexistente [nItem: 2]" (item 1 when alone)
    TimeoutAfterReceiving,  // reads and authorises, then never answers
    Refuse,                 // closes the next connection before the TLS handshake
    Hang,                   // reads the request, never answers, keeps nothing
};

// How cancellation events (110111) are answered once they check (schema, signature, a document
// authorised and not cancelled, its protocol).
enum class EventScenario {
    Register135,   // 135 registered: the document is cancelled (101 on queries)
    Late155,       // 155 registered out of time: the document is cancelled too (151 on queries)
    Refuse501,     // 501 out of the legal term: nothing changes
};

// "batch104", "authorise", "denied110", "late150", "duplicate204", "duplicate539",
// "rejection613", "ncm778", "timeout", "refuse", "hang".
QString scenarioName(Scenario scenario);
std::optional<Scenario> scenarioFromName(const QString &name);

class Server {
public:
    struct Settings {
        QString dir;                    // its CA, certificate and records; created 0700
        QStringList trustedClientCas;   // PEM or DER files; empty: any client certificate, but one
        quint16 port = 0;               // 0: any free port
        QString csc;                    // the shop's QR code token (secret)
        QString idCsc;                  // its identifier, as the shop writes it ("000001")
        int tpAmb = 2;                  // the environment it serves
        bool tls13 = false;             // TLS 1.2 only unless set (see server.cpp)
        // One line per request answered or refused (no secrets); called from the server's threads.
        std::function<void(const QString &)> log;
    };

    explicit Server(Settings settings);
    ~Server();   // stops
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Makes or reuses the CA and server certificate, reads the records and starts listening on
    // 127.0.0.1. Throws std::runtime_error when it cannot.
    void start();
    // Stops listening, ends every connection and joins the threads. Safe to call twice.
    void stop();

    quint16 port() const;
    QString url() const;        // "https://127.0.0.1:PORT/": the client's base address
    QString caFile() const;     // the PEM of the CA the server's certificate comes from

    void setScenario(Scenario scenario);
    // Taken one per authorisation request (a Refuse one per connection) before the default.
    void setScenarios(const QList<Scenario> &queue);
    void setDelay(int ms);      // before each answer
    void setEventScenario(EventScenario scenario);   // default Register135; Late155 also cancels the document
    // Queries by key answer the authorisation (100) even when the document was cancelled, as an
    // authority's replica that lags behind does.
    void setStaleQuery(bool stale);

    // The protNFe kept for a key (authorised, late or denied), empty when none.
    QByteArray record(const QString &key) const;
    // HTTP requests read in full (whatever their answer); handshakes refused are not counted.
    int requestsReceived() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::fakesefaz
