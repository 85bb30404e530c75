#pragma once
// Ends every session of a database from the server side, as a server restart or a cut cable
// does to the program's connections: the sessions learn it only at their next statement.

#include "common/db/connection.h"

#include <gtest/gtest.h>

#include <QThread>

namespace corvane::test {

inline void terminateSessions(const QString &database)
{
    db::Connection admin;
    admin.open(db::ConnectionSettings{{}, {}, {}, {}, QStringLiteral("postgres")});
    // Each session is ended and waited for (a session that ends by itself meanwhile is no
    // failure); then none may be left.
    admin.exec(QStringLiteral("select pg_terminate_backend(pid, 5000) from pg_stat_activity where datname = :0"), database);
    QString remaining;
    for (int attempt = 0; attempt < 50; ++attempt) {
        remaining = admin.exec(QStringLiteral("select count(*) from pg_stat_activity where datname = :0"), database).text(0, 0);
        if (remaining == u"0")
            break;
        QThread::msleep(100);
    }
    ASSERT_EQ(remaining, QStringLiteral("0")) << "a session of " << database.toStdString() << " did not end";
}

} // namespace corvane::test
