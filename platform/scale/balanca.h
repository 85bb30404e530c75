#pragma once
// A serial scale on a termios port: one request and its reply per reading.

#include "platform/scale/protocol.h"

#include <QString>

namespace corvane::scale {

class Balanca {
public:
    Balanca() = default;
    ~Balanca();
    Balanca(const Balanca &) = delete;
    Balanca &operator=(const Balanca &) = delete;

    // Settings take effect at the next Ativar.
    void setPorta(const QString &porta);   // /dev/ttyUSB0, /dev/ttyS0, a pseudo-terminal
    void setModelo(int numero);             // bal.balbalanca; unknown numbers are Nenhum
    void setVelocidade(int baud);           // 0 or less: the model's default
    QString porta() const { return porta_; }
    Modelo modelo() const { return modelo_; }
    int velocidade() const { return velocidade_; }

    // Opens the port (exclusive, no controlling terminal) in raw mode with the model's framing;
    // reopens it when already active. Nothing is sent: a scale at 0,000 may stay silent, so an
    // open port is an active scale. Throws std::runtime_error with a message for the operator.
    void Ativar();
    void Desativar();
    bool ativo() const { return fd_ >= 0; }

    // Drops anything stale, sends the model's request and waits for a complete reply, at most
    // timeoutMs. While waiting, pending events (not user input) run every few milliseconds when
    // a QCoreApplication exists. SemResposta when nothing complete came back in time, Erro when
    // the port failed or a reading is already under way.
    Peso LePeso(int timeoutMs = 3000);
    // The weight in kg when the reading is Ok, else 0.
    double LePesoValor(int timeoutMs = 3000);

private:
    bool enviar(const QByteArray &dados, int timeoutMs);

    QString porta_;
    Modelo modelo_ = Modelo::Nenhum;
    int velocidade_ = 0;
    int fd_ = -1;
    Modelo modeloAtivo_ = Modelo::Nenhum;   // what the open port was set up for
    bool lendo_ = false;
    bool usaAlternativa_ = false;   // the model's alternative request answered last time
};

} // namespace corvane::scale
