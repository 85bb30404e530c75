#include "pos/till/sincronismo.h"

#include "common/db/connection.h"
#include "common/db/sqlhelpers.h"
#include "common/prompt/prompter.h"
#include "common/schema/backoffice.h"
#include "common/util/format.h"
#include "pos/till/datamodule.h"
#include "pos/till/funcao.h"

#include <QCoreApplication>
#include <QSet>
#include <chrono>

namespace corvane::pos {

using db::DbError;
using db::Value;

namespace {

const QString kFiscal = QStringLiteral("FISCAL");
const QString kAutorizacao = QStringLiteral(
    "and case when opnfsta='G' then 1=1 else cupsefazsituacao in ('AUTORIZADO','CANCELADO','INUTILIZADO','DENEGADO') end");
// The same receipt, not only the same key: a till whose database was installed again numbers
// its receipts anew.
const QString kSqlConferir = QStringLiteral("select count(*) from pdv.cupom where cupcod=:0 and cuplojacod=:1 and "
                                            "cuppdvcod=:2 and cupfimhorario=:3 and cuptotal=:4");

// Columns sent as NULL when the local one is NULL; every other NULL goes as its type's zero.
const QSet<QString> kNulos = {
    QStringLiteral("cupcanchorario"),   QStringLiteral("cupdeschorario"),    QStringLiteral("cupsefazhorario"),
    QStringLiteral("itemcanchorario"),  QStringLiteral("itemdeschorario"),   QStringLiteral("pagcanchorario"),
    QStringLiteral("cupcancfiscalcod"), QStringLiteral("cupdescfiscalcod"),  QStringLiteral("cupsefazusuparcod"),
    QStringLiteral("itemcancfiscalcod"), QStringLiteral("itemdescfiscalcod"), QStringLiteral("pagcancfiscalcod"),
    QStringLiteral("parccheqbanco"),    QStringLiteral("cupsefazxml"),       QStringLiteral("cupsefazxmlnaoautorizado"),
};

// Type OIDs of the exported columns' local types.
enum : unsigned {
    kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTimestamp = 1114,
    kTimestampTz = 1184, kNumeric = 1700,
};

const QDateTime &dataZero()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

// A local value as its parameter: integers as integers, numbers as floating point, dates and
// times as date-times, the rest as text; NULL as the zero of its type.
Value parametro(const db::Result &r, int row, int col, bool nulo)
{
    const unsigned tipo = r.columnType(col);
    const bool data = tipo == kDate || tipo == kTimestamp || tipo == kTimestampTz;
    if (r.isNull(row, col)) {
        if (nulo)
            return {};
        switch (tipo) {
        case kInt2:
        case kInt4:
        case kInt8: return Value(0);
        case kNumeric:
        case kFloat4:
        case kFloat8: return Value(0.0);
        default: return data ? Value(dataZero()) : Value(QString());
        }
    }
    const Value v = r.value(row, col);
    switch (tipo) {
    case kNumeric: return Value(v.toDouble());
    case kDate: return Value(QDateTime(v.toDate(), QTime(0, 0)));
    default: return v;
    }
}

// The PIS/COFINS code as a number ("01" gives 1); an empty or non-numeric code fails the
// receipt.
Value codigoPisCofins(const db::Result &r, int row, int col)
{
    const QString texto = r.isNull(row, col) ? QString() : r.text(row, col).trimmed();
    bool ok = false;
    const double n = texto.toDouble(&ok);
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("\"%1\" não é um valor numérico válido (itemtribcstpiscofinscod).").arg(texto).toStdString());
    return Value(n);
}

QString colunas(const QStringList &nomes)
{
    return nomes.join(QStringLiteral(",\n"));
}

QString selecaoCupons(bool lista, int parametro)
{
    return lista ? QStringLiteral("\nand cupcod = any(cast(:%1 as int8[]))").arg(parametro) : QString();
}

// The detail query of one table: the receipt's filters, the receipt code as :2.
QString sqlDetalhe(const QStringList &cols, const QString &joins, bool fiscal, const QString &filtro,
                   const QString &chave, bool lista, const QString &ordem)
{
    QString sql = QStringLiteral("select\n") + colunas(cols) + QStringLiteral("\nfrom cupom\njoin opnf on cupopnfcod=opnfcod\n") +
                  joins + QStringLiteral("\nwhere cupsta='FECHADO'\nand DATE(cupfimhorario) between :0 and :1");
    if (fiscal)
        sql += u'\n' + kAutorizacao;
    if (!filtro.isEmpty())
        sql += u'\n' + filtro;
    sql += QStringLiteral("\nand cupprochorario is null\nand ") + chave + QStringLiteral("=:2");
    sql += selecaoCupons(lista, 3);
    if (!ordem.isEmpty())
        sql += u'\n' + ordem;
    return sql;
}

} // namespace

