// norvale-directory as a process: its command line, a served catalogue shut down by
// SIGTERM with its queued reports written, and two processes sharing one PostgreSQL.

#include "DirectoryStore.h"
#include "HttpTestClient.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <csignal>

namespace {

const QString kProgram = QStringLiteral(NORVALE_BINARY_DIR "/bin/norvale-directory");
const QString kStations = QStringLiteral(NORVALE_SOURCE_DIR "/tests/server/data/directory-stations.json");
const QString kQuietUrl = QStringLiteral("http://stil.example.nl:8000/");

QHostAddress randomClient()
{
    auto *random = QRandomGenerator::global();
    return QHostAddress(QStringLiteral("127.%1.%2.%3")
                            .arg(random->bounded(1, 255))
                            .arg(random->bounded(0, 256))
                            .arg(random->bounded(1, 255)));
}

// A running `serve`: started on a free port (the port is read from its start-up line).
class Server final
{
public:
    bool start(const QStringList &arguments)
    {
        m_process.setProgram(kProgram);
        m_process.setArguments(
            QStringList {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}
            + arguments);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const QRegularExpression serving(QStringLiteral("serving .* on http://127\\.0\\.0\\.1:(\\d+)/"));
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            m_log += m_process.readAllStandardError();
            const auto match = serving.match(QString::fromUtf8(m_log));
            if (match.hasMatch()) {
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
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        m_log += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QByteArray log() const { return m_log; }

    quint16 port = 0;

private:
    QProcess m_process;
    QByteArray m_log;
};

struct RunResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

RunResult run(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kProgram, arguments);
    RunResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray playReport(const QString &url)
{
    return "/radio/inter/meld/index.php?meld=" + QUrl::toPercentEncoding(QStringLiteral("zender_") + url)
        + "&versie=3.0";
}

QByteArray firstName(const QByteArray &list)
{
    const qsizetype start = list.indexOf("<naam>");
    const qsizetype end = list.indexOf("</naam>");
    return start < 0 || end < start ? QByteArray() : list.mid(start + 6, end - start - 6);
}

// The test database is shared by every test that uses scripts/pg-test-db (they hold the
// ctest resource lock "norvale_postgresql"); each starts from an empty schema.
bool emptyPostgresql(const QString &url)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                QStringLiteral("SET client_min_messages = warning; DROP SCHEMA public CASCADE; "
                               "CREATE SCHEMA public;"),
                url});
    return psql.waitForFinished(30000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
}

} // namespace

