/*
 * Gives each suite a scratch database cloned from a template through the cluster's postgres
 * database, opens a connection to it and makes that connection the process's local one. Teardown
 * undoes this in reverse order.
 */
#include "support/pgtest.h"

#include <libpq-fe.h>

#include <QProcessEnvironment>
#include <QUuid>
#include <atomic>
#include <unistd.h>

namespace corvane::test {

namespace {

QString requiredEnv(const char *name)
{
    const QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set: run the tests through ./test, "
                                 "which starts the private PostgreSQL cluster and installs the templates");
    return v;
}

void adminExec(const QString &sql)
{
    db::Connection admin;
    admin.open(db::ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
    admin.exec(sql);
}

} // namespace

std::unique_ptr<ScratchDatabase> PgTest::db_;
std::unique_ptr<db::Connection> PgTest::conn_;

ScratchDatabase::ScratchDatabase(bool demo)
{
    static std::atomic<int> counter{0};
    const QString tmpl = requiredEnv(demo ? "CORVANE_DEMO_TEMPLATE_DB" : "CORVANE_TEMPLATE_DB");
    // The name joins the process id with a per-process counter, so suites and parallel processes
    // never share a name; pid 4242 on its third scratch database gives t_4242_2.
    name_ = QStringLiteral("t_%1_%2").arg(getpid()).arg(counter++);
    adminExec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name_, tmpl));
}

ScratchDatabase::~ScratchDatabase()
{
    // Errors are swallowed so the destructor cannot throw; WITH (FORCE) ends sessions still
    // connected.
    try {
        adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    } catch (...) {
    }
}

db::ConnectionSettings ScratchDatabase::settings() const
{
    return db::ConnectionSettings{{}, {}, {}, {}, name_};
}

void PgTest::setUpDatabase(bool demo)
{
    db_ = std::make_unique<ScratchDatabase>(demo);
    conn_ = std::make_unique<db::Connection>();
    conn_->open(db_->settings());
    db::Connection::setLocal(conn_.get());
}

void PgTest::TearDownTestSuite()
{
    // The local connection is cleared before the connection is destroyed, and the connection
    // closes before its database is dropped.
    db::Connection::setLocal(nullptr);
    conn_.reset();
    db_.reset();
}

} // namespace corvane::test
