#pragma once
// A scale played on a pseudo-terminal: the till opens path() as its serial port and gets the
// chosen model's replies for the current weight. Used by tools/scale-sim and the tests.

#include "platform/scale/protocol.h"

#include <QString>
#include <chrono>
#include <mutex>
#include <stop_token>

namespace corvane::scale {

class ScaleSimulator {
public:
    enum class State { Stable, Unstable, Negative, Overload, Silent };
    // Streaming models send their frame this often.
    static constexpr int kIntervalMs = 100;

    explicit ScaleSimulator(Model model);
    ~ScaleSimulator();
    ScaleSimulator(const ScaleSimulator &) = delete;
    ScaleSimulator &operator=(const ScaleSimulator &) = delete;

    Model model() const { return model_; }
    // A stable weight; below zero puts the scale in the negative state.
    void setWeight(Currency kg);
    void setState(State state);
    // An operator's line: a weight in kg ("1,250", "1.250") or a state ("instavel", "negativo",
    // "sobrecarga", "mudo", "estavel"; accents and case ignored). False when not understood.
    bool command(const QString &line);
    // "1,250 kg", "instável", ...
    QString status() const;

    // The reply to what the till sent, one per request in it; empty when silent.
    QByteArray reply(QByteArrayView received) const;
    // What a streaming model sends on its own; empty for request models and while silent.
    QByteArray streamFrame() const;

    // Opens the pseudo-terminal pair in raw mode. Throws std::runtime_error.
    void open();
    QString path() const { return path_; }   // the till's side
    int fd() const { return master_; }        // the scale's side, readable when the till sent something
    // Answers what the till sent and sends the streaming frame when it is due; never blocks.
    // Returns the milliseconds until it is next due, or -1 for models that only answer.
    int serveOnce();
    // Serves from a thread until stop is requested.
    void serve(std::stop_token stop);

private:
    // With mutex_ held.
    QByteArray frame() const;
    QByteArray replyTo(QByteArrayView received) const;
    void writeAll(const QByteArray &data);

    const Model model_;
    mutable std::mutex mutex_;
    State state_ = State::Stable;
    Currency kg_;
    int master_ = -1;
    int slave_ = -1;   // kept open: the line stays up and raw while the till closes and reopens it
    QString path_;
    std::chrono::steady_clock::time_point nextFrame_{};
};

} // namespace corvane::scale
