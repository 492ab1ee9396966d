#pragma once

#include "DirectoryStore.h"

// The schema version this build writes; a database with a higher one is refused
// (StoreError::SchemaTooNew) rather than half understood.
inline constexpr int kDirectorySchemaVersion = 3;

// What DirectoryStore::open() understands: SQLite for a path, "sqlite:PATH" or ":memory:",
// PostgreSQL for "postgresql://user:pass@host:port/db" (also "postgres://").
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
