/*
 * Turns the launcher's argument list into a Pedido, then finds and reads the database settings the
 * viewer connects with. lerPedido reads the leading options, then the four fixed positions, then
 * the CHAVE=VALOR pairs, and throws ErroRelatorio with uso() appended when the shape is wrong.
 * Pedido::data and inteiro convert those pairs later, when a report asks for them.
 * localizarConfiguracao picks the conf.ini path from the request, and lerConfiguracao reads its
 * Jasper section, using lerUrl to split the JDBC address into server, port and database.
 */
#include "reports/core/pedido.h"

#include "common/util/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvane::relatorios {

QString uso()
{
    return QStringLiteral("Uso: corvane-relatorios [--lote] [--pasta PASTA] PRODUTO RELATORIO FORMATO VALIDA "
                          "[CHAVE=VALOR ...]\nFORMATO: VIS (tela), PDF, HTML, XLS ou vazio (impressora).");
}

Pedido lerPedido(const QStringList &argumentos)
{
    Pedido p;
    QStringList args = argumentos;
    // Options are read only while they lead the list: the first argument not starting with "--"
    // ends them, so a "--lote" placed after PRODUTO is taken as a positional argument. A bare "--"
    // is an unknown option and throws.
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString opcao = args.takeFirst();
        if (opcao == u"--lote") {
            p.lote = true;
        } else if (opcao == u"--pasta") {
            if (args.isEmpty())
                throw ErroRelatorio(QStringLiteral("Falta a pasta depois de --pasta.\n") + uso());
            p.pasta = args.takeFirst();
        } else {
            throw ErroRelatorio(QStringLiteral("Opção desconhecida: \"%1\".\n").arg(opcao) + uso());
        }
    }
    if (args.size() < 4)
        throw ErroRelatorio(QStringLiteral("Faltam argumentos.\n") + uso());
    p.produto = args.at(0);
    p.caminho = args.at(1);
    // fileName() of a path ending in a slash is empty, so a CAMINHO such as "relatorios/" is
    // rejected as naming no report.
    p.nome = QFileInfo(p.caminho).fileName();
    if (p.nome.isEmpty())
        throw ErroRelatorio(QStringLiteral("Relatório não informado.\n") + uso());
    // The null-string key lets an empty or blank FORMATO select the printer, because the argument
    // is trimmed and uppercased before lookup: " pdf " finds Pdf and "" finds Impressora.
    static const QMap<QString, Formato> formatos{{QStringLiteral("VIS"), Formato::Visualizacao},
                                                 {QStringLiteral("PDF"), Formato::Pdf},
                                                 {QStringLiteral("HTML"), Formato::Html},
                                                 {QStringLiteral("XLS"), Formato::Xlsx},
                                                 {QString(), Formato::Impressora}};
    const QString formato = args.at(2).trimmed().toUpper();
    if (!formatos.contains(formato))
        throw ErroRelatorio(QStringLiteral("Formato de saída desconhecido: \"%1\" (use VIS, PDF, HTML, XLS ou vazio "
                                           "para a impressora).")
                                .arg(args.at(2)));
    p.formato = formatos.value(formato);
    // VALIDA is stored uppercased, so code after this point only ever sees "N" or "S".
    p.valida = args.at(3).trimmed().toUpper();
    if (p.valida != u"N" && p.valida != u"S")
        throw ErroRelatorio(QStringLiteral("Indicador de validação inválido: \"%1\" (use N ou S).").arg(args.at(3)));
    for (const QString &a : args.mid(4)) {
        if (a.isEmpty())
            continue;   // the blank the launcher puts before the first parameter
        // Pairs are split at the first '=', so "FILTRO=a=b" gives key FILTRO and value "a=b". Text
        // starting with '=' (igual 0) and text with no '=' (igual -1) are rejected.
        const qsizetype igual = a.indexOf(u'=');
        if (igual <= 0)
            throw ErroRelatorio(QStringLiteral("Parâmetro inválido: \"%1\" (esperado CHAVE=VALOR).").arg(a));
        // Keys are trimmed and uppercased, values only trimmed. A repeated key keeps the last
        // value, because QMap::insert replaces the earlier one.
        p.parametros.insert(a.left(igual).trimmed().toUpper(), a.mid(igual + 1).trimmed());
    }
    return p;
}

