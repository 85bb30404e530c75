/*
 * Runs one request from start to end: parse the command line, check the report name, read
 * conf.ini, connect, fill the Relatorio and close the connection, then show, print or write the
 * report. File outputs go through gravar, which picks a new file name in the folder given by
 * pastaSaida. Failures meant for the user arrive as ErroRelatorio and are shown through
 * Interface::erro. executar returns 2 for a bad command line, 1 for any other reported failure,
 * and 0 or the viewer's own result on success.
 */
#include "reports/core/visualizador.h"

#include "common/db/connection.h"
#include "reports/core/definicoes.h"
#include "reports/core/saida.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane::relatorios {

QString pastaSaida(const Pedido &p)
{
    if (!p.pasta.isEmpty())
        return p.pasta;
    // Uses the home folder when the system gives no documents folder; the Relatorios subfolder
    // itself is created later, by gravar.
    QString documentos = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documentos.isEmpty())
        documentos = QDir::homePath();
    return QDir(documentos).filePath(QStringLiteral("Relatorios"));
}

QString novoArquivo(const QString &pasta, const QString &nome, const QString &extensao, const QDateTime &agora)
{
    // A name is the report name plus the time to the second. Another file in the same second gets
    // -2, then -3 and so on, so an existing file is never overwritten: if "x_<time>.pdf" exists,
    // "x_<time>-2.pdf" is used.
    const QString base = QDir(pasta).filePath(nome + u'_' + agora.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString caminho = base + u'.' + extensao;
    for (int n = 2; QFileInfo::exists(caminho); ++n)
        caminho = base + u'-' + QString::number(n) + u'.' + extensao;
    return caminho;
}

QString gravar(const Relatorio &r, Formato formato, const QString &pasta)
{
    // mkpath creates every missing level and succeeds when the folder already exists.
    if (!QDir().mkpath(pasta))
        throw ErroRelatorio(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta));
    const QDateTime agora = QDateTime::currentDateTime();
    try {
        switch (formato) {
        case Formato::Pdf: {
            const QString arquivo = novoArquivo(pasta, r.nome, QStringLiteral("pdf"), agora);
            gravarPdf(r, arquivo);
            return arquivo;
        }
        case Formato::Html: {
            const QString arquivo = novoArquivo(pasta, r.nome, QStringLiteral("html"), agora);
            gravarHtml(r, arquivo);
            return arquivo;
        }
        case Formato::Xlsx: {
            const QString arquivo = novoArquivo(pasta, r.nome, QStringLiteral("xlsx"), agora);
            gravarXlsx(r, arquivo);
            return arquivo;
        }
        case Formato::Visualizacao:
        case Formato::Impressora:
            break;
        }
    } catch (const std::runtime_error &e) {
        throw ErroRelatorio(QString::fromStdString(e.what()));
    }
    // Reached only for Visualizacao and Impressora, which executar handles without writing files.
    throw ErroRelatorio(QStringLiteral("Este formato não é gravado em arquivo."));
}

int executar(const QStringList &argumentos, Interface &ui)
{
    Pedido pedido;
    try {
        pedido = lerPedido(argumentos);
    } catch (const ErroRelatorio &e) {
        ui.erro(e.mensagem());
        // Exit code 2 marks a malformed command line, found before any report or database work.
        return 2;
    }
    try {
        exigirRelatorioConhecido(pedido.nome);
        const db::ConnectionSettings s = lerConfiguracao(localizarConfiguracao(pedido));
        Relatorio r;
        {
            // Read at once and let go: a report left open on screen holds no session.
            db::Connection conn;
            try {
                conn.open(s);
            } catch (const db::DbError &e) {
                // An empty server is named as the local server, and the port is shown only when
                // the URL had one.
                const QString servidor = s.server.isEmpty() ? QStringLiteral("servidor local") : s.server;
                throw ErroRelatorio(QStringLiteral("Não foi possível conectar ao banco de dados %1 em %2%3:\n%4")
                                        .arg(s.database, servidor, s.port.isEmpty() ? QString() : u':' + s.port,
                                             e.message().trimmed()));
            }
            try {
                r = gerar(conn, pedido);
            } catch (const db::DbError &e) {
                throw ErroRelatorio(QStringLiteral("Erro ao ler os dados do relatório:\n%1").arg(e.message().trimmed()));
            }
        }
        switch (pedido.formato) {
        case Formato::Visualizacao:
            return ui.mostrar(r, pedido);
        case Formato::Impressora:
            // imprimir signals failure by returning a non-empty message.
            if (const QString erro = ui.imprimir(r); !erro.isEmpty())
                throw ErroRelatorio(erro);
            return 0;
        case Formato::Pdf:
        case Formato::Html:
        case Formato::Xlsx: {
            const QString arquivo = gravar(r, pedido.formato, pastaSaida(pedido));
            // When the written file cannot be opened, the user is told where it was saved instead.
            if (!ui.abrir(arquivo))
                ui.aviso(QStringLiteral("Relatório gravado em %1").arg(QDir::toNativeSeparators(arquivo)));
            return 0;
        }
        }
    } catch (const ErroRelatorio &e) {
        ui.erro(e.mensagem());
    }
    return 1;
}

} // namespace corvane::relatorios
