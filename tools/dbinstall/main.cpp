// Creates the local database if missing and installs the schema, functions, triggers,
// indexes, reference data, the report viewer's read-only role and, on request, the demo shop.
// Connects with the PG* environment variables. Everything after creating the database runs in
// one transaction: a failure leaves nothing half-installed.

#include "common/db/connection.h"
#include "common/schema/backoffice.h"
#include "common/schema/schema.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QTextStream>
#include <cstdio>

using corvane::db::Connection;
using corvane::db::ConnectionSettings;
using corvane::db::DbError;
using corvane::db::Result;

namespace {

// Progress lines go to stdout; fail writes to stderr with the tool's prefix.
void say(const QString &text) { std::fprintf(stdout, "%s\n", qPrintable(text)); }
void fail(const QString &text) { std::fprintf(stderr, "db-install: %s\n", qPrintable(text)); }

// Bundled files are read from the ":/database/" resource folder. A missing one throws DbError,
// which cancels the whole install.
QString resourceText(const QString &name)
{
    QFile f(QStringLiteral(":/database/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("arquivo interno ausente: %1").arg(name));
    return QString::fromUtf8(f.readAll());
}

// Rows of a reference file (tab-separated, one header line) in COPY text form.
QByteArray copyData(const QString &tsv)
{
    // Drops the first line as the header, removes CRs, skips blank lines and doubles each
    // backslash, because COPY's text format treats a backslash as an escape. Tabs pass through as
    // column separators. For example "35\tSP\tSão Paulo" passes unchanged.
    QByteArray out;
    const QStringList lines = tsv.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        line.remove(u'\r');
        if (line.trimmed().isEmpty())
            continue;
        line.replace(u'\\', QStringLiteral("\\\\"));
        out += line.toUtf8() + '\n';
    }
    return out;
}

// Settings from the command line; viewerUser and viewerPassword are filled from the environment
// afterwards.
struct Options {
    QString database;
    bool demo = false;
    bool upgrade = false;
    bool backoffice = false;
    QString viewerUser;
    QString viewerPassword;
};

int usage()
{
    fail(QStringLiteral("uso: db-install [--demo] [--upgrade] NOME_DO_BANCO\n"
                        "     db-install --backoffice NOME_DO_BANCO   (o banco de retaguarda que recebe as vendas)\n"
                        "  conecta com as variáveis PGHOST, PGPORT, PGUSER, PGPASSWORD/PGPASSFILE;\n"
                        "  usuário do visualizador de relatórios: CORVANE_VIEWER_USER e\n"
                        "  CORVANE_VIEWER_PASSWORD (padrão: os valores da compilação)."));
    // 64 is the sysexits code for wrong usage.
    return 64;
}

void loadReference(Connection &conn)
{
    // The temp tables are dropped when the install transaction commits. ON CONFLICT DO NOTHING
    // lets an --upgrade run add missing states without failing on those already present.
    conn.exec(QStringLiteral("CREATE TEMP TABLE tmp_uf (ufcodibge int4, ufsigla text, ufdes text) ON COMMIT DROP"));
    conn.copyIn(QStringLiteral("COPY tmp_uf FROM STDIN"), copyData(resourceText(QStringLiteral("data/uf.tsv"))));
    conn.exec(QStringLiteral("INSERT INTO public.uf (ufcodibge, ufsigla, ufdes) "
                             "SELECT ufcodibge, ufsigla, ufdes FROM tmp_uf ORDER BY ufcodibge "
                             "ON CONFLICT DO NOTHING"));
    // COPY fills rows in file order, so the serial ord records that order for the ORDER BY below.
    // NOT EXISTS skips municipalities whose IBGE code is already in mun.
    conn.exec(QStringLiteral("CREATE TEMP TABLE tmp_mun (ord serial, muncodibge int4, mundes text, munufsigla text) ON COMMIT DROP"));
    conn.copyIn(QStringLiteral("COPY tmp_mun (muncodibge, mundes, munufsigla) FROM STDIN"),
                copyData(resourceText(QStringLiteral("data/mun.tsv"))));
    conn.exec(QStringLiteral("INSERT INTO public.mun (muncodibge, mundes, munufsigla) "
                             "SELECT t.muncodibge, t.mundes, t.munufsigla FROM tmp_mun t "
                             "WHERE NOT EXISTS (SELECT 1 FROM public.mun m WHERE m.muncodibge = t.muncodibge) "
                             "ORDER BY t.ord"));
}

// Columns the report viewer must not read: password digests and the till's secrets.
const QMap<QString, QStringList> kHiddenColumns = {
    {QStringLiteral("usu"), {QStringLiteral("ususenha")}},
    {QStringLiteral("pdv"), {QStringLiteral("pdvcsc"), QStringLiteral("pdvsatcodativacao"), QStringLiteral("pdvsatshassinatura")}},
};

// Creates or reuses the report viewer's login. It makes the role read-only in this database and
// lets it read every public table except the columns in kHiddenColumns.
void createViewerRole(Connection &conn, const Options &o)
{
    const QString role = conn.quoteIdentifier(o.viewerUser);
    // Flags an existing role with this name that has any administrative power or is the connecting
    // user. Such a role is refused rather than restricted.
    const Result existing = conn.exec(
        QStringLiteral("SELECT rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls "
                       "OR rolname = current_user FROM pg_roles WHERE rolname = :0"),
        o.viewerUser);
    // PostgreSQL returns booleans as the text "t" or "f".
    if (existing.rows() > 0 && existing.text(0, 0) == u"t")
        throw DbError(QStringLiteral("o usuário \"%1\" já existe com privilégios de administração; escolha outro "
                                     "nome em CORVANE_VIEWER_USER para o visualizador de relatórios.").arg(o.viewerUser));
    // Only a new role gets a password; an existing role keeps its own.
    if (existing.rows() == 0) {
        // The password travels already hashed, so it never appears in the server's logs.
        const QByteArray user = o.viewerUser.toUtf8(), password = o.viewerPassword.toUtf8();
        // With a null algorithm, libpq hashes the password with the server's password_encryption
        // setting. The hash must be freed with PQfreemem.
        char *hashed = PQencryptPasswordConn(conn.handle(), password.constData(), user.constData(), nullptr);
        if (!hashed)
            throw DbError(QString::fromUtf8(PQerrorMessage(conn.handle())).trimmed());
        const QString secret = QString::fromUtf8(hashed);
        PQfreemem(hashed);
        conn.exec(QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION PASSWORD %2")
                      .arg(role, conn.quoteLiteral(secret)));
    } else {
        say(QStringLiteral("O usuário \"%1\" do visualizador de relatórios já existe: senha mantida.").arg(o.viewerUser));
    }
    // Every transaction this role opens in the database defaults to read-only.
    conn.exec(QStringLiteral("ALTER ROLE %1 IN DATABASE %2 SET default_transaction_read_only = on")
                  .arg(role, conn.quoteIdentifier(o.database)));
    conn.exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(conn.quoteIdentifier(o.database), role));
    conn.exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));
    // The list is taken after the tables are installed, so every public table, new or old, gets a
    // grant.
    const Result tables = conn.exec(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"));
    for (int i = 0; i < tables.rows(); ++i) {
        const QString table = tables.text(i, 0);
        const QString qualified = QStringLiteral("public.") + conn.quoteIdentifier(table);
        if (!kHiddenColumns.contains(table)) {
            conn.exec(QStringLiteral("GRANT SELECT ON %1 TO %2").arg(qualified, role));
            continue;
        }
        // A SELECT on the whole table, for example one granted by an earlier run, would still
        // expose the hidden columns, so it is revoked first. Then only the other columns are
        // granted, so usu is readable except ususenha.
        conn.exec(QStringLiteral("REVOKE SELECT ON %1 FROM %2").arg(qualified, role));
        const Result cols = conn.exec(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                                     "WHERE table_schema = 'public' AND table_name = :0 ORDER BY ordinal_position"),
                                      table);
        QStringList visible;
        for (int c = 0; c < cols.rows(); ++c)
            if (!kHiddenColumns.value(table).contains(cols.text(c, 0)))
                visible << conn.quoteIdentifier(cols.text(c, 0));
        conn.exec(QStringLiteral("GRANT SELECT (%1) ON %2 TO %3").arg(visible.join(QStringLiteral(", ")), qualified, role));
    }
}

