// pallix-demomember: another person for the demo Space. Signed in as a second demo account (its
// fixture tokens come from the Space's seed file), it joins every meeting the demo account is in,
// with a test picture and a tone, and leaves when the demo account leaves.
// Usage: pallix-demomember --server URL --seed FILE [--as LOGIN] [--watch LOGIN] [--share]

#include "DemoMember.h"

#include "media/MediaFactory.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace demomember;

namespace {

QJsonObject accountOf(const QJsonObject& seed, const QString& login) {
    for (const auto& value : seed.value("accounts").toArray()) {
        if (value.toObject().value("login").toString() == login) {
            return value.toObject();
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // Headless: no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Joins the demo account's meetings as another person."));
    options.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The demo Space's address."),
                                    QStringLiteral("url"));
    const QCommandLineOption seedFile(QStringLiteral("seed"), QStringLiteral("The Space's seed file."),
                                      QStringLiteral("file"));
    const QCommandLineOption as(QStringLiteral("as"), QStringLiteral("The account to join as (mira)."),
                                QStringLiteral("login"), QStringLiteral("mira"));
    const QCommandLineOption watch(QStringLiteral("watch"),
                                   QStringLiteral("The account whose meetings to join (demo)."),
                                   QStringLiteral("login"), QStringLiteral("demo"));
    const QCommandLineOption share(QStringLiteral("share"), QStringLiteral("Share a test screen once in."));
    options.addOptions({server, seedFile, as, watch, share});
    options.process(app);

    QFile file(options.value(seedFile));
    if (!options.isSet(server) || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pallix-demomember: give --server and a readable --seed\n");
        return 2;
    }
    const QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject member = accountOf(seed, options.value(as));
    const QJsonObject watched = accountOf(seed, options.value(watch));
    if (member.isEmpty() || watched.isEmpty()) {
        std::fprintf(stderr, "pallix-demomember: no such demo accounts in the seed\n");
        return 2;
    }

    // Test sources only, and candidates on loopback: the member runs beside the demo on one machine.
    auto& factory = pallix::PeerConnectionFactory::shared();
    factory.setUseTestSources(true);
    factory.setLocalAddresses({QStringLiteral("127.0.0.1")});

    DemoMember::Options o;
    o.server = QUrl(options.value(server));
    o.userID = member.value("user").toObject().value("id").toString();
    o.accessToken = member.value("access_token").toString();
    o.refreshToken = member.value("refresh_token").toString();
    o.watchedUserID = watched.value("user").toObject().value("id").toString();
    for (const auto& room : seed.value("rooms").toArray()) {
        o.rooms.append(room.toObject().value("id").toString());
    }
    o.share = options.isSet(share);
    DemoMember demo(o);
    demo.start();
    std::printf("demo member: %s watches the meetings of %s\n", qPrintable(o.userID),
                qPrintable(o.watchedUserID));
    std::fflush(stdout);
    return app.exec();
}
