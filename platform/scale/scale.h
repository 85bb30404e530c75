#pragma once
// A serial scale on a termios port: one request and its reply per reading.

#include "platform/scale/protocol.h"

#include <QString>

namespace corvane::scale {

class Scale {
public:
    Scale() = default;
    ~Scale();
    Scale(const Scale &) = delete;
    Scale &operator=(const Scale &) = delete;

    // Settings take effect at the next activate().
    void setPort(const QString &port);   // /dev/ttyUSB0, /dev/ttyS0, a pseudo-terminal
    void setModel(int number);           // bal.balbalanca; unknown numbers are None
    void setSpeed(int baud);             // 0 or less: the model's default
    QString port() const { return port_; }
    Model model() const { return model_; }
    int speed() const { return speed_; }

    // Opens the port (exclusive, no controlling terminal) in raw mode with the model's framing;
    // reopens it when already active. Nothing is sent: a scale at 0,000 may stay silent, so an
    // open port is an active scale. Throws std::runtime_error with a message for the operator.
    void activate();
    void deactivate();
    bool isActive() const { return fd_ >= 0; }

    // Drops anything stale, sends the model's request and waits for a complete reply, at most
    // timeoutMs. While waiting, pending events (not user input) run every few milliseconds when
    // a QCoreApplication exists. NoReply when nothing complete came back in time, Error when
    // the port failed or a reading is already under way.
    Weight readWeight(int timeoutMs = 3000);
    // The weight in kg when the reading is Ok, else 0.
    double readWeightKg(int timeoutMs = 3000);

private:
    bool send(const QByteArray &data, int timeoutMs);

    QString port_;
    Model model_ = Model::None;
    int speed_ = 0;
    int fd_ = -1;
    Model activeModel_ = Model::None;   // what the open port was set up for
    bool busy_ = false;
    bool useAlternative_ = false;   // the model's alternative request answered last time
};

} // namespace corvane::scale
