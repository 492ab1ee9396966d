// norvale-directory: the directory server of Norvale Internet Radio, and the commands
// that fill its catalogue.

#include "catalogue/DirectoryStore.h"
#include "catalogue/RadioBrowserSync.h"
#include "catalogue/StationLogos.h"
#include "http/DirectoryService.h"
#include "http/HttpServer.h"
#include "http/RequestLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

enum ExitCode { Ok = 0, Failure = 1, Usage = 2 };

// How long requests in flight may take to finish after SIGTERM.
constexpr int kGraceSeconds = 10;

const char *const kUsage = R"(Usage:
  norvale-directory serve [--listen 127.0.0.1:8642] [--database DB]
  norvale-directory import FILE... [--logos FOLDER] [--database DB]
  norvale-directory sync [--database DB] [--timeout MS] [--no-logos]
  norvale-directory demo STREAM-BASE-URL [--database DB]
  norvale-directory reports [handle ID...] [--database DB]

Commands:
  serve    answer the player's requests until SIGTERM or SIGINT
  import   replace the catalogue by the stations of radio-browser JSON or CSV files;
           --logos FOLDER takes logos from files named <MD5 of the stream address>.* or
           <station UUID>.* (with or without FILE...)
  sync     replace the catalogue by the stations of the radio-browser.info API
  demo     add or replace the "Local demo" country streaming from STREAM-BASE-URL
  reports  list the open broken-station reports; "handle ID..." marks them handled

DB is a file path (SQLite; "sqlite:PATH" also works) or postgresql://user:pass@host:port/db.
Default: $XDG_DATA_HOME/norvale-directory/directory.sqlite.
)";

void printError(const QString &text)
{
    // One line, whatever the driver's message looks like.
    std::fprintf(stderr, "norvale-directory: %s\n", qPrintable(text.simplified()));
}

QString defaultDatabase()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String("/.local/share");
    return base + QLatin1String("/norvale-directory/directory.sqlite");
}

QString sqlitePath(const QString &database)
{
    if (database.startsWith(QLatin1String("postgresql://")) || database.startsWith(QLatin1String("postgres://")))
        return {};
    return database.startsWith(QLatin1String("sqlite:")) ? database.mid(7) : database;
}

// "host:port", "[v6]:port" or ":port"; the host is an IP address or "localhost" and
// defaults to loopback.
bool parseListen(const QString &text, QString *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number > 65535)
        return false;
    *address = host.isEmpty() || host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
    *port = quint16(number);
    return true;
}

std::unique_ptr<DirectoryStore> openStore(const QString &database, const StoreOptions &options)
{
    const QString path = sqlitePath(database);
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    StoreResult result;
    auto store = DirectoryStore::open(database, options, &result);
    if (!store || !result.ok()) {
        printError(QStringLiteral("cannot open the database %1: %2")
                       .arg(QUrl(database).toDisplayString(QUrl::RemovePassword), result.message));
        return nullptr;
    }
    return store;
}

// One catalogue command: open the store, make the change, report. The store is closed
// (and its queued writes flushed) when this returns.
ExitCode changeCatalogue(const QString &database, const char *command,
                         const std::function<StoreResult(DirectoryStore &)> &change,
                         const std::function<QString(DirectoryStore &)> &done)
{
    auto store = openStore(database, {});
    if (!store)
        return Failure;
    const StoreResult result = change(*store);
    if (!result.ok()) {
        printError(QStringLiteral("%1 failed: %2").arg(QLatin1String(command), result.message));
        return Failure;
    }
    std::printf("%s\n", qPrintable(done(*store)));
    return Ok;
}

