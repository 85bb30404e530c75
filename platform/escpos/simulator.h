#pragma once
// Printer simulator, port "sim:DIR". Files in DIR (created when missing):
//   impressora.bin    every job's bytes, appended as the printer would receive them
//   impressora.txt    the decoded text of every job, appended (UTF-8; format in render.h)
//   ultimo-cupom.png  picture of the last job that put something on paper (a drawer pulse on
//                     its own leaves it alone); written only when a QGuiApplication exists
//                     and DIR/sem-imagem does not (drawing it costs far more than the job)
// Status: always known; the drawer reads open while DIR/gaveta-aberta exists, and the files
// DIR/sem-papel, DIR/pouco-papel and DIR/offline raise the other flags. Opening the drawer does
// not create gaveta-aberta: whoever plays the cashier creates and removes it.

#include "platform/escpos/port.h"

namespace corvane::escpos {

class SimulatorPort : public Port {
public:
    SimulatorPort(const QString &folder, Family family, int columns);
    void open() override;
    void send(const QByteArray &job) override;
    std::optional<PrinterStatus> simulatedStatus() const override;
    void configure(Family family, int columns) override;

    static QString bytesFile() { return QStringLiteral("impressora.bin"); }
    static QString textFile() { return QStringLiteral("impressora.txt"); }
    static QString imageFile() { return QStringLiteral("ultimo-cupom.png"); }

private:
    QString path(const QString &name) const;
    void appendTo(const QString &name, const QByteArray &data) const;

    QString folder_;
    Family family_;
    int columns_;
};

} // namespace corvane::escpos
