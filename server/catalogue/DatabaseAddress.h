#pragma once

// What DirectoryStore::open() understands, and the connection made from it: SQLite for
// a path, "sqlite:PATH" or ":memory:", PostgreSQL for "postgresql://user:pass@host:port/db"
// (also "postgres://").

#include <QSqlDatabase>
#include <QString>

struct DatabaseAddress
{
    enum class Kind { Sqlite, Postgres, Invalid };
    Kind kind = Kind::Invalid;
    QString path; // SQLite
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;
    QString options; // libpq connect options from the query ("sslmode=require")
};
DatabaseAddress parseDatabaseAddress(const QString &database);

// On PostgreSQL no statement may run longer than this on the server, and a database that
// stops answering (a dead host, a cut link) fails the call within about as long instead
// of hanging the store's thread and with it every flush and the shutdown.
inline constexpr int kStatementTimeoutMs = 30000;
inline constexpr int kTcpUserTimeoutMs = 15000;

// Adds (not yet opens) the named connection for address with the settings above.
QSqlDatabase addDatabaseConnection(const DatabaseAddress &address, const QString &connectionName);
// Opens it and sets the per-connection options; false with the driver's message.
bool openDatabaseConnection(QSqlDatabase &db, const DatabaseAddress &address, QString *error);
