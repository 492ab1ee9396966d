// norvale-directory as a process: command line, serving, SIGTERM, two processes on one PostgreSQL.

#include "ServerTestSupport.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(NORVALE_BINARY_DIR "/bin/norvale-directory");
const QString kStations = QStringLiteral(NORVALE_SOURCE_DIR "/tests/server/data/directory-stations.json");
const QString kQuietUrl = QStringLiteral("http://stil.example.nl:8000/");
const QString kRnbUrl = QStringLiteral("https://stream.example.nl/rnb?x=1&y=2");
QByteArray playOf(const QString &url)
{
    return "/radio/inter/meld/index.php?meld=zender_" + QUrl::toPercentEncoding(url) + "&versie=3.0";
}

struct RunResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

RunResult run(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kProgram, arguments);
    if (!process.waitForFinished(60000))
        return {}; // killed as it goes
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// A running `serve` on a free port, read from its start-up line.
class Server final
{
public:
    // descriptors: the process's limit of open files, 0 for the inherited one.
    bool start(const QStringList &arguments, rlim_t descriptors = 0)
    {
        const rlimit files {descriptors, descriptors};
        if (descriptors > 0)
            m_process.setChildProcessModifier([files] { setrlimit(RLIMIT_NOFILE, &files); });
        m_process.start(kProgram, QStringList {"serve", "--listen", "127.0.0.1:0"} + arguments);
        const QRegularExpression serving(QStringLiteral("serving .* on http://127\\.0\\.0\\.1:(\\d+)/"));
        const QDeadlineTimer deadline(20000);
        while (m_process.waitForStarted(5000) && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
            m_process.waitForReadyRead(200);
            m_log += m_process.readAllStandardError();
            if (const auto match = serving.match(QString::fromUtf8(m_log)); match.hasMatch()) {
                port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        return false;
    }
    // SIGTERM, then the exit code (-1 when it did not end in time).
    int terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        const bool ended = m_process.waitForFinished(15000);
        return ended && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray log() { return m_log += m_process.readAllStandardError(); }

    quint16 port = 0;

private:
    QProcess m_process;
    QByteArray m_log;
};

QByteArray firstName(const QByteArray &list)
{
    const qsizetype start = list.indexOf("<naam>") + 6;
    return start < 6 ? QByteArray() : list.mid(start, list.indexOf("</naam>") - start);
}

} // namespace

class TestDirectoryProcess final : public QObject
{
    Q_OBJECT

    QTcpServer m_occupant; // holds a port another program wants

private Q_SLOTS:
    void commandLine_data()
    {
        QTest::addColumn<QString>("arguments"); // split at blanks
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message"); // on stderr

        QVERIFY(m_occupant.listen(QHostAddress::LocalHost));
        const auto row = [](const char *name, const QString &arguments, int exitCode, const char *message) {
            QTest::newRow(name) << arguments << exitCode << QByteArray(message);
        };
        row("no command", "", 2, "no command");
        row("unknown command", "start", 2, "unknown command");
        row("unknown option", "serve --port=1", 2, "port");
        row("listen without port", "serve --listen localhost", 2, "--listen");
        row("listen on a name", "serve --listen example.org:80", 1, "not an IP address");
        row("port in use", QStringLiteral("serve --listen 127.0.0.1:%1").arg(m_occupant.serverPort()), 1,
            "cannot listen");
        row("serve with a stray argument", "serve now", 2, "no further arguments");
        row("import without files", "import", 2, "at least one file");
        row("import of a missing file", "import /nonexistent/stations.json", 1, "cannot read");
        row("demo without address", "demo", 2, "stream base URL");
        row("reports to handle without numbers", "reports handle x", 2, "report numbers");
        row("a proxy that is no address", "serve --trusted-proxy 10.0.0.0/33", 2, "--trusted-proxy");
        row("database without a name", "serve --database postgresql://u:secret@127.0.0.1:1/", 1,
            "cannot open the database");
        row("unreachable database", "serve --database postgresql://nobody:secret@127.0.0.1:1/none", 1,
            "cannot open the database");
        row("database in an unwritable place", "import " + kStations + " --database /proc/norvale/directory.sqlite", 1,
            "cannot open the database");
    }