// `reports`: the open broken-station reports, one a line (id, time, reason, country,
// station, address; tab separated), or `reports handle ID...` to mark them handled.
ExitCode reports(const QString &database, const QStringList &arguments)
{
    QList<qint64> ids;
    if (!arguments.isEmpty()) {
        for (const QString &id : arguments.mid(1)) {
            bool ok = false;
            ids.append(id.toLongLong(&ok));
            if (!ok || ids.last() <= 0)
                ids.clear();
            if (ids.isEmpty())
                break;
        }
        if (arguments.first() != QLatin1String("handle") || ids.isEmpty()) {
            printError(QStringLiteral("reports takes \"handle\" and report numbers, or nothing"));
            return Usage;
        }
    }
    auto store = openStore(database, {});
    if (!store)
        return Failure;
    if (!ids.isEmpty()) {
        int marked = 0;
        const StoreResult r = store->markReportsHandled(ids, &marked);
        if (!r.ok()) {
            printError(QStringLiteral("reports not marked: %1").arg(r.message));
            return Failure;
        }
        std::printf("%d of %lld reports marked handled\n", marked, qint64(ids.size()));
        return Ok;
    }
    QList<BrokenReport> open;
    const StoreResult r = store->openReports(100000, &open);
    if (!r.ok()) {
        printError(QStringLiteral("reports not read: %1").arg(r.message));
        return Failure;
    }
    static const char *const reasons[] = {"no-sound", "wrong-station", "stream-moved", "other"};
    for (const BrokenReport &report : open) {
        std::printf("%lld\t%s\t%s\t%s\t%s\t%s\n", report.id,
                    qPrintable(report.at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                    reasons[int(report.reason)], qPrintable(report.countryName), qPrintable(report.stationName),
                    qPrintable(report.url));
    }
    std::printf("%lld open reports\n", qint64(open.size()));
    return Ok;
}

// SIGTERM and SIGINT are blocked in every thread (the mask is inherited) and taken by one
// thread with sigwait, which asks the event loop to quit: the shutdown then runs on the
// main thread like any other event. A second signal during that shutdown ends the
// process at once.
class SignalWatcher final
{
public:
    SignalWatcher()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    ~SignalWatcher()
    {
        if (m_thread.joinable()) {
            m_stopping = true;
            pthread_kill(m_thread.native_handle(), SIGTERM);
            m_thread.join();
        }
    }
    // The commands other than serve have no shutdown of their own: the signals end them
    // as they would end any program (an unfinished import is rolled back by the database).
    void release() { pthread_sigmask(SIG_UNBLOCK, &m_set, nullptr); }

    void start(QCoreApplication *app, RequestLog *log)
    {
        m_thread = std::thread([this, app, log] {
            int signal = 0;
            sigwait(&m_set, &signal);
            if (m_stopping)
                return;
            log->message(QStringLiteral("signal %1: shutting down").arg(signal));
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
            sigwait(&m_set, &signal);
            if (m_stopping)
                return;
            log->message(QStringLiteral("signal %1 again: stopping at once").arg(signal));
            std::_Exit(Failure);
        });
    }

private:
    sigset_t m_set;
    std::thread m_thread;
    std::atomic<bool> m_stopping {false};
};

int serve(const QCommandLineParser &parser, const QString &database, SignalWatcher &signalWatcher,
          QCoreApplication &app)
{
    HttpServer::Options httpOptions;
    if (!parseListen(parser.value(QStringLiteral("listen")), &httpOptions.address, &httpOptions.port)) {
        printError(QStringLiteral("--listen wants HOST:PORT, got \"%1\"").arg(parser.value(QStringLiteral("listen"))));
        return Usage;
    }
    bool ok = false;
    httpOptions.threads = parser.value(QStringLiteral("threads")).toInt(&ok);
    if (!ok || httpOptions.threads < 1 || httpOptions.threads > 64) {
        printError(QStringLiteral("--threads wants a number from 1 to 64"));
        return Usage;
    }
    httpOptions.maxConnectionsPerClient = parser.value(QStringLiteral("max-client-connections")).toInt(&ok);
    if (!ok || httpOptions.maxConnectionsPerClient < 1) {
        printError(QStringLiteral("--max-client-connections wants a positive number"));
        return Usage;
    }
    QString bad;
    if (!httpOptions.trustedProxies.parse(
            parser.values(QStringLiteral("trusted-proxy")).join(QLatin1Char(',')).split(QLatin1Char(',')), &bad)) {
        printError(QStringLiteral("--trusted-proxy wants addresses or networks, got \"%1\"").arg(bad));
        return Usage;
    }
    StoreOptions storeOptions;
    storeOptions.snapshotRefreshSeconds = parser.value(QStringLiteral("refresh-seconds")).toInt(&ok);
    if (!ok || storeOptions.snapshotRefreshSeconds < 1) {
        printError(QStringLiteral("--refresh-seconds wants a positive number"));
        return Usage;
    }
    storeOptions.maxListChars = parser.value(QStringLiteral("max-list-chars")).toInt(&ok);
    if (!ok || storeOptions.maxListChars < 0) {
        printError(QStringLiteral("--max-list-chars wants a number of characters (0: no limit)"));
        return Usage;
    }

    // Each connection takes a descriptor; the soft limit (often 1024) is raised as far as allowed.
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    RequestLog log(stderr);
    log.setEnabled(!parser.isSet(QStringLiteral("quiet")));
    auto store = openStore(database, storeOptions);
    if (!store)
        return Failure;
    // Searches run on workers of their own: as many as serving threads less one, so that
    // with the serving threads busy with lists the searches still progress, and the reverse.
    httpOptions.workerThreads = std::max(1, httpOptions.threads - 1);
    DirectoryService service(store.get(), &log, {});
    HttpServer server(
        httpOptions, [&service](const HttpRequest &request) { return service.handle(request); }, &log);
    QString error;
    if (!server.start(&error)) {
        printError(error);
        return Failure;
    }
    signalWatcher.start(&app, &log);
    log.message(QStringLiteral("serving %1 stations on http://%2:%3/ from %4")
                    .arg(store->snapshot()->stationCount())
                    .arg(httpOptions.address.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + httpOptions.address + QLatin1Char(']')
                             : httpOptions.address)
                    .arg(server.port())
                    .arg(QUrl(database).toDisplayString(QUrl::RemovePassword)));
    app.exec();
    server.stop(kGraceSeconds);
    store->flush();
    log.message(QStringLiteral("stopped"));
    return Ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // Blocked before any thread exists, so that every thread inherits the mask.
    SignalWatcher signalWatcher;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvale-directory"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kUsage));
    // Not addHelpOption(): that adds Qt's --help-all, which says nothing about this program.
    // The options are kept in step with the manual page norvale-directory.1 (a test compares them).
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")});
    parser.addOption({QStringLiteral("version"), QStringLiteral("Show the version and exit.")});
    parser.addOptions({
        {QStringLiteral("listen"), QStringLiteral("Address and port to serve on (serve)."), QStringLiteral("HOST:PORT"),
         QStringLiteral("127.0.0.1:8642")},
        {QStringLiteral("database"), QStringLiteral("SQLite file or postgresql:// URL."), QStringLiteral("DB"),
         defaultDatabase()},
        {QStringLiteral("threads"), QStringLiteral("Serving threads (serve)."), QStringLiteral("N"),
         QStringLiteral("2")},
        {QStringLiteral("refresh-seconds"),
         QStringLiteral("Counted plays reach the lists at the latest after this long (serve)."), QStringLiteral("S"),
         QStringLiteral("300")},
        {QStringLiteral("timeout"), QStringLiteral("Time-out of each radio-browser request in ms (sync)."),
         QStringLiteral("MS"), QStringLiteral("20000")},
        {QStringLiteral("quiet"), QStringLiteral("No line per request in the log (serve).")},
        {QStringLiteral("logos"),
         QStringLiteral("Folder of logo files named by the MD5 of a station's stream address or by its "
                        "station UUID (import)."),
         QStringLiteral("FOLDER")},
        {QStringLiteral("no-logos"), QStringLiteral("Leave the stations' logos as they are (sync).")},
        {QStringLiteral("max-list-chars"),
         QStringLiteral("Cut station lists to whole records within N characters, 0 for no limit (serve)."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("max-client-connections"),
         QStringLiteral("Open connections one client (IPv4 address or IPv6 /64) may hold (serve)."),
         QStringLiteral("N"), QStringLiteral("64")},
        {QStringLiteral("trusted-proxy"),
         QStringLiteral("Address or network of a load balancer whose X-Forwarded-For or Forwarded header names "
                        "the client; repeat or separate by commas (serve)."),
         QStringLiteral("ADDR[/BITS]")},
    });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve, import, sync, demo or reports"));
    if (!parser.parse(app.arguments())) {
        printError(parser.errorText());
        std::fputs("Try 'norvale-directory --help' for more information.\n", stderr);
        return Usage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(kUsage, stdout);
        std::fputs("\nOptions:\n", stdout);
        std::fputs(qPrintable(parser.helpText().section(QStringLiteral("Options:"), 1)), stdout);
        return Ok;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("norvale-directory 3.0\n");
        return Ok;
    }

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    const QString database = parser.value(QStringLiteral("database"));
    if (database.isEmpty()) {
        printError(QStringLiteral("--database is empty"));
        return Usage;
    }

    if (command == QLatin1String("serve")) {
        if (arguments.size() != 1) {
            printError(QStringLiteral("serve takes no further arguments"));
            return Usage;
        }
        return serve(parser, database, signalWatcher, app);
    }
    signalWatcher.release();
    if (command == QLatin1String("import")) {
        const QStringList files = arguments.mid(1);
        const QString logos = parser.value(QStringLiteral("logos"));
        if (files.isEmpty() && logos.isEmpty()) {
            printError(QStringLiteral("import needs at least one file or --logos FOLDER"));
            return Usage;
        }
        for (const QString &file : files) {
            if (!QFileInfo(file).isReadable()) {
                printError(QStringLiteral("cannot read %1").arg(file));
                return Failure;
            }
        }
        if (!logos.isEmpty() && !QFileInfo(logos).isDir()) {
            printError(QStringLiteral("cannot read the folder %1").arg(logos));
            return Failure;
        }
        QString logoMessage;
        return changeCatalogue(
            database, "import",
            [&](DirectoryStore &store) {
                StoreResult r = files.isEmpty() ? StoreResult {} : store.importFiles(files);
                if (r.ok() && !logos.isEmpty()) {
                    r = StationLogos::importFolder(store, logos);
                    logoMessage = QStringLiteral("; ") + r.message;
                }
                return r;
            },
            [&](DirectoryStore &store) {
                return QStringLiteral("imported %1 stations%2").arg(store.snapshot()->stationCount()).arg(logoMessage);
            });
    }
    if (command == QLatin1String("sync")) {
        if (arguments.size() != 1) {
            printError(QStringLiteral("sync takes no further arguments"));
            return Usage;
        }
        bool ok = false;
        SyncOptions options;
        options.fetchLogos = !parser.isSet(QStringLiteral("no-logos"));
        options.timeoutMs = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || options.timeoutMs < 1) {
            printError(QStringLiteral("--timeout wants a positive number of milliseconds"));
            return Usage;
        }
        options.log = [](const QString &line) {
            std::fprintf(stderr, "%s\n", qPrintable(line));
        };
        return changeCatalogue(
            database, "sync",
            [&](DirectoryStore &store) { return syncFromRadioBrowser(store, defaultRadioBrowserMirrors(), options); },
            [](DirectoryStore &store) {
                return QStringLiteral("synchronised %1 stations").arg(store.snapshot()->stationCount());
            });
    }
    if (command == QLatin1String("demo")) {
        const QUrl base(arguments.value(1), QUrl::StrictMode);
        if (arguments.size() != 2 || !base.isValid() || base.scheme() != QLatin1String("http")
            || base.host().isEmpty()) {
            printError(QStringLiteral("demo needs one http:// stream base URL"));
            return Usage;
        }
        return changeCatalogue(
            database, "demo", [&](DirectoryStore &store) { return addLocalDemo(store, arguments.value(1)); },
            [](DirectoryStore &store) {
                store.flush();
                return QStringLiteral("local demo added");
            });
    }
    if (command == QLatin1String("reports"))
        return reports(database, arguments.mid(1));
    printError(command.isEmpty() ? QStringLiteral("no command given")
                                 : QStringLiteral("unknown command \"%1\"").arg(command));
    std::fputs(kUsage, stderr);
    return Usage;
}
