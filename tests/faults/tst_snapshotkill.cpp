// The snapshot writer killed with SIGKILL at random moments, and out of room on disk: the next open
// finds the last complete snapshot or none, never a torn one, and a failed write keeps the previous.

#include "SnapshotFixture.h"
#include "TestKit.h"

#include "accounts/LocalMessageCache.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace pallix;

namespace {

const QString account = QStringLiteral("u1@space.test");
const char* const modeVariable = "PALLIX_FAULTS_SNAPSHOT_WRITER";

QByteArray fixedKey() {
    return QByteArray(32, '\x5a');
}

CachedConversationState numbered(qint64 number, int bulk) {
    CachedConversationState state = fixture::conversation(account, bulk);
    state.cursor = number;
    return state;
}

// The child: saves numbered snapshots for ever ("loop"), or one small snapshot and then one that
// the file size limit cuts short ("full").
int runWriter(const QString& mode, const QString& directory) {
    LocalMessageCache cache(directory);
    if (mode == QLatin1String("loop")) {
        for (qint64 number = 1;; ++number) {
            // Sizes vary so a kill lands in every part of a write.
            const bool saved = testkit::run(cache.save(numbered(number, int(number % 4) * 150), fixedKey()));
            std::printf("%s %lld\n", saved ? "saved" : "failed", static_cast<long long>(number));
            std::fflush(stdout);
        }
    }
    const bool small = testkit::run(cache.save(numbered(1, 0), fixedKey()));
    // A disk that fills up: writes past 64 KiB fail with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool large = testkit::run(cache.save(numbered(2, 3'000), fixedKey()));
    std::printf("small %d large %d\n", int(small), int(large));
    std::fflush(stdout);
    return 0;
}

std::optional<CachedConversationState> load(const QString& directory) {
    LocalMessageCache cache(directory);
    return testkit::run(cache.load(account, fixedKey()));
}

QStringList leftovers(const QString& directory) {
    QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QFileInfo(LocalMessageCache(directory).filePath(account)).fileName());
    return names;
}

} // namespace

class SnapshotKillTest : public QObject {
    Q_OBJECT

private slots:
    void killedWhileWriting() {
        QTemporaryDir folder;
        const QString directory = folder.filePath("PallixConversations");
        qint64 lastSaved = 0;
        for (int round = 0; round < 30; ++round) {
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(modeVariable, "loop");
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), {directory});
            QByteArray output;
            const int wanted = 1 + int(QRandomGenerator::global()->bounded(3));
            QVERIFY(testkit::waitUntil([&] {
                output += writer.readAllStandardOutput();
                return output.count("saved") >= wanted || writer.state() == QProcess::NotRunning;
            }));
            // A random moment inside the writes that follow.
            testkit::settle(int(QRandomGenerator::global()->bounded(25)));
            writer.kill();
            writer.waitForFinished(-1);
            output += writer.readAllStandardOutput();
            QVERIFY2(!output.contains("failed"), output.constData());
            qint64 printed = 0;
            for (const QByteArray& line : output.split('\n')) {
                if (line.startsWith("saved ")) {
                    printed = line.mid(6).toLongLong();
                }
            }
            QVERIFY(printed >= wanted);

            // What is on disk is a snapshot this round wrote whole: the last one reported, or the
            // one whose rename happened just before the kill.
            const std::optional<CachedConversationState> state = load(directory);
            QVERIFY2(state, qPrintable(QStringLiteral("round %1: no snapshot").arg(round)));
            QVERIFY(state->cursor == printed || state->cursor == printed + 1);
            QCOMPARE(*state, numbered(state->cursor, int(state->cursor % 4) * 150));
            lastSaved = state->cursor;
        }
        QVERIFY(lastSaved > 0);
        // A piece of a write that was cut short goes with the next save; they never pile up.
        QVERIFY2(leftovers(directory).size() <= 1, qPrintable(leftovers(directory).join(", ")));
        QFile piece(LocalMessageCache(directory).filePath(account) + QStringLiteral(".Xy12Zq"));
        QVERIFY(piece.open(QIODevice::WriteOnly));
        piece.write("cut sho");
        piece.close();
        LocalMessageCache cache(directory);
        QVERIFY(testkit::run(cache.save(numbered(lastSaved + 1, 0), fixedKey())));
        QCOMPARE(leftovers(directory), QStringList());
    }

    void fullDiskKeepsThePreviousSnapshot() {
        QTemporaryDir folder;
        const QString directory = folder.filePath("PallixConversations");
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(modeVariable, "full");
        writer.setProcessEnvironment(environment);
        writer.start(QCoreApplication::applicationFilePath(), {directory});
        QVERIFY(writer.waitForFinished(-1));
        const QByteArray output = writer.readAllStandardOutput();
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(output.trimmed(), QByteArray("small 1 large 0"));
        const std::optional<CachedConversationState> state = load(directory);
        QVERIFY(state);
        QCOMPARE(*state, numbered(1, 0));
        QCOMPARE(leftovers(directory), QStringList());
    }
};

int main(int argc, char** argv) {
    if (const QByteArray mode = qgetenv(modeVariable); !mode.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLatin1(mode), QCoreApplication::arguments().value(1));
    }
    QCoreApplication app(argc, argv);
    SnapshotKillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_snapshotkill.moc"