// The insert's columns and the index of each in a local result.
struct MapaColunas {
    QStringList nomes;
    std::vector<int> indices;
    std::vector<bool> nulos;
    MapaColunas(const QString &tabela, const db::Result &r) : nomes(schema::exportColumns(tabela))
    {
        for (const QString &n : nomes) {
            const int i = r.columnIndex(n);
            if (i < 0)
                throw DbError(QStringLiteral("Campo '%1' não encontrado.").arg(n));
            indices.push_back(i);
            nulos.push_back(kNulos.contains(n));
        }
    }
};

namespace {

std::vector<Value> linha(const MapaColunas &m, const db::Result &r, int row)
{
    std::vector<Value> out;
    out.reserve(m.nomes.size());
    for (std::size_t c = 0; c < m.indices.size(); ++c) {
        if (m.nomes[qsizetype(c)] == u"itemtribcstpiscofinscod")
            out.push_back(codigoPisCofins(r, row, m.indices[c]));
        else
            out.push_back(parametro(r, row, m.indices[c], m.nulos[c]));
    }
    return out;
}

QString mensagemDe(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

} // namespace

Sincronismo::Sincronismo(TDM &dm) : dm_(dm) {}

std::vector<qint64> Sincronismo::listaCupons(const QString &texto)
{
    std::vector<qint64> codigos;
    for (const QString &parte : texto.split(u',')) {
        bool ok = false;
        const qint64 codigo = parte.trimmed().toLongLong(&ok);
        if (!ok)
            throw std::runtime_error(QStringLiteral("Lista de cupons inválida: \"%1\". Informe os códigos dos cupons "
                                                    "separados por vírgula, por exemplo 12,15,20.")
                                         .arg(parte.trimmed())
                                         .toStdString());
        codigos.push_back(codigo);
    }
    return codigos;
}

QString Sincronismo::sqlCupom(bool lista)
{
    return QStringLiteral("select now() as horario,\nCOUNT(cupcod) OVER (ORDER BY 1) as numreg,\n"
                          "MIN(cupfimhorario) OVER (ORDER BY 1) as de,\nMAX(cupfimhorario) OVER (ORDER BY 1) as ate,\n") +
           colunas(schema::exportColumns(QStringLiteral("cupom"))) +
           QStringLiteral("\nfrom cupom\njoin opnf on cupopnfcod=opnfcod\nwhere cupsta='FECHADO'\n"
                          "and DATE(cupfimhorario) between :0 and :1\n") +
           kAutorizacao + QStringLiteral("\nand cupprochorario is null") + selecaoCupons(lista, 2) +
           QStringLiteral("\norder by cupcod");
}

QString Sincronismo::sqlItem(bool fiscal, bool lista)
{
    return sqlDetalhe(schema::exportColumns(QStringLiteral("item")), QStringLiteral("join item on cupcod=itemcupcod"),
                      fiscal, QStringLiteral("and itemcanchorario is null"), QStringLiteral("itemcupcod"), lista,
                      QStringLiteral("order by itemseq"));
}

QString Sincronismo::sqlPag(bool fiscal, bool lista)
{
    return sqlDetalhe(schema::exportColumns(QStringLiteral("pag")), QStringLiteral("join pag on cupcod=pagcupcod"), fiscal,
                      {}, QStringLiteral("pagcupcod"), lista, {});
}

QString Sincronismo::sqlParc(bool fiscal, bool lista)
{
    // The same columns as the insert, the receipt's code before the operation's.
    QStringList cols = schema::exportColumns(QStringLiteral("parc"));
    cols.move(cols.indexOf(QStringLiteral("parccupcod")), cols.indexOf(QStringLiteral("parcopnfcod")));
    return sqlDetalhe(cols, QStringLiteral("join pag on cupcod=pagcupcod\njoin parc on pagcod=parcpagcod and pagcupcod=parccupcod"),
                      fiscal, {}, QStringLiteral("parccupcod"), lista, {});
}

QString Sincronismo::sqlInsert(const QString &tabela)
{
    const QStringList &cols = schema::exportColumns(tabela);
    QString sql = QStringLiteral("insert into pdv.%1 (\n").arg(tabela) + colunas(cols) + QStringLiteral("\n) values (\n");
    for (qsizetype i = 0; i < cols.size(); ++i) {
        sql += u':' + QString::number(i);
        if (i + 1 < cols.size())
            sql += (i % 10 == 9) ? QStringLiteral(",\n") : QStringLiteral(",");
    }
    return sql + QStringLiteral("\n)");
}

void Sincronismo::Exportar(const QString &Rotina, PaginaExportacao *pagina)
{
    // One run at a time: a FISCAL run lets events run between receipts.
    if (emAndamento_)
        return;
    emAndamento_ = true;
    const struct Fim {
        bool &flag;
        ~Fim() { flag = false; }
    } fimDaRodada{emAndamento_};
    const bool fiscal = Rotina == kFiscal;
    operador_ = !fiscal;
    exportados_ = 0;
    QStringList log;
    const auto escrever = [&] {
        if (fiscal && pagina)
            pagina->log(log);
    };

    // 1. The back office, reconnected with the settings read now.
    conectar();
    auto &local = dm_.FDDBCorvane;
    auto &remoto = dm_.FDDBRemoto;
    const bool concentrador = remoto.databaseName() == u"dbconcentrador";

    // 2. The log's head.
    if (fiscal) {
        log << QStringLiteral("----------------------------------------")
            << QStringLiteral("*** ") +
                   db::EncontraValor(local, QStringLiteral("select pdvdes from pdv where pdvcod=:0"), CodigoPDVLogado).toString()
            << QString() << QStringLiteral("- Cupom...");
        escrever();
    }

    // 3-4. The four local queries.
    const QString cupons = fiscal && pagina ? pagina->cupons().trimmed() : QString();
    const bool comLista = !cupons.isEmpty();
    lista_ = comLista ? listaCupons(cupons) : std::vector<qint64>();
    const QString sqlCup = sqlCupom(comLista);
    sqlItem_ = sqlItem(fiscal, comLista);
    sqlPag_ = sqlPag(fiscal, comLista);
    sqlParc_ = sqlParc(fiscal, comLista);
    if (fiscal && pagina && pagina->exibirSql())
        for (const QString &sql : {sqlCup, sqlItem_, sqlPag_, sqlParc_})
            Mensagem(sql, Informacao);

    // 5. The receipts of the range.
    const QDate hoje = QDate::currentDate();
    de_ = fiscal && pagina ? pagina->de() : hoje;
    ate_ = fiscal && pagina ? pagina->ate() : hoje;
    std::vector<Value> params{Value(de_), Value(ate_)};
    if (comLista)
        params.push_back(listaParametro());
    const db::Result cup = local.exec(sqlCup, db::Parametro(params));

    if (cup.rows() > 0) {
        // 6-8. Each receipt in its own remote transaction; the gauge follows them.
        const int total = static_cast<int>(cup.value(0, cup.columnIndex(QStringLiteral("numreg"))).toInt());
        if (fiscal && pagina)
            pagina->gauge(total, 0, true);
        const MapaColunas mapaCup(QStringLiteral("cupom"), cup);
        const auto inicio = std::chrono::steady_clock::now();
        for (int r = 0; r < cup.rows(); ++r) {
            // The cashier waits for the automatic run: what is left after its time goes with
            // the next sale.
            if (operador_ && r > 0 && std::chrono::steady_clock::now() - inicio > std::chrono::milliseconds(kTempoOperadorMs))
                break;
            bool parar = false;
            if (exportarCupom(cup, mapaCup, r, concentrador, &parar))
                ++exportados_;
            if (fiscal && pagina) {
                pagina->gauge(total, r + 1, true);
                if (processEvents)
                    processEvents();
                else
                    QCoreApplication::processEvents();
            }
            // The remaining receipts wait for the next run.
            if (parar)
                break;
        }
        if (fiscal && pagina)
            pagina->gauge(total, total, false);
    }

    // 9-11. The count and the end of the log.
    if (fiscal) {
        log << QStringLiteral(" ok (%1)").arg(FormatFloat("#,##0", static_cast<double>(exportados_))) << QString() << QStringLiteral("Ok");
        escrever();
    }
}

bool Sincronismo::exportarCupom(const db::Result &cup, const MapaColunas &mapaCup, int row, bool concentrador, bool *parar)
{
    auto &local = dm_.FDDBCorvane;
    auto &remoto = dm_.FDDBRemoto;
    const qint64 cupcod = cup.value(row, cup.columnIndex(QStringLiteral("cupcod"))).toInt();
    const qint64 loja = cup.value(row, cup.columnIndex(QStringLiteral("cuplojacod"))).toInt();
    const qint64 pdv = cup.value(row, cup.columnIndex(QStringLiteral("cuppdvcod"))).toInt();
    const Value fim = parametro(cup, row, cup.columnIndex(QStringLiteral("cupfimhorario")), false);
    const Value total = parametro(cup, row, cup.columnIndex(QStringLiteral("cuptotal")), false);

    try {
        // The receipt and its rows as the back office gets them, read and converted before
        // anything is sent: a row that cannot be converted sends nothing.
        std::vector<Value> detalhe{Value(de_), Value(ate_), Value(cupcod)};
        if (!lista_.empty())
            detalhe.push_back(listaParametro());
        std::vector<std::pair<QString, std::vector<Value>>> envio;
        std::vector<Value> cabecalho = linha(mapaCup, cup, row);
        cabecalho[static_cast<std::size_t>(mapaCup.nomes.indexOf(QStringLiteral("cupprochorario")))] =
            Value(QDateTime::currentDateTime());
        envio.emplace_back(sqlInsert(QStringLiteral("cupom")), std::move(cabecalho));
        const std::pair<QString, const QString *> tabelas[] = {
            {QStringLiteral("item"), &sqlItem_}, {QStringLiteral("pag"), &sqlPag_}, {QStringLiteral("parc"), &sqlParc_}};
        for (const auto &[tabela, sql] : tabelas) {
            const db::Result rows = local.exec(*sql, db::Parametro(detalhe));
            if (rows.rows() == 0)
                continue;
            const MapaColunas mapa(tabela, rows);
            const QString insert = sqlInsert(tabela);
            for (int i = 0; i < rows.rows(); ++i)
                envio.emplace_back(insert, linha(mapa, rows, i));
        }
        if (!concentrador)
            envio.emplace_back(QStringLiteral("select * from f_processar_cupom(:0,:1,:2)"),
                               std::vector<Value>{Value(cupcod), Value(loja), Value(pdv)});
        etapa("lido", cupcod);

        // One transaction; in a pipeline, one round trip with its COMMIT.
        remoto.begin();
        for (auto &[sql, valores] : envio) {
            if (emPipeline)
                remoto.defer(sql, db::Parametro(std::move(valores)), nullptr, this);
            else
                remoto.exec(sql, db::Parametro(std::move(valores)));
        }
        remoto.commit();
        etapa("enviado", cupcod);
    } catch (const std::exception &e) {
        try {
            remoto.rollback();
        } catch (const std::exception &) {
            // the connection went: the server ended the transaction with it
        }
        const auto *erro = dynamic_cast<const DbError *>(&e);
        const DbError::Kind tipo = erro ? erro->kind() : DbError::Kind::Other;
        // The back office may hold the receipt: a COMMIT whose answer was lost, or a transfer
        // whose mark was lost before. It is marked, not sent again.
        bool naRetaguarda = false;
        if (tipo == DbError::Kind::CommitUnknown || tipo == DbError::Kind::UniqueViolation) {
            try {
                naRetaguarda = conferirNaRetaguarda({Value(cupcod), Value(loja), Value(pdv), fim, total});
            } catch (const DbError &e2) {
                if (e2.connectionLost())
                    *parar = true;
            }
        }
        if (naRetaguarda) {
            marcar(cupcod);
            return true;
        }
        // The back office gone, busy or short of resources: the next receipts would only wait
        // and fail the same way.
        const QString estado = erro ? erro->sqlState() : QString();
        if (((tipo == DbError::Kind::ConnectionLost || tipo == DbError::Kind::CommitUnknown) && !remoto.isOpen()) ||
            estado.startsWith(u"57") || estado.startsWith(u"53") || estado.startsWith(u"40") || estado == u"55P03")
            *parar = true;
        Mensagem(mensagemDe(e), Informacao);
        return false;
    }
    // Marked only once the back office has it.
    marcar(cupcod);
    return true;
}

Value Sincronismo::listaParametro() const
{
    QStringList t;
    for (const qint64 c : lista_)
        t << QString::number(c);
    return Value(QStringLiteral("{%1}").arg(t.join(u',')));
}

void Sincronismo::conectar()
{
    if (operador_)
        dm_.ConectarRetag(kConexaoOperadorMs, kComandoOperadorMs, kRedeOperadorMs);
    else
        dm_.ConectarRetag(0, kComandoFiscalMs, kRedeFiscalMs);
}

bool Sincronismo::conferirNaRetaguarda(const std::vector<Value> &cupom)
{
    auto &remoto = dm_.FDDBRemoto;
    if (!remoto.isOpen())
        conectar();
    return db::EncontraValor(remoto, kSqlConferir, db::Parametro(cupom)).toInt() > 0;
}

void Sincronismo::marcar(qint64 cupcod)
{
    db::ExecutaQuery(dm_.FDDBCorvane, QStringLiteral("update cupom set cupprochorario=now() where cupcod=:0"), Value(cupcod));
    etapa("marcado", cupcod);
}

void Sincronismo::etapa(const char *nome, qint64 cupcod)
{
    if (aoEtapa)
        aoEtapa(nome, cupcod);
}

} // namespace corvane::pos