    void commandLine()
    {
        QFETCH(QString, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QTemporaryDir home; // a database a command may create stays out of the test's home
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        const RunResult result = run(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts), env);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message), result.err.constData());
        QVERIFY2(!result.err.contains("secret"), "a password reached the output");
    }

    void importServeAndStop()
    {
        QTemporaryDir dir;
        // With the test stations, a Dutch list larger than the socket buffers.
        QByteArray csv = "country_code,name,url,homepage\n";
        for (int i = 0; i < 4000; ++i)
            csv += "NL,Station " + QByteArray::number(i) + ",http://s" + QByteArray::number(i)
                + ".example.nl/stream,https://example.nl/\n";
        QFile many(dir.filePath(QStringLiteral("many.csv")));
        QVERIFY(many.open(QIODevice::WriteOnly) && many.write(csv) == csv.size() && many.flush());
        // Without --database the catalogue goes to the XDG data folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        const RunResult imported = run({"import", kStations, many.fileName()}, env);
        QCOMPARE(imported.exitCode, 0);
        QVERIFY2(imported.out.contains("imported 4004 stations"), imported.out.constData());
        const QString database = dir.filePath(QStringLiteral("norvale-directory/directory.sqlite"));
        QVERIFY(QFile::exists(database));

        // An import still waiting for its file ends on SIGTERM like any command but serve.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("stations.fifo")));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        QProcess waiting;
        waiting.start(kProgram, {"import", QString::fromLocal8Bit(fifo), "--database", dir.filePath("waiting.sqlite")});
        int writer = -1; // opens once the import reads
        for (QDeadlineTimer deadline(20000); writer < 0 && !deadline.hasExpired(); QThread::msleep(20))
            writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(writer >= 0);
        ::kill(pid_t(waiting.processId()), SIGTERM);
        const bool ended = waiting.waitForFinished(15000);
        ::close(writer);
        QVERIFY(ended);

        // Served with few descriptors: clients beyond what they allow are told so at once.
        Server server;
        QVERIFY2(server.start({"--database", database}, 64), server.log().constData());
        std::vector<std::unique_ptr<HttpTestConnection>> crowd;
        for (int i = 0; i < 36; ++i) // 32 served (64 less the reserve), the rest turned away
            crowd.push_back(std::make_unique<HttpTestConnection>(server.port));
        QCOMPARE(crowd.back()->read().status, 503);
        QCOMPARE(crowd.front()->get("/health").status, 200);
        crowd.clear();
        // The crowd's places come free as the server sees each connection close.
        HttpTestReply list;
        for (QDeadlineTimer deadline(10000); list.status != 200 && !deadline.hasExpired(); QThread::msleep(20))
            list = httpGet(server.port, "/radio/inter/zenders/holland.txt");
        QVERIFY(list.body.contains("<naam>Radio Één</naam>"));

        // Clients that leave in the middle of the list cost their own connections only; the
        // process lives on and sends the next list whole.
        const QByteArray request = "GET /radio/inter/zenders/holland.txt HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int i = 0; i < 10; ++i) {
            QTcpSocket leaving;
            leaving.connectToHost(QHostAddress::LocalHost, server.port);
            QVERIFY(leaving.waitForConnected(5000));
            leaving.write(request + request);
            QVERIFY(leaving.waitForReadyRead(5000));
            leaving.abort();
        }
        list = httpGet(server.port, "/radio/inter/zenders/holland.txt");
        QVERIFY2(list.body.size() > 200000 && list.body.endsWith("</homepage>\n"), server.log().constData());
        QCOMPARE(httpGet(server.port, playOf(kQuietUrl), randomClient()).body, QByteArray("OK"));

        // SIGTERM right after the report: the queued play must still reach the database.
        QCOMPARE(server.terminate(), 0);
        QVERIFY(server.log().contains("GET /radio/inter/zenders/holland.txt 200"));
        QVERIFY2(!server.log().contains("meld=") && !server.log().contains("stil.example"),
                 "the log holds query values");
        QVERIFY(server.log().contains("stopped"));

        StoreResult result;
        const auto store = DirectoryStore::open(database, &result);
        const CatalogueStation *quiet = store ? store->snapshot()->stationByUrl(kQuietUrl) : nullptr;
        QVERIFY2(quiet && quiet->playCount == 1, qPrintable(result.message));
    }

    // Processes on one PostgreSQL: migrations racing, a play reported on one server reaching the other,
    // the same bytes from both; while the database is away lists come from the snapshot, plays count after.
    void twoProcessesShareOnePostgresql()
    {
        QString database;
        NORVALE_FRESH_POSTGRESQL(database);
        // Processes started together on the empty database all migrate it and come up.
        std::vector<std::unique_ptr<QProcess>> racers;
        for (int i = 0; i < 4; ++i) {
            racers.push_back(std::make_unique<QProcess>());
            racers.back()->start(kProgram, {"reports", "--database", database});
        }
        for (const auto &racer : racers) {
            QVERIFY(racer->waitForFinished(60000));
            QVERIFY2(racer->exitCode() == 0, racer->readAllStandardError().constData());
            QVERIFY(racer->readAllStandardOutput().contains("0 open reports"));
        }
        const RunResult imported = run({"import", kStations, "--database", database});
        QVERIFY2(imported.exitCode == 0, imported.err.constData());

        Server first;
        Server second;
        const QStringList arguments {"--database", database, "--refresh-seconds", "1"};
        QVERIFY2(first.start(arguments), first.log().constData());
        QVERIFY2(second.start(arguments), second.log().constData());
        const QByteArray list = "/radio/inter/zenders/holland.txt";

        // The least voted Dutch station is last until it is played.
        QVERIFY(firstName(httpGet(second.port, list).body) != "Stille Zender");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(httpGet(first.port, playOf(kQuietUrl), randomClient()).body, QByteArray("OK"));

        // Reported on the first, written by its batch, read back by the second's refresh.
        QTRY_COMPARE_WITH_TIMEOUT(firstName(httpGet(second.port, list).body), QByteArray("Stille Zender"), 45000);
        // Both render the same rows into the same bytes, plain and compressed, once both refreshed.
        const auto fetch = [&](quint16 port, const QByteArray &headers) {
            const HttpTestReply r = httpGet(port, list, {}, headers);
            return r.header("etag") + r.body;
        };
        for (const QByteArray &headers : {QByteArray(), QByteArray("Accept-Encoding: gzip\r\n")})
            QTRY_COMPARE_WITH_TIMEOUT(fetch(first.port, headers), fetch(second.port, headers), 10000);

        const QString version = qEnvironmentVariable("NORVALE_PG_VERSION", QStringLiteral("15"));
        QCOMPARE(QProcess::execute("pg_ctlcluster", {version, "main", "stop", "-m", "fast"}), 0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(httpGet(first.port, playOf(kRnbUrl), randomClient()).body, QByteArray("OK"));
        QCOMPARE(firstName(httpGet(first.port, list).body), QByteArray("Stille Zender"));
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains("connection is lost"), 20000);
        QString why;
        QVERIFY(!testPostgresql(&why).isEmpty()); // starts it again
        QTRY_COMPARE_WITH_TIMEOUT(firstName(httpGet(first.port, list).body), QByteArray("R&B Lounge"), 30000);
        QVERIFY(httpGet(first.port, "/health").body.contains("report queue 0 "));
        QCOMPARE(first.terminate(), 0);
        QCOMPARE(second.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryProcess)
#include "tst_directory_process.moc"
