#pragma once
// A scale played on a pseudo-terminal: the till opens caminho() as its serial port and gets the
// chosen model's replies for the current weight. Used by tools/scale-sim and the tests.

#include "platform/scale/protocol.h"

#include <QString>
#include <chrono>
#include <mutex>
#include <stop_token>

namespace corvane::scale {

class ScaleSimulator {
public:
    enum class Estado { Estavel, Instavel, Negativo, Sobrecarga, Mudo };
    // Streaming models send their frame this often.
    static constexpr int kIntervaloMs = 100;

    explicit ScaleSimulator(Modelo modelo);
    ~ScaleSimulator();
    ScaleSimulator(const ScaleSimulator &) = delete;
    ScaleSimulator &operator=(const ScaleSimulator &) = delete;

    Modelo modelo() const { return modelo_; }
    // A stable weight; below zero puts the scale in the negative state.
    void setPeso(Currency kg);
    void setEstado(Estado estado);
    // An operator's line: a weight in kg ("1,250", "1.250") or a state ("instavel", "negativo",
    // "sobrecarga", "mudo", "estavel"; accents and case ignored). False when not understood.
    bool comando(const QString &linha);
    // "1,250 kg", "instável", ...
    QString situacao() const;

    // The reply to what the till sent, one per request in it; empty when silent.
    QByteArray responder(QByteArrayView recebido) const;
    // What a streaming model sends on its own; empty for request models and while silent.
    QByteArray quadroContinuo() const;

    // Opens the pseudo-terminal pair in raw mode. Throws std::runtime_error.
    void abrir();
    QString caminho() const { return caminho_; }   // the till's side
    int descritor() const { return mestre_; }       // the scale's side, readable when the till sent something
    // Answers what the till sent and sends the streaming frame when it is due; never blocks.
    // Returns the milliseconds until it is next due, or -1 for models that only answer.
    int atender();
    // Serves from a thread until stop is requested.
    void servir(std::stop_token parar);

private:
    // With mutex_ held.
    QByteArray quadro() const;
    QByteArray resposta(QByteArrayView recebido) const;
    void escrever(const QByteArray &dados);

    const Modelo modelo_;
    mutable std::mutex mutex_;
    Estado estado_ = Estado::Estavel;
    Currency kg_;
    int mestre_ = -1;
    int escravo_ = -1;   // kept open: the line stays up and raw while the till closes and reopens it
    QString caminho_;
    std::chrono::steady_clock::time_point proximoQuadro_{};
};

} // namespace corvane::scale
