#pragma once
// What the viewer is asked to do, read from the launcher's command line:
//   corvane-relatorios [--lote] [--pasta PASTA] PRODUTO CAMINHO FORMATO VALIDA [CHAVE=VALOR ...]
// CAMINHO ends in the report's name (".../relatorios/pdv_dem_fech_80mm"); FORMATO is "VIS",
// "PDF", "HTML", "XLS" or empty (the printer); VALIDA is "N" or "S". --pasta sets where files
// go, --lote runs without windows (files only; messages on standard error).
//
// And where the viewer's database is: section "Jasper" of conf.ini (url, userName, passWord).

#include "common/db/connection.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace corvane::relatorios {

// A problem the user must read: the text is in Portuguese, ready to show.
class ErroRelatorio : public std::runtime_error {
public:
    explicit ErroRelatorio(const QString &mensagem)
        : std::runtime_error(mensagem.toStdString()), mensagem_(mensagem) {}
    const QString &mensagem() const { return mensagem_; }

private:
    QString mensagem_;
};

enum class Formato { Visualizacao, Pdf, Html, Xlsx, Impressora };

struct Pedido {
    QString produto;
    QString caminho;
    QString nome;   // the last part of caminho
    Formato formato = Formato::Visualizacao;
    QString valida;
    QMap<QString, QString> parametros;
    QString pasta;   // empty: the user's documents folder
    bool lote = false;

    // Typed parameters; a missing or unreadable one throws, naming it.
    QDate data(const QString &chave) const;
    int inteiro(const QString &chave) const;
};

QString uso();
Pedido lerPedido(const QStringList &argumentos);   // without the program's name

// "jdbc:postgresql://servidor:porta/banco": server (a name, an address, [IPv6] or a socket
// folder), port and database; false when the text is not such a URL.
bool lerUrl(const QString &url, QString *servidor, QString *porta, QString *banco);
// The conf.ini for a request: beside the "relatorios" folder of the report's path, else in
// the working folder. Empty when there is none.
QString localizarConfiguracao(const Pedido &p);
db::ConnectionSettings lerConfiguracao(const QString &arquivo);

} // namespace corvane::relatorios
