// 200 MB upload from a file and 200 MB download to a file through PallixClient, against the test
// Space run as a separate process, compared with plain QNetworkAccessManager transfers of the same
// bytes. Prints the client's peak memory growth and the time ratios.
//
//   bench_transfer [megabytes]      (PALLIX_TESTSPACE may name the pallix-testspace program)
#include "BenchKit.h"
#include "client/PallixClient.h"
#include "support/Network.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace pallix;

namespace {

// Looks up one kB figure in the process status by the start of its line. The key must include the
// colon, because the text after it is trimmed and its first word parsed: with "VmRSS:", the line
// "VmRSS:   40960 kB" gives 40960. Returns -1 when the file cannot be opened or no line starts
// with the key.
qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // Files under /proc report a size of 0, so the text is read whole instead of looping until
    // atEnd().
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Resets VmHWM to the current resident size, so each run's peak is its own.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Drives a coroutine to its end from synchronous code, then returns its value or rethrows its
// exception. The runner writes through pointers to locals of this function, which is sound because
// the function does not return before the runner has set done.
template <class T> T runToEnd(QCoro::Task<T> task) {
    // An optional cannot hold void, so a bool takes the place of the value for Task<void>.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    // A real event loop: deferred deletions run as they do in the application.
    QEventLoop loop;
    // All state is passed as parameters, which live in the coroutine frame, so the body does not
    // depend on captures held by the lambda object.
    auto runner = [](QCoro::Task<T> t, decltype(result)* out, std::exception_ptr* err, bool* finished,
                     QEventLoop* running) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->emplace(true);
            } else {
                out->emplace(co_await std::move(t));
            }
        } catch (...) {
            *err = std::current_exception();
        }
        *finished = true;
        running->quit();
    };
    auto wrapper = runner(std::move(task), &result, &error, &done, &loop);
    // The task may finish without ever suspending. Its quit() then came before the loop ran and
    // had no effect, so entering exec() would wait forever.
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Baseline for the client's upload: a bare PUT that streams the file from disk.
QCoro::Task<void> plainUpload(QNetworkAccessManager* nam, QUrl url, QString path) {
    auto* file = new QFile(path);
    file->open(QIODevice::ReadOnly);
    QNetworkRequest request(url);
    // Keeps the network manager from buffering the whole body in memory, which would inflate the
    // baseline's peak.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply* reply = nam->put(request, file);
    // The reply reads from the file for as long as it sends, so it takes ownership. The later
    // deleteLater() on the reply then frees both.
    file->setParent(reply);
    co_await awaitReply(reply);
    reply->deleteLater();
}

// Baseline for the client's download: each chunk goes to disk as it arrives, so the body does not
// pile up in memory. The lambda holds a reference to the local file, which stays alive in the
// coroutine frame while awaitReply is pending.
QCoro::Task<void> plainDownload(QNetworkAccessManager* nam, QUrl url, QString path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QNetworkReply* reply = nam->get(QNetworkRequest(url));
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, &file]() { file.write(reply->readAll()); });
    co_await awaitReply(reply);
    // Picks up bytes that are still in the reply's buffer once it has finished.
    file.write(reply->readAll());
    reply->deleteLater();
}

// Result of a single timed run. In main it also holds the totals for one side: the median of the
// seconds and the largest peak growth.
struct Measure {
    double seconds = 0;
    qint64 peakGrowthKb = 0;
};

