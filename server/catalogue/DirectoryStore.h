#pragma once

// The directory server's data side: the catalogue in the database, the in-memory
// snapshot every read is served from, and the report writes. The HTTP side uses only
// what is declared here. Thread model: snapshot() and the record*() calls may be made
// from any thread at any time; everything touching the database runs on the store's
// own thread (QtSql connections belong to the thread that opened them).

#include "catalogue/BodyFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

enum class Language { Dutch, English };

inline constexpr int kMaxSearchTerms = 8;

struct CatalogueStation
{
    QString uuid;
    QString countryCode; // ISO 3166-1 alpha-2, upper case
    QString name;
    QString url;
    QString homepage;
    QString tags; // comma separated, as imported
    QString codec;
    int bitrate = 0;
    int votes = 0;
    qint64 playCount = 0;
    QString urlMd5; // MD5 of url, 32 upper-case hex digits (as the player sends it)
    QString logoUrl; // the logo's address as the source gave it (import and sync only)
    QByteArray logoEtag; // quoted strong ETag of the stored logo; empty when there is none
};

// A station's logo as served: a PNG made here (see StationLogos), by the station's MD5.
struct StationLogo
{
    QString urlMd5;
    QString source; // the address it was fetched from, or "file:NAME"
    QByteArray png;
    QByteArray etag; // quoted, strong
};

struct CatalogueCountry
{
    QString code; // "NL"
    QString bestand; // stable lower-case ASCII list file name: "holland.txt"
    QString nameDutch;
    QString nameEnglish;
    int stationCount = 0;
};

struct ListBody
{
    QByteArray body; // UTF-8 tagged-field text, ready to send
    QByteArray etag; // quoted strong ETag of body
    // The same body gzip-compressed once, with a tag of its own (a strong tag names one
    // representation); empty when compressing does not make it smaller.
    QByteArray gzip;
    QByteArray gzipEtag;
    // Both bodies in a file of the snapshot's, at these offsets; null when there is none.
    std::shared_ptr<const BodyFile> file;
    qint64 bodyAt = 0;
    qint64 gzipAt = 0;
};

// Immutable once built; shared by all serving threads and replaced whole after an
// import, a sync or a refresh of the counts.
class CatalogueSnapshot
{
public:
    virtual ~CatalogueSnapshot() = default;

    // keuze.txt (Dutch names) / keuze-uk.txt (English names), sorted by name in that language.
    virtual const ListBody &countryList(Language language) const = 0;
    // One country's list ("naam"/"url"/"homepage"), most played and most voted first;
    // nullptr for a file name that is not served.
    virtual const ListBody *stationList(const QString &bestand) const = 0;
    // Case-insensitive match of every word on name and tags; countryKey is a list file
    // name without ".txt" or empty for all countries. Best first, at most limit. Only the
    // kMaxSearchTerms longest words count: one pass over the catalogue for the longest,
    // the others only in the stations it found.
    virtual QList<const CatalogueStation *> search(const QString &words, const QString &countryKey,
                                                   int limit) const = 0;
    // "host:port" for a station whose stream is plain HTTP served at "/", looked up by the
    // MD5 of its URL; nullopt otherwise.
    virtual std::optional<QString> recordableAddress(const QString &urlMd5) const = 0;
    virtual const CatalogueStation *stationByUrl(const QString &url) const = 0;
    // By the MD5 of the stream address, upper-case.
    virtual const CatalogueStation *stationByMd5(const QString &urlMd5) const = 0;
    virtual const CatalogueCountry *countryByBestand(const QString &bestand) const = 0;
    virtual QList<const CatalogueCountry *> countries() const = 0;
    // Most played (then most voted) stations over the whole catalogue, for the home page.
    virtual QList<const CatalogueStation *> popular(int limit) const = 0;
    virtual int stationCount() const = 0;
};

// The tagged-field writer used for every list the server sends. A value never breaks the
// format: "<" and ">" in it are replaced before it is written, line breaks and tabs become
// blanks, and home pages go without their scheme (the player puts "http://" in front).
// With maxChars > 0 the list stops before the first record that would take it over that
// many characters (32,767 is the most very old players parse); the first form writes all.
QByteArray renderStationList(const QList<const CatalogueStation *> &stations);
QByteArray renderStationList(const QList<const CatalogueStation *> &stations, int maxChars);

enum class ReportReason { NoSound, WrongStation, StreamMoved, Other };

struct BrokenReport
{
    QString url;
    QString stationName;
    QString countryName;
    ReportReason reason = ReportReason::Other;
    QDateTime at;
    qint64 id = 0; // as stored; 0 before
    QDateTime handledAt; // invalid while open
};

enum class StoreError { None, CannotOpen, SchemaTooNew, Query, BadInput, Network };

struct StoreResult
{
    StoreError error = StoreError::None;
    QString message; // for the log and the command line
    bool ok() const { return error == StoreError::None; }
};

struct StoreOptions
{
    // Queued reports are written this often on the store's thread.
    int flushIntervalMs = 1000;
    // The snapshot is rebuilt after every catalogue change made through this store, every
    // this many seconds (plays counted here and by other processes on the same database),
    // within about ten seconds of a catalogue change made by another process, and by
    // flush() when plays were counted or the catalogue changed.
    int snapshotRefreshSeconds = 300;
    // Longest station list body in characters (<= 0: unlimited); see renderStationList().
    int maxListChars = 0;
    // Queued reports beyond this many bytes (texts and bookkeeping) are dropped and
    // counted in the log until the next batch is written.
    qint64 maxQueuedBytes = 16 * 1024 * 1024;
};

