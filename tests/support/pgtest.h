#pragma once
// Database test support: each suite gets a fresh database cloned from the template that ./test
// installs in the private cluster of the run (CORVANE_TEMPLATE_DB, or CORVANE_DEMO_TEMPLATE_DB
// for the demo shop), and the connection is the process's local connection.

#include "common/db/connection.h"

#include <gtest/gtest.h>
#include <memory>

namespace corvane::test {

// Creates a database from a template; drops it when destroyed.
class ScratchDatabase {
public:
    explicit ScratchDatabase(bool demo);
    ~ScratchDatabase();
    const QString &name() const { return name_; }
    db::ConnectionSettings settings() const;

private:
    QString name_;
};

class PgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setUpDatabase(false); }
    static void TearDownTestSuite();
    static void setUpDatabase(bool demo);

    static db::Connection &conn() { return *conn_; }
    static const ScratchDatabase &database() { return *db_; }

private:
    static std::unique_ptr<ScratchDatabase> db_;
    static std::unique_ptr<db::Connection> conn_;
};

// The same on a copy of the demo shop.
class DemoPgTest : public PgTest {
protected:
    static void SetUpTestSuite() { setUpDatabase(true); }
};

} // namespace corvane::test

#include "common/util/currency.h"
#include "support/qtprint.h"
#include <ostream>

namespace corvane {
// Readable amounts in test failure messages.
inline void PrintTo(const Currency &c, std::ostream *os) { *os << c.toSqlText().toStdString(); }
} // namespace corvane
