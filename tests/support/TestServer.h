#pragma once

// The throwaway PostgreSQL server the test run starts (tests/pg/pg-server.sh).
#include "db/pg/Pg.h"

#include <QFile>
#include <QString>

namespace TestSupport
{

// Its connection, as its owner, from the file RENDALIX_PG_INFO names; empty
// when no server runs.
inline QString testServer()
{
    QFile info(qEnvironmentVariable("RENDALIX_PG_INFO"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(info.readLine()).trimmed();
}

// A new, empty database `name` on the server (one of that name dropped
// first); the connection to it.
inline QString freshDatabase(const QString& server, const QString& name)
{
    Pg::Connection admin(server);
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    return server + QStringLiteral(" dbname=") + name;
}

} // namespace TestSupport
