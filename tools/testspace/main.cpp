/*
 * Runs a TestSpace as its own process, configured from the command line. The state is loaded
 * first, from the state file or the seed, then the options add rooms, meetings or stricter sign-in
 * on top of it. Only then does the Space listen and print its address and demo login on stdout.
 * The optional transfer server and chatter timer start last, before the event loop takes over.
 * Exit code 2 means unusable input, and 1 means a port could not be opened.
 */
#include "ActionRoutes.h"
#include "ClientRoutes.h"
#include "DemoCalls.h"
#include "DetailsRoutes.h"
#include "LargeRooms.h"
#include "MfaRoutes.h"
#include "TestSpace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <iterator>

namespace {

// Someone else in the demo Space writes now and then, so a person trying the demo sees messages
// arrive live and, with the conversation closed, as notifications.
void startChatter(testspace::TestSpace& space, QTimer& timer, int seconds) {
    // The first account in the state is the demo person, the same one whose login main prints; the
    // chatter has to come from somebody else.
    const QJsonArray accounts = space.state().value(QStringLiteral("accounts")).toArray();
    const QString me = accounts.isEmpty()
                           ? QString()
                           : accounts.first().toObject().value("user").toObject().value("id").toString();
    QString roomId;
    QString senderId;
    for (const auto& value : space.state().value(QStringLiteral("rooms")).toArray()) {
        const QJsonObject room = value.toObject();
        if (room.value("kind").toString() != QLatin1String("direct")) {
            continue;
        }
        roomId = room.value("id").toString();
        // Takes a member whose id differs from the demo person's. In a room of two that is the
        // other person; with more members, the last one listed wins.
        for (const auto& member : space.state().value("members").toObject().value(roomId).toArray()) {
            const QString id = member.toObject().value("user").toObject().value("id").toString();
            if (id != me) {
                senderId = id;
            }
        }
        // Only the first direct room is considered, even when no sender was found in it.
        break;
    }
    // A SECONDS value that is not a number arrives from main as 0 and ends here too, so the timer
    // is never started with a zero interval, which would fire continuously.
    if (roomId.isEmpty() || senderId.isEmpty() || seconds <= 0) {
        std::fprintf(stderr, "pallix-testspace: no direct conversation to chat in\n");
        return;
    }
    static const char* const lines[] = {
        "Are you around for a quick look at the release notes?",
        "I pushed the new onboarding copy, tell me what you think.",
        "Lunch at 12:30?",
        "The build is green again.",
    };
    timer.setInterval(seconds * 1000);
    // The ids are captured by value because they are locals of this function. The Space is
    // captured by reference, so it must outlive the timer; main declares it earlier, and so
    // destroys it later.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&space, roomId, senderId] {
        static int next = 0;
        // Cycles through the four lines in order: 0, 1, 2, 3, then 0 again.
        const char* line = lines[next++ % int(std::size(lines))];
        testspace::markOnline(space, senderId);
        testspace::postMessageAs(space, roomId, senderId, QString::fromUtf8(line));
    });
    timer.start();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pallix-testspace"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local Space on loopback for tests and the demo."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("JSON seed file."),
                                  QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(seedOption);
    // Unlike the port option this has no default, so isSet() alone decides whether the second
    // server starts, and an explicit 0 still means any free port.
    QCommandLineOption streamingOption(
        QStringLiteral("streaming-port"),
        QStringLiteral("Also serve large transfers on this port (0: any free one)."), QStringLiteral("port"));
    parser.addOption(streamingOption);
    QCommandLineOption largeOption(
        QStringLiteral("large-rooms"),
        QStringLiteral("Adds ROOMS channels of MESSAGES messages each (e.g. 50x500)."),
        QStringLiteral("ROOMSxMESSAGES"));
    parser.addOption(largeOption);
    QCommandLineOption chatterOption(
        QStringLiteral("chatter"),
        QStringLiteral(
            "Every SECONDS, the other person of the first direct conversation writes to the demo account."),
        QStringLiteral("SECONDS"));
    parser.addOption(chatterOption);
    QCommandLineOption meetingsOption(
        QStringLiteral("demo-meetings"),
        QStringLiteral("Adds a running meeting and meeting records to the design room."));
    parser.addOption(meetingsOption);
    QCommandLineOption ringOption(
        QStringLiteral("ring-after"),
        QStringLiteral("Rings the demo account from the general channel after SECONDS."),
        QStringLiteral("seconds"));
    parser.addOption(ringOption);
    QCommandLineOption requireMfaOption(
        QStringLiteral("require-mfa"),
        QStringLiteral("The Space requires two-factor authentication; no user has turned it on yet."));
    parser.addOption(requireMfaOption);
    QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keeps the state in FILE: read from it when it exists (instead of the seed), written "
                       "after every change, so a Space started again on the same port holds the same data."),
        QStringLiteral("file"));
    parser.addOption(stateOption);
    QCommandLineOption logRequestsOption(QStringLiteral("log-requests"),
                                         QStringLiteral("Prints \"request METHOD PATH\" for every request."));
    parser.addOption(logRequestsOption);
    QCommandLineOption faultControlOption(
        QStringLiteral("fault-control"),
        QStringLiteral("Accepts POST /testspace/faults to make routes answer badly (tests only)."));
    parser.addOption(faultControlOption);
    // Prints the help or an error and exits the process itself on --help or an unknown option, so
    // the code below sees only options that parsed.
    parser.process(app);

    testspace::TestSpace space;
    const QString stateFile = parser.value(stateOption);
    // An existing state file wins over the seed. On a first run the file is not there yet, so the
    // seed fills the state and the file is written later.
    if (!stateFile.isEmpty() && QFileInfo::exists(stateFile)) {
        QString error;
        if (!space.loadSeedFile(stateFile, &error)) {
            std::fprintf(stderr, "pallix-testspace: cannot read the state: %s\n", qPrintable(error));
            // Stops rather than falling back to the seed: the Space would go on to save to this
            // same path and replace the file that could not be read.
            return 2;
        }
    } else if (parser.isSet(seedOption)) {
        QString error;
        if (!space.loadSeedFile(parser.value(seedOption), &error)) {
            std::fprintf(stderr, "pallix-testspace: cannot read the seed: %s\n", qPrintable(error));
            return 2;
        }
    }
    // Set whether or not the file existed, so that a first run creates it.
    if (!stateFile.isEmpty()) {
        space.setStateFile(stateFile);
    }
    // People in the demo are online while connected, writing or in a call.
    testspace::trackPresence(space);
    space.setLogRequests(parser.isSet(logRequestsOption));
    if (parser.isSet(faultControlOption)) {
        space.enableFaultControl();
    }
    if (parser.isSet(largeOption)) {
        testspace::LargeRooms large;
        if (!testspace::parseLargeRooms(parser.value(largeOption), &large)) {
            std::fprintf(stderr, "pallix-testspace: --large-rooms wants ROOMSxMESSAGES, e.g. 50x500\n");
            return 2;
        }
        // Adds to the loaded state in place, so it has to come after the seed or state file has
        // been read.
        testspace::addLargeRooms(space.state(), large);
    }
    // Like a real Space, this one takes only the codes of an authenticator app for the key it hands out.
    testspace::acceptOnlyAuthenticatorCodes(space);
    if (parser.isSet(requireMfaOption)) {
        testspace::requireSecondFactor(space);
    }
    if (parser.isSet(meetingsOption)) {
        testspace::addDemoMeetings(space);
    }
    if (parser.isSet(ringOption)) {
        testspace::ringDemoAccount(space, parser.value(ringOption).toInt());
    }
    // Called once the state and options are in place, so no client meets a half-configured Space.
    // Text that is not a number reads as 0, which picks any free port.
    const quint16 port = space.listen(quint16(parser.value(portOption).toUInt()));
    if (port == 0) {
        std::fprintf(stderr, "pallix-testspace: cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    // Prints the address actually bound; with port 0 this line is how a caller learns which port
    // was chosen.
    std::printf("pallix-testspace listening on %s\n", qPrintable(space.baseUrl().toString()));
    // The demo account, for the person trying the demo; these are fixture values, not secrets.
    const QJsonArray accounts = space.state().value(QStringLiteral("accounts")).toArray();
    if (!accounts.isEmpty()) {
        const QJsonObject demo = accounts.first().toObject();
        std::printf("demo login: %s\n", qPrintable(demo.value(QStringLiteral("login")).toString()));
        std::printf("demo password: %s\n", qPrintable(demo.value(QStringLiteral("password")).toString()));
        // The identifier a client gives this account: its user id "@" the Space's id.
        std::printf(
            "demo account: %s@%s\n",
            qPrintable(demo.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString()),
            qPrintable(space.state()
                           .value(QStringLiteral("server"))
                           .toObject()
                           .value(QStringLiteral("server_id"))
                           .toString()));
    }
    // Declared outside the if so that it lives until app.exec() returns; inside the block it would
    // be destroyed before serving a single transfer.
    testspace::StreamingOrigin streaming;
    if (parser.isSet(streamingOption)) {
        const quint16 streamingPort = streaming.listenLocal(quint16(parser.value(streamingOption).toUInt()));
        if (streamingPort == 0) {
            std::fprintf(stderr, "pallix-testspace: cannot listen for transfers\n");
            return 1;
        }
        std::printf("pallix-testspace streaming on http://127.0.0.1:%u\n", unsigned(streamingPort));
    }
    // Lives at this scope for the same reason as the streaming server. Without the option it is
    // never started.
    QTimer chatter;
    if (parser.isSet(chatterOption)) {
        startChatter(space, chatter, parser.value(chatterOption).toInt());
    }
    // Stdout is usually fully buffered when it goes to a pipe. Without this flush, a parent
    // process waiting for the address could wait forever, since the event loop keeps running.
    std::fflush(stdout);
    return app.exec();
}