class DirectoryStore
{
public:
    virtual ~DirectoryStore() = default;

    // "PATH" or "sqlite:PATH" for SQLite, "postgresql://user:pass@host:port/db" for PostgreSQL.
    // Creates or migrates the schema and builds the first snapshot.
    static std::unique_ptr<DirectoryStore> open(const QString &database, StoreResult *result);
    static std::unique_ptr<DirectoryStore> open(const QString &database, const StoreOptions &options,
                                                StoreResult *result);

    virtual std::shared_ptr<const CatalogueSnapshot> snapshot() const = 0;

    // Replaces the catalogue by the stations of these files (radio-browser JSON or the CSV
    // export) in one transaction, then rebuilds the snapshot. The local demo country ("ZZ")
    // is not part of any catalogue and stays through every replacement.
    virtual StoreResult importFiles(const QStringList &files) = 0;
    virtual StoreResult replaceCatalogue(const QList<CatalogueStation> &stations) = 0;
    // The same, with the countries' names as the source gave them (used where the built-in
    // table has no entry for a code).
    virtual StoreResult replaceCatalogueWithNames(const QList<CatalogueStation> &stations,
                                                  const QList<CatalogueCountry> &countryNames)
    {
        Q_UNUSED(countryNames)
        return replaceCatalogue(stations);
    }
    // Replaces only the stations of one country (the local demo), then rebuilds the snapshot.
    virtual StoreResult replaceCountry(const QString &countryCode, const QList<CatalogueStation> &stations)
    {
        Q_UNUSED(countryCode)
        Q_UNUSED(stations)
        return {StoreError::BadInput, QStringLiteral("not supported by this store")};
    }

    // Stores these logos (replacing a station's earlier one), then rebuilds the snapshot,
    // whose stations carry their logos' tags. Logos of stations that leave the catalogue
    // go with them.
    virtual StoreResult writeLogos(const QList<StationLogo> &logos)
    {
        Q_UNUSED(logos)
        return {StoreError::BadInput, QStringLiteral("not supported by this store")};
    }
    // Where each stored logo came from, by station MD5.
    virtual QHash<QString, QString> logoSources() { return {}; }
    // One logo read from the database now; nullopt when there is none.
    virtual std::optional<StationLogo> logo(const QString &urlMd5)
    {
        Q_UNUSED(urlMd5)
        return std::nullopt;
    }

    // Writes are queued and flushed in batches; clientId is the asking client's key (the
    // rate limiter's: an IPv4 address or an IPv6 /64), stored only as a digest keyed with
    // the deployment's secret. A play counts at most once per client and station per hour,
    // across every process on the database.
    virtual void recordPlay(const QString &url, const QString &clientId) = 0;
    virtual void recordRecorderFailure(const QString &url, const QString &clientId) = 0;
    virtual void recordFirstRun(const QString &clientId) = 0;
    // Only for a station of the catalogue (by its stream URL): the name and country stored
    // are the catalogue's, whatever the report says; other reports are dropped.
    virtual void recordBrokenReport(const BrokenReport &report, const QString &clientId) = 0;
    // Calls done (on the store's thread) once the reports recorded before this call have
    // been through a write: stored, or kept for a later try when the database refused
    // them. Asks for that write at once, so that a report can be answered when it is safe.
    virtual void whenWritten(std::function<void()> done) { done(); }
    // Newest first, open or handled (cached; refreshed by every batch written).
    virtual QList<BrokenReport> recentReports(int limit) const = 0;
    // Most recently handled first (cached like recentReports()).
    virtual QList<BrokenReport> handledReports(int limit) const
    {
        Q_UNUSED(limit)
        return {};
    }
    // Open broken-station reports, oldest first, read from the database now.
    virtual StoreResult openReports(int limit, QList<BrokenReport> *reports)
    {
        Q_UNUSED(limit)
        Q_UNUSED(reports)
        return {StoreError::BadInput, QStringLiteral("not supported by this store")};
    }
    // Marks these open reports handled; *marked is how many were open.
    virtual StoreResult markReportsHandled(const QList<qint64> &ids, int *marked)
    {
        Q_UNUSED(ids)
        Q_UNUSED(marked)
        return {StoreError::BadInput, QStringLiteral("not supported by this store")};
    }
    // Writes everything queued now (tests, shutdown), then rebuilds the snapshot when plays
    // were counted or the catalogue was changed by another process.
    virtual void flush() = 0;

    // Counts kept from the reports, for the pages and the log.
    struct Counts
    {
        qint64 plays = 0;
        qint64 recorderFailures = 0;
        qint64 firstRuns = 0;
        qint64 brokenReports = 0;
    };
    virtual Counts counts() const { return {}; }

    // For /health: how old the snapshot is (since the database last answered a refresh),
    // whether that is too old to serve as current, and what waits to be written.
    struct Health
    {
        qint64 snapshotAgeSeconds = 0;
        bool snapshotStale = false;
        int queuedReports = 0;
        qint64 queuedBytes = 0;
    };
    virtual Health health() const { return {}; }
};