QDate Pedido::data(const QString &chave) const
{
    // Keys were uppercased by lerPedido, so chave must be passed in uppercase or it is reported as
    // missing.
    if (!parametros.contains(chave))
        throw ErroRelatorio(QStringLiteral("Parâmetro %1 não informado.").arg(chave));
    const QString v = parametros.value(chave);
    // Only the exact four-digit year, two-digit month and two-digit day form is accepted. Anything
    // else, or a day the month does not have, gives an invalid date and throws.
    const QDate d = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw ErroRelatorio(QStringLiteral("Data inválida em %1: \"%2\" (use aaaa-mm-dd).").arg(chave, v));
    return d;
}

int Pedido::inteiro(const QString &chave) const
{
    if (!parametros.contains(chave))
        throw ErroRelatorio(QStringLiteral("Parâmetro %1 não informado.").arg(chave));
    const QString v = parametros.value(chave);
    bool ok = false;
    // toInt fails on anything that is not a whole number within int's range, such as "1.5" or
    // "abc", and that throws naming the key.
    const int n = v.toInt(&ok);
    if (!ok)
        throw ErroRelatorio(QStringLiteral("Número inválido em %1: \"%2\".").arg(chave, v));
    return n;
}

bool lerUrl(const QString &url, QString *servidor, QString *porta, QString *banco)
{
    // The server may be a socket folder ("/var/run/postgresql"): the port and database are
    // taken from the end.
    static const QRegularExpression re(
        QStringLiteral(R"(^jdbc:postgresql://(\[[^\]]*\]|[^:\[\]]*?)(?::(\d{1,5}))?/([^/?#]+)(?:\?.*)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(url.trimmed());
    // With no port, captured(2) is empty and toInt() gives 0, which passes the range check; five
    // digits above 65535 fail. On false the output strings are left untouched.
    if (!m.hasMatch() || m.captured(2).toInt() > 65535)
        return false;
    QString host = m.captured(1);
    // Bracketed IPv6 hosts lose their brackets, so "[::1]" is returned as "::1".
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    *servidor = host;
    *porta = m.captured(2);
    *banco = m.captured(3);
    return true;
}

QString localizarConfiguracao(const Pedido &p)
{
    const QString nome = QStringLiteral("conf.ini");
    const QFileInfo relatorio(p.caminho);
    QStringList candidatos;
    // A bare report name has path ".", which adds no parent candidate, so only the working folder
    // is searched. Otherwise the parent of the report's folder is tried first, and the first
    // existing file wins, returned with ".." resolved.
    if (relatorio.path() != u".")
        candidatos << QDir(relatorio.path() + QStringLiteral("/..")).absoluteFilePath(nome);
    candidatos << QDir::current().absoluteFilePath(nome);
    for (const QString &c : candidatos)
        if (QFileInfo(c).isFile())
            return QDir::cleanPath(c);
    return {};
}

db::ConnectionSettings lerConfiguracao(const QString &arquivo)
{
    // An empty path, which is what localizarConfiguracao returns when it finds nothing, ends here
    // with the not-found message.
    if (arquivo.isEmpty() || !QFileInfo(arquivo).isFile())
        throw ErroRelatorio(QStringLiteral("Arquivo de configuração conf.ini não encontrado. O CorvanePDV o grava "
                                           "na pasta do programa ao iniciar."));
    if (!QFileInfo(arquivo).isReadable())
        throw ErroRelatorio(QStringLiteral("Sem permissão para ler %1.").arg(arquivo));
    const IniFile ini(arquivo);
    const QString url = ini.readString("Jasper", "url");
    db::ConnectionSettings s;
    if (url.trimmed().isEmpty())
        throw ErroRelatorio(QStringLiteral("Endereço do banco ausente em %1 (seção Jasper, chave url).").arg(arquivo));
    // lerUrl writes server, port and database straight into the settings. Of the other keys only
    // the user name is required; an empty password is passed on as read.
    if (!lerUrl(url, &s.server, &s.port, &s.database))
        throw ErroRelatorio(QStringLiteral("Endereço do banco inválido em %1: \"%2\" (esperado "
                                           "jdbc:postgresql://servidor:porta/banco).")
                                .arg(arquivo, url));
    s.user_name = ini.readString("Jasper", "userName");
    if (s.user_name.trimmed().isEmpty())
        throw ErroRelatorio(QStringLiteral("Usuário do banco ausente em %1 (seção Jasper, chave userName).").arg(arquivo));
    s.password = ini.readString("Jasper", "passWord");
    // Connection attempts give up after 10000 ms, that is ten seconds.
    s.connectTimeoutMs = 10000;
    return s;
}

} // namespace corvane::relatorios