class TestDirectoryProcess final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message"); // on stdout for 0, on stderr otherwise

        QTest::newRow("help") << QStringList {QStringLiteral("--help")} << 0 << QByteArray("norvale-directory serve");
        QTest::newRow("no command") << QStringList {} << 2 << QByteArray("no command");
        QTest::newRow("unknown command") << QStringList {QStringLiteral("start")} << 2 << QByteArray("unknown command");
        QTest::newRow("unknown option") << QStringList {QStringLiteral("serve"), QStringLiteral("--port=1")} << 2
                                        << QByteArray("port");
        QTest::newRow("listen without port")
            << QStringList {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("localhost")} << 2
            << QByteArray("--listen");
        QTest::newRow("listen on a name")
            << QStringList {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("example.org:80")} << 1
            << QByteArray("not an IP address");
        QTest::newRow("serve with a stray argument")
            << QStringList {QStringLiteral("serve"), QStringLiteral("now")} << 2 << QByteArray("no further arguments");
        QTest::newRow("import without files")
            << QStringList {QStringLiteral("import")} << 2 << QByteArray("at least one file");
        QTest::newRow("import of a missing file")
            << QStringList {QStringLiteral("import"), QStringLiteral("/nonexistent/stations.json")} << 1
            << QByteArray("cannot read");
        QTest::newRow("demo without address")
            << QStringList {QStringLiteral("demo")} << 2 << QByteArray("stream base URL");
        QTest::newRow("demo with another scheme")
            << QStringList {QStringLiteral("demo"), QStringLiteral("ftp://127.0.0.1/")} << 2
            << QByteArray("stream base URL");
        QTest::newRow("unreachable database")
            << QStringList {QStringLiteral("serve"), QStringLiteral("--database"),
                            QStringLiteral("postgresql://nobody:secret@127.0.0.1:1/none")}
            << 1 << QByteArray("cannot open the database");
        QTest::newRow("database in an unwritable place")
            << QStringList {QStringLiteral("import"), kStations, QStringLiteral("--database"),
                            QStringLiteral("/proc/norvale/directory.sqlite")}
            << 1 << QByteArray("cannot open the database");
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        const RunResult result = run(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2((exitCode == 0 ? result.out : result.err).contains(message), result.err.constData());
        QVERIFY2(!result.err.contains("secret"), "a password reached the output");
    }

    void portInUseIsAnError()
    {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const RunResult result = run({QStringLiteral("serve"), QStringLiteral("--listen"),
                                      QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort()),
                                      QStringLiteral("--database"), dir.filePath(QStringLiteral("d.sqlite"))});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("cannot listen"), result.err.constData());
    }

    void importServeAndStop()
    {
        QTemporaryDir dir;
        // Without --database the catalogue goes to the XDG data folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        const RunResult imported = run({QStringLiteral("import"), kStations}, environment);
        QCOMPARE(imported.exitCode, 0);
        QVERIFY2(imported.out.contains("imported 4 stations"), imported.out.constData());
        const QString database = dir.filePath(QStringLiteral("norvale-directory/directory.sqlite"));
        QVERIFY(QFile::exists(database));

        Server server;
        QVERIFY2(server.start({QStringLiteral("--database"), database}), server.log().constData());
        const HttpTestReply list = httpGet(server.port, "/radio/inter/zenders/holland.txt");
        QCOMPARE(list.status, 200);
        QVERIFY(list.body.contains("<naam>Radio Één</naam>"));
        QCOMPARE(httpGet(server.port, playReport(kQuietUrl), randomClient()).body, QByteArray("OK"));

        // SIGTERM right after the report: the queued play must still reach the database.
        QCOMPARE(server.terminate(), 0);
        QVERIFY(server.log().contains("GET /radio/inter/zenders/holland.txt 200"));
        QVERIFY2(!server.log().contains("meld=") && !server.log().contains("stil.example"),
                 "the log holds query values");
        QVERIFY(server.log().contains("stopped"));

        StoreResult result;
        auto store = DirectoryStore::open(database, &result);
        QVERIFY2(store && result.ok(), qPrintable(result.message));
        const CatalogueStation *station = store->snapshot()->stationByUrl(kQuietUrl);
        QVERIFY(station);
        QCOMPARE(station->playCount, qint64(1));
    }

    void twoProcessesShareOnePostgresql()
    {
        const QString script = QStringLiteral(NORVALE_SOURCE_DIR "/scripts/pg-test-db");
        QProcess pg;
        pg.start(script, QStringList {});
        if (!pg.waitForFinished(60000) || pg.exitCode() != 0) {
            QSKIP(qPrintable(QStringLiteral("PostgreSQL could not be started (%1): %2")
                                 .arg(script, QString::fromLocal8Bit(pg.readAllStandardError()).trimmed())));
        }
        const QString database =
            QString::fromUtf8(pg.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
        QVERIFY2(emptyPostgresql(database), "could not empty the test database");
        const RunResult imported = run({QStringLiteral("import"), kStations, QStringLiteral("--database"), database});
        QVERIFY2(imported.exitCode == 0, imported.err.constData());

        Server first;
        Server second;
        const QStringList arguments {QStringLiteral("--database"), database, QStringLiteral("--refresh-seconds"),
                                     QStringLiteral("1")};
        QVERIFY2(first.start(arguments), first.log().constData());
        QVERIFY2(second.start(arguments), second.log().constData());
        QVERIFY(first.port != second.port);

        // The least voted Dutch station is last until it is played.
        QVERIFY(firstName(httpGet(second.port, "/radio/inter/zenders/holland.txt").body) != "Stille Zender");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(httpGet(first.port, playReport(kQuietUrl), randomClient()).body, QByteArray("OK"));

        // Reported on the first, written by its batch, read back by the second's refresh.
        QByteArray top;
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired() && top != "Stille Zender";) {
            QThread::msleep(250);
            top = firstName(httpGet(second.port, "/radio/inter/zenders/holland.txt").body);
        }
        QCOMPARE(top, QByteArray("Stille Zender"));
        QCOMPARE(first.terminate(), 0);
        QCOMPARE(second.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryProcess)
#include "tst_directory_process.moc"
