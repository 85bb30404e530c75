/*
 * Stands in for a printer by writing into a folder. open() creates the folder and checks that it
 * can be written. Each send() appends the raw job to impressora.bin, decodes it with the
 * configured family and column count, and appends the decoded text to impressora.txt; for jobs
 * that put something on paper it also redraws ultimo-cupom.png. configure() changes family and
 * columns for later jobs, and simulatedStatus() reads marker files on every call.
 */
#include "platform/escpos/simulator.h"

#include "platform/escpos/decoder.h"
#include "platform/escpos/render.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

namespace corvane::escpos {

SimulatorPort::SimulatorPort(const QString &folder, Family family, int columns)
    : folder_(folder), family_(family), columns_(columns)
{
}

void SimulatorPort::configure(Family family, int columns)
{
    family_ = family;
    columns_ = columns;
}

QString SimulatorPort::path(const QString &name) const
{
    return QDir(folder_).filePath(name);
}

void SimulatorPort::open()
{
    if (!QDir().mkpath(folder_) || !QFileInfo(folder_).isWritable())
        throw PrinterError(QStringLiteral("Não foi possível usar a pasta do simulador de impressora %1").arg(folder_));
}

void SimulatorPort::appendTo(const QString &name, const QByteArray &data) const
{
    QFile f(path(name));
    // Append mode makes every job accumulate in the same file; a short write counts as a failure,
    // just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(data) != data.size())
        throw PrinterError(QStringLiteral("Erro ao gravar %1: %2").arg(f.fileName(), f.errorString()));
}

void SimulatorPort::send(const QByteArray &job)
{
    appendTo(bytesFile(), job);
    // Text jobs carry no commands: they read the same as the Epson family.
    const Document doc = decode(job, family_ == Family::Text ? Family::Epson : family_, columns_);
    appendTo(textFile(), documentText(doc, columns_).toUtf8());
    // Bytes and text are already appended before this check, so skipping the picture loses nothing
    // else.
    if (!doc.hasPaper() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ||
        QFileInfo::exists(path(QStringLiteral("sem-imagem"))))
        return;
    // QSaveFile replaces the existing picture only on commit, so a failed render or save leaves
    // the previous picture in place.
    QSaveFile f(path(imageFile()));
    if (!f.open(QIODevice::WriteOnly) || !renderDocument(doc, columns_).image.save(&f, "PNG") || !f.commit())
        throw PrinterError(QStringLiteral("Erro ao gravar %1: %2").arg(f.fileName(), f.errorString()));
}

std::optional<PrinterStatus> SimulatorPort::simulatedStatus() const
{
    PrinterStatus s;
    s.known = true;
    s.drawerOpen = QFileInfo::exists(path(QStringLiteral("gaveta-aberta")));
    s.noPaper = QFileInfo::exists(path(QStringLiteral("sem-papel")));
    s.lowPaper = QFileInfo::exists(path(QStringLiteral("pouco-papel")));
    s.offline = QFileInfo::exists(path(QStringLiteral("offline")));
    return s;
}

} // namespace corvane::escpos