// Runs in this order: tables, reference.sql, functions.sql, then the triggers (after the
// functions), indexes, reference rows and the viewer role. All of it runs inside the caller's
// transaction.
void install(Connection &conn, const Options &o)
{
    using namespace corvane::schema;
    for (const Table &t : tables())
        for (const QString &statement : installTableStatements(t))
            conn.exec(statement);
    conn.exec(resourceText(QStringLiteral("reference.sql")));
    conn.exec(resourceText(QStringLiteral("functions.sql")));
    for (const Table &t : tables())
        for (const Trigger &tr : t.triggers) {
            // Dropping each trigger before creating it lets a repeated install replace it instead
            // of failing.
            conn.exec(tr.dropSql);
            conn.exec(tr.createSql);
        }
    conn.exec(resourceText(QStringLiteral("indexes.sql")));
    loadReference(conn);
    createViewerRole(conn, o);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    // Options may come in any order. Exactly one name is taken as the database; an unknown option
    // or a second name gives usage.
    for (const QString &a : args) {
        if (a == u"--demo")
            o.demo = true;
        else if (a == u"--upgrade")
            o.upgrade = true;
        else if (a == u"--backoffice")
            o.backoffice = true;
        else if (a.startsWith(u'-'))
            return usage();
        else if (o.database.isEmpty())
            o.database = a;
        else
            return usage();
    }
    // --backoffice and --demo together are refused.
    if (o.database.isEmpty() || (o.backoffice && o.demo))
        return usage();
    const auto env = QProcessEnvironment::systemEnvironment();
    // The environment overrides the defaults fixed at build time.
    o.viewerUser = env.value(QStringLiteral("CORVANE_VIEWER_USER"), QStringLiteral(CORVANE_VIEWER_USER));
    o.viewerPassword = env.value(QStringLiteral("CORVANE_VIEWER_PASSWORD"), QStringLiteral(CORVANE_VIEWER_PASSWORD));

    // The server, through its maintenance database.
    Connection admin;
    try {
        // The maintenance database is PGMAINTDB, or "postgres" when that is unset.
        admin.open(ConnectionSettings{{}, {}, {}, {}, env.value(QStringLiteral("PGMAINTDB"), QStringLiteral("postgres"))});
    } catch (const DbError &e) {
        fail(QStringLiteral("não foi possível conectar ao servidor PostgreSQL (confira PGHOST, PGPORT, PGUSER):\n%1").arg(e.message()));
        return 1;
    }

    bool created = false;
    try {
        // PostgreSQL can't create a database inside a transaction, so this runs on the admin
        // connection first. created records that this run made it, so only that database is ever
        // dropped.
        if (admin.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :0"), o.database).rows() == 0) {
            admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0")
                           .arg(admin.quoteIdentifier(o.database)));
            created = true;
        }
    } catch (const DbError &e) {
        fail(QStringLiteral("não foi possível criar o banco de dados \"%1\":\n%2").arg(o.database, e.message()));
        return 1;
    }

    // Errors are swallowed here, because it only runs while another failure is already being
    // reported.
    auto dropCreated = [&] {
        if (!created)
            return;
        try {
            admin.exec(QStringLiteral("DROP DATABASE %1").arg(admin.quoteIdentifier(o.database)));
        } catch (const DbError &) {
        }
    };

    Connection conn;
    try {
        conn.open(ConnectionSettings{{}, {}, {}, {}, o.database});
    } catch (const DbError &e) {
        fail(QStringLiteral("não foi possível conectar ao banco de dados \"%1\":\n%2").arg(o.database, e.message()));
        dropCreated();
        return 1;
    }

    // A failed install leaves nothing behind: its transaction, and the database it created.
    const auto cancelar = [&](const DbError &e) {
        conn.rollback();
        conn.close();
        dropCreated();
        fail(QStringLiteral("instalação cancelada, nada foi gravado:\n%1").arg(e.message()));
        return 1;
    };

    if (o.backoffice) {
        // The back office's side of the sales export: idempotent, so it also upgrades.
        try {
            // The presence check only chooses between "instalado" and "atualizado" in the message.
            const bool present = conn.exec(QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = 'pdv' AND tablename = 'cupom'")).rows() > 0;
            conn.begin();
            for (const QString &statement : corvane::schema::backofficeStatements())
                conn.exec(statement);
            conn.commit();
            say(QStringLiteral("Banco de retaguarda \"%1\" %2: pdv.cupom, pdv.item, pdv.pag, pdv.parc e f_processar_cupom.")
                    .arg(o.database, present ? QStringLiteral("atualizado") : QStringLiteral("instalado")));
        } catch (const DbError &e) {
            return cancelar(e);
        }
        return 0;
    }

    try {
        // A public.cupom table marks an existing install. Without --upgrade the tool stops with
        // exit 2 and changes nothing.
        const bool present = conn.exec(QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = 'cupom'")).rows() > 0;
        if (present && !o.upgrade) {
            fail(QStringLiteral("o banco de dados \"%1\" já contém as tabelas do CorvanePDV; nada foi alterado.\n"
                                "Use --upgrade para aplicar apenas o que falta.").arg(o.database));
            return 2;
        }
        conn.begin();
        install(conn, o);
        bool demoLoaded = false;
        if (o.demo) {
            // The demo shop loads only while emp has no rows, so it never mixes into a shop
            // already registered.
            const bool hasData = conn.exec(QStringLiteral("SELECT 1 FROM public.emp LIMIT 1")).rows() > 0;
            if (!hasData) {
                conn.exec(resourceText(QStringLiteral("demo.sql")));
                demoLoaded = true;
            } else {
                say(QStringLiteral("Dados de demonstração não carregados: o banco já tem empresa cadastrada."));
            }
        }
        conn.commit();

        // The counts run after the commit. The table names are fixed literals, so they are not
        // quoted.
        const auto count = [&](const char *table) {
            return conn.exec(QStringLiteral("SELECT count(*) FROM public.%1").arg(QLatin1String(table))).value(0, 0).toInt();
        };
        // Prints, for example: Banco "loja" instalado: 40 tabelas, 27 UFs, 5570 municípios.
        say(QStringLiteral("Banco \"%1\" %2: %3 tabelas, %4 UFs, %5 municípios.")
                .arg(o.database, present ? QStringLiteral("atualizado") : QStringLiteral("instalado"))
                .arg(corvane::schema::tables().size())
                .arg(count("uf"))
                .arg(count("mun")));
        if (demoLoaded) {
            say(QStringLiteral("Loja de demonstração carregada (%1 produtos). Acessos de demonstração (senha 1234):\n"
                               "  CAIXA    operador\n"
                               "  FISCAL   supervisor\n"
                               "  GERENTE  operador e supervisor").arg(count("pro")));
        }
    } catch (const DbError &e) {
        return cancelar(e);
    }
    return 0;
}
