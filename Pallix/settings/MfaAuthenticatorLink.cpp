/*
 * Turns text into an otpauth URL or nothing, asks the desktop through the gio tool whether a
 * scheme has an application, and hands an address over for opening. Parsing is the gate for
 * opening too, since an address passes through it again before it leaves. The handler question is
 * a coroutine waiting on a child process, unless a lookup set beforehand answers in its place.
 */
#include "settings/MfaAuthenticatorLink.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcoroprocess.h>

#include <memory>

namespace pallix {

namespace {

// Built on first use; while it holds an empty function, the desktop itself is asked.
MfaAuthenticatorLink::Lookup& testLookup() {
    static MfaAuthenticatorLink::Lookup lookup;
    return lookup;
}

} // namespace

std::optional<QUrl> MfaAuthenticatorLink::parse(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("otpauth") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<bool> MfaAuthenticatorLink::hasHandler(QString scheme) {
    if (testLookup()) {
        co_return testLookup()(scheme);
    }
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps gio's messages untranslated, in the wording described below.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    auto running = qCoro(process.get());
    // Named, not braced temporaries inside co_await: GCC 12 mishandles those.
    const QString program = QStringLiteral("gio");
    QStringList arguments;
    arguments << QStringLiteral("mime") << QStringLiteral("x-scheme-handler/") + scheme;
    const bool started = co_await running.start(program, arguments);
    if (!started) {
        co_return false;
    }
    // A gio that takes longer than five seconds counts as no handler.
    const bool finished = co_await running.waitForFinished(5000);
    if (!finished || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        co_return false;
    }
    // "Default application for …: app.desktop" or "Registered applications:" followed by a list;
    // "No default applications for …" and nothing registered mean none.
    const QString output = QString::fromUtf8(process->readAllStandardOutput());
    co_return output.contains(QLatin1String(".desktop"));
}

bool MfaAuthenticatorLink::open(const QUrl& url) {
    // Fully encoded, because parse reads in strict mode.
    if (!parse(url.toString(QUrl::FullyEncoded))) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void MfaAuthenticatorLink::setLookupForTesting(Lookup lookup) {
    testLookup() = std::move(lookup);
}

} // namespace pallix
