/*
 * A port that writes each job into a folder instead of to a printer. Each job's raw bytes and a
 * text reading of them are appended to files there, and a PNG picture of the job is written beside
 * them. configurar keeps the family and width used to decode the bytes in step with the printer.
 * The status is read from marker files in the same folder.
 */
#include "platform/escpos/simulador.h"

#include "platform/escpos/decodificador.h"
#include "platform/escpos/visualizacao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

namespace corvane::escpos {

PortaSimulador::PortaSimulador(const QString &pasta, Familia familia, int colunas)
    : pasta_(pasta), familia_(familia), colunas_(colunas)
{
}

void PortaSimulador::configurar(Familia familia, int colunas)
{
    familia_ = familia;
    colunas_ = colunas;
}

QString PortaSimulador::caminho(const QString &nome) const
{
    return QDir(pasta_).filePath(nome);
}

void PortaSimulador::abrir()
{
    // mkpath also succeeds when the folder already exists. A folder that cannot be written to
    // fails here rather than at the first job.
    if (!QDir().mkpath(pasta_) || !QFileInfo(pasta_).isWritable())
        throw ErroImpressora(QStringLiteral("Não foi possível usar a pasta do simulador de impressora %1").arg(pasta_));
}

void PortaSimulador::anexar(const QString &nome, const QByteArray &dados) const
{
    QFile f(caminho(nome));
    // Append keeps every job in the file, and a short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(dados) != dados.size())
        throw ErroImpressora(QStringLiteral("Erro ao gravar %1: %2").arg(f.fileName(), f.errorString()));
}

void PortaSimulador::enviar(const QByteArray &trabalho)
{
    // The bytes are written before decoding, so they are on disk even if the text or picture step
    // then throws.
    anexar(arquivoBytes(), trabalho);
    // Text jobs carry no commands: they read the same as the Epson family.
    const Documento doc = decodificar(trabalho, familia_ == Familia::Texto ? Familia::Epson : familia_, colunas_);
    anexar(arquivoTexto(), textoDoDocumento(doc, colunas_).toUtf8());
    // The picture needs fonts, so it is drawn only under a QGuiApplication. When doc.temPapel() is
    // false, the existing picture is left as it is.
    if (!doc.temPapel() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // QSaveFile replaces the picture only on commit, so a failed save leaves the previous PNG in
    // place.
    QSaveFile f(caminho(arquivoImagem()));
    if (!f.open(QIODevice::WriteOnly) || !desenharDocumento(doc, colunas_).imagem.save(&f, "PNG") || !f.commit())
        throw ErroImpressora(QStringLiteral("Erro ao gravar %1: %2").arg(f.fileName(), f.errorString()));
}

std::optional<StatusImpressora> PortaSimulador::statusSimulado() const
{
    // Each flag is whether a file of that name exists in the folder, so creating or deleting one
    // changes the next reading. conhecido is always true here.
    StatusImpressora s;
    s.conhecido = true;
    s.gavetaAberta = QFileInfo::exists(caminho(QStringLiteral("gaveta-aberta")));
    s.semPapel = QFileInfo::exists(caminho(QStringLiteral("sem-papel")));
    s.poucoPapel = QFileInfo::exists(caminho(QStringLiteral("pouco-papel")));
    s.offline = QFileInfo::exists(caminho(QStringLiteral("offline")));
    return s;
}

} // namespace corvane::escpos
