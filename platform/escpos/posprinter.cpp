/*
 * Holds one printer's settings and its open port, and turns tag-language text into job bytes
 * through the model's dialect before sending them. setModel and setColumns rebuild the dialect or
 * pass the new family and width to an open port, so a simulator keeps decoding with the current
 * ones. setPort closes the open port when the string changes, and the next activate builds a port
 * from the new string. print, openDrawer and cutPaper all send through send(), which requires an
 * active printer. readStatus turns a failed query into an unknown status.
 */
#include "platform/escpos/posprinter.h"

#include "platform/escpos/dialect.h"
#include "platform/escpos/job.h"
#include "platform/escpos/port.h"

#include <QDir>

namespace corvane::escpos {

namespace {
constexpr int statusTimeoutMs = 1000;
}

// model_ is declared before dialect_, so it is already initialised here and the first dialect is
// the Epson one.
PosPrinter::PosPrinter() : dialect_(makeDialect(model_)), fallback_(QDir::tempPath() + QStringLiteral("/ecf.txt")) {}

PosPrinter::~PosPrinter()
{
    // Calls close() on the port before the unique_ptr destroys it.
    deactivate();
}

void PosPrinter::setPort(const QString &port)
{
    // Setting the same string keeps an open port open. A different string closes the port, and
    // activate() must be called again.
    if (port != port_)
        deactivate();
    port_ = port;
}

void PosPrinter::setModel(Model m)
{
    model_ = m;
    dialect_ = makeDialect(m);
    // An open port learns the new family at once, so the next job is decoded with it rather than
    // with the family it was opened with.
    if (openPort_)
        openPort_->configure(familyOfModel(model_), columns_);
}

void PosPrinter::setColumns(int columns)
{
    // Widths under 8 become 8, so 0 or a negative value gives 8 columns.
    columns_ = qMax(8, columns);
    if (openPort_)
        openPort_->configure(familyOfModel(model_), columns_);
}

void PosPrinter::setQRCode(int type, int moduleWidth, int errorLevel)
{
    qr_.type = type;
    qr_.moduleWidth = moduleWidth;
    qr_.errorLevel = errorLevel;
}

void PosPrinter::activate()
{
    if (isActive())
        return;
    // The port is stored only after open() succeeds. If open() throws, p is destroyed and the
    // printer stays inactive.
    auto p = makePort(parsePort(port_), familyOfModel(model_), columns_);
    p->open();
    openPort_ = std::move(p);
}

void PosPrinter::deactivate()
{
    if (openPort_)
        openPort_->close();
    openPort_.reset();
}

JobOptions PosPrinter::jobOptions() const
{
    JobOptions o;
    o.columns = columns_;
    o.codePage = codePage_;
    o.translateTags = translateTags_;
    o.cutsPaper = cutsPaper_;
    o.linesBetweenReceipts = linesBetweenReceipts_;
    o.qr = qr_;
    return o;
}

QByteArray PosPrinter::jobBytes(const QString &text) const
{
    return buildJob(text, *dialect_, jobOptions());
}

void PosPrinter::send(const QByteArray &bytes)
{
    if (!isActive())
        throw PrinterError(QStringLiteral("Impressora não está ativa"));
    // An empty command still needs an active printer, but nothing reaches the port.
    if (!bytes.isEmpty())
        openPort_->send(bytes);
}

void PosPrinter::print(const QString &text, int copies)
{
    // Checked before building the job, so an inactive printer throws even when copies < 1.
    if (!isActive())
        throw PrinterError(QStringLiteral("Impressora não está ativa"));
    const QByteArray one = jobBytes(text);
    for (int i = 0; i < copies; ++i)
        send(one);
}

void PosPrinter::openDrawer(int drawer)
{
    send(dialect_->openDrawer(drawer));
}

void PosPrinter::cutPaper(bool partial)
{
    send(dialect_->cut(partial));
}

PrinterStatus PosPrinter::readStatus()
{
    if (!isActive())
        return {};
    // The simulator's answer comes before any request bytes, even for dialects that have no status
    // requests.
    if (auto s = openPort_->simulatedStatus())
        return *s;
    const QList<QByteArray> requests = dialect_->statusRequests();
    if (requests.isEmpty() || !openPort_->canQuery())
        return {};
    try {
        // Events run while the printer answers: read the dialect only afterwards, in case the
        // model changed meanwhile.
        const QList<QByteArray> replies = openPort_->query(requests, statusTimeoutMs);
        return dialect_->parseStatus(replies, drawerInverted_);
    } catch (const PrinterError &) {
        // A failed query is reported as an unknown status instead of propagating.
        return {};
    }
}

} // namespace corvane::escpos