// Growth is the high-water mark reached during the run minus the resident size just before it:
// 40000 kB before and a peak of 52000 kB give 12000. The peak must be reset first, or an earlier,
// larger run would show up here. The /proc reads stay outside the timed span.
Measure measure(const std::function<void()>& run) {
    resetPeak();
    const qint64 before = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    run();
    Measure m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.peakGrowthKb = statusKb("VmHWM:") - before;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qint64 size = megabytes * 1024 * 1024;

    QString program = qEnvironmentVariable("PALLIX_TESTSPACE");
    if (program.isEmpty()) {
        // The default is relative to the executable, so the working directory does not matter.
        program = QCoreApplication::applicationDirPath() + "/../tools/testspace/pallix-testspace";
    }
    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    {
        // The inner scope closes the file, which flushes it before any upload reads it.
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i) {
            // Repeats the 23 letters from a to w; the block is then written once per megabyte.
            block[i] = char('a' + i % 23);
        }
        for (qint64 written = 0; written < size; written += block.size()) {
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
    }

    // The Space lives in its own process, so only the client's memory is measured here. Its
    // attachment's download address is the streaming origin, a second origin like file storage.
    auto freePort = []() {
        // Port 0 lets the system choose a free port. The probe closes on return, which releases
        // the port for the Space to bind.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    };
    const quint16 spacePort = freePort();
    quint16 streamingPort = freePort();
    // The first port is already released by now, so the second probe can be handed the same
    // number.
    while (streamingPort == spacePort) {
        streamingPort = freePort();
    }
    const QUrl spaceUrl(QStringLiteral("http://127.0.0.1:%1").arg(spacePort));
    const QUrl streamingUrl(QStringLiteral("http://127.0.0.1:%1").arg(streamingPort));
    // The path carries the byte count, 209715200 for the default 200 MB. Every download's length
    // is checked against the same size.
    const QString blobUrl = streamingUrl.toString() + QStringLiteral("/blob/%1").arg(size);
    // The tokens must match those given to PallixClient below, and "big" is the attachment id that
    // the download asks for.
    const QJsonObject seed{
        {"accounts", QJsonArray{QJsonObject{{"login", "bench"},
                                            {"password", "bench"},
                                            {"access_token", "bench-token"},
                                            {"refresh_token", "bench-refresh"},
                                            {"user", QJsonObject{}}}}},
        {"attachments", QJsonObject{{"big", QJsonObject{{"url", blobUrl}}}}},
    };
    const QString seedPath = dir.filePath("seed.json");
    {
        QFile file(seedPath);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(seed).toJson());
    }
    QProcess space;
    // Only the error output is passed through; standard output stays readable here, since the
    // startup check counts its lines.
    space.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    space.start(program, {"--port", QString::number(spacePort), "--streaming-port",
                          QString::number(streamingPort), "--seed", seedPath});
    int lines = 0;
    // Two lines on standard output count as ready. Each wait lasts up to 5 seconds, and a failed
    // start or a timeout leaves the loop with fewer than two.
    while (lines < 2 && space.waitForReadyRead(5000)) {
        while (space.canReadLine()) {
            space.readLine();
            ++lines;
        }
    }
    if (lines < 2) {
        std::fprintf(stderr, "bench_transfer: could not start %s\n", qPrintable(program));
        return 1;
    }

    PallixClient client(spaceUrl, QStringLiteral("bench-token"), QStringLiteral("bench-refresh"));
    QNetworkAccessManager plain;
    const QUrl uploadUrl(streamingUrl.toString() + "/upload/bench");

    // Each round times the client and plain QNAM back to back; the ratio is the median of the
    // rounds' own ratios, so a slow moment of the machine weighs on both sides of one pair.
    constexpr int kRounds = 9;
    Measure clientUp, plainUp, clientDown, plainDown;
    std::vector<double> upRatios, downRatios, clientUpS, plainUpS, clientDownS, plainDownS;
    for (int round = 0; round < kRounds; ++round) {
        Measure cu, pu;
        auto clientUpload = [&] {
            // Only the transfer itself is inside measure().
            cu = measure([&] {
                runToEnd(
                    client.uploadFile(source, UploadTarget{uploadUrl.toString(),
                                                           QStringLiteral("PUT"),
                                                           {{"Content-Type", "application/octet-stream"}}}));
            });
        };
        auto plainUploadRun = [&] {
            pu = measure([&] { runToEnd(plainUpload(&plain, uploadUrl, source)); });
        };
        // Alternate which side goes first, so neither profits from heap the other left behind.
        Measure cd, pd;
        // The size check and the cleanup come after measure() returns, so they do not count
        // towards the time.
        auto clientDownload = [&] {
            QString downloaded;
            cd = measure([&] {
                downloaded = runToEnd(client.downloadFile(QStringLiteral("big"), QStringLiteral("big.bin")));
            });
            const qint64 got = QFileInfo(downloaded).size();
            // Deletes the whole folder holding the download, not just the file, so this relies on
            // downloadFile using a folder that contains nothing else of value.
            QDir(QFileInfo(downloaded).path()).removeRecursively();
            return got;
        };
        auto plainDownloadRun = [&] {
            const QString target = dir.filePath("plain.bin");
            pd = measure([&] { runToEnd(plainDownload(&plain, QUrl(blobUrl), target)); });
            const qint64 got = QFileInfo(target).size();
            QFile::remove(target);
            return got;
        };
        qint64 clientBytes = 0;
        qint64 plainBytes = 0;
        // Even rounds start with the client. With 9 rounds that makes five client-first and four
        // plain-first.
        if (round % 2 == 0) {
            clientUpload();
            plainUploadRun();
            clientBytes = clientDownload();
            plainBytes = plainDownloadRun();
        } else {
            plainUploadRun();
            clientUpload();
            plainBytes = plainDownloadRun();
            clientBytes = clientDownload();
        }
        // A truncated download would look fast, so a wrong length ends the benchmark. The QProcess
        // destructor kills the Space on this early return.
        if (clientBytes != size || plainBytes != size) {
            std::fprintf(stderr, "bench_transfer: downloads have %lld and %lld bytes\n", clientBytes,
                         plainBytes);
            return 1;
        }
        upRatios.push_back(cu.seconds / pu.seconds);
        downRatios.push_back(cd.seconds / pd.seconds);
        clientUpS.push_back(cu.seconds);
        plainUpS.push_back(pu.seconds);
        clientDownS.push_back(cd.seconds);
        plainDownS.push_back(pd.seconds);
        // Peaks keep the worst round, not the median, because the memory goal is an upper limit.
        auto keepPeak = [](Measure& all, const Measure& m) {
            all.peakGrowthKb = std::max(all.peakGrowthKb, m.peakGrowthKb);
        };
        keepPeak(clientUp, cu);
        keepPeak(plainUp, pu);
        keepPeak(clientDown, cd);
        keepPeak(plainDown, pd);
    }
    using benchkit::median;
    // These medians are taken separately for each side, so dividing the printed seconds need not
    // give the printed ratio. Client times 1, 2, 9 against plain times 1, 4, 3 have medians 2 and
    // 3, yet the median of the ratios 1, 0.5, 3 is 1.
    clientUp.seconds = median(clientUpS);
    plainUp.seconds = median(plainUpS);
    clientDown.seconds = median(clientDownS);
    plainDown.seconds = median(plainDownS);
    const double upRatio = median(upRatios);
    const double downRatio = median(downRatios);
    space.kill();
    // Waits for the killed process to exit, so the QProcess is not destroyed while it still runs.
    space.waitForFinished();

    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("transfer of %.0f MB over loopback (medians of %d paired rounds)\n", mb, kRounds);
    std::printf("%-10s %10s %12s %12s %16s\n", "", "client s", "plain s", "time ratio", "client peak MB");
    std::printf("%-10s %10.3f %12.3f %12.3f %16.1f\n", "upload", clientUp.seconds, plainUp.seconds, upRatio,
                double(clientUp.peakGrowthKb) / 1024.0);
    std::printf("%-10s %10.3f %12.3f %12.3f %16.1f\n", "download", clientDown.seconds, plainDown.seconds,
                downRatio, double(clientDown.peakGrowthKb) / 1024.0);
    std::printf("plain QNAM peak growth: upload %.1f MB, download %.1f MB\n",
                double(plainUp.peakGrowthKb) / 1024.0, double(plainDown.peakGrowthKb) / 1024.0);
    std::printf("goals: client peak growth < 32 MB, time ratio <= 1.1\n");
    // The limits 1.1 and 32 repeat the goals in the text printed above, so change them together.
    benchkit::summary("upload time, client / plain", upRatio, 1.1);
    benchkit::summary("download time, client / plain", downRatio, 1.1);
    benchkit::summary("upload peak growth of the client, MB", double(clientUp.peakGrowthKb) / 1024.0, 32);
    benchkit::summary("download peak growth of the client, MB", double(clientDown.peakGrowthKb) / 1024.0, 32);
    return 0;
}
