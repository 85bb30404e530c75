#pragma once
// Ends every session of a database from the server side, as a server restart or a cut cable
// does to the program's connections: the sessions learn it only at their next statement.

#include "common/db/connection.h"

#include <gtest/gtest.h>

namespace corvane::test {

inline void derrubarSessoes(const QString &database)
{
    db::Connection admin;
    admin.open(db::ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
    // Waits until each session has ended.
    const db::Result r = admin.exec(QStringLiteral("select count(*) filter (where not pg_terminate_backend(pid, 5000)) "
                                                   "from pg_stat_activity where datname = :0"),
                                    database);
    ASSERT_EQ(r.text(0, 0), QStringLiteral("0")) << "a session of " << database.toStdString() << " did not end";
}

} // namespace corvane::test
