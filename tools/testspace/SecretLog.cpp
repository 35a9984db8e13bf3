/*
 * Collects the secrets a test run handles into a file, so its output can be searched for them
 * afterwards. JSON is walked recursively, key names decide which texts are secrets, and each find
 * goes through one function that drops repeats and appends a line. The set of texts already
 * written belongs to the process, so two test programs may both write the same one.
 */
#include "SecretLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <mutex>

namespace testspace::secretlog {

namespace {

// The suffixes are tried first because they mark facts about a secret and not the secret itself:
// "token_type" and "credential_id" are passed over, "access_token" is noted. Case does not matter.
bool namesSecret(const QString& key) {
    const QString k = key.toLower();
    for (const char* suffix : {"_prefix", "_type", "_serial", "_at", "_in", "_id"}) {
        if (k.endsWith(QLatin1String(suffix))) {
            return false;
        }
    }
    for (const char* word : {"token", "secret", "password", "passwd", "credential", "binding"}) {
        if (k.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool enabled() {
    // Read once per process: setting or clearing the variable after the first call does not change
    // the answer.
    static const bool on = !qEnvironmentVariableIsEmpty("PALLIX_TESTSPACE_SECRETS");
    return on;
}

void note(const QString& secret) {
    // A text with a line break would fall apart into several entries of a file that holds one
    // secret a line.
    if (!enabled() || secret.isEmpty() || secret.contains(QLatin1Char('\n'))) {
        return;
    }
    static std::mutex mutex;
    static QSet<QString> written;
    // Guards the set and the write together, so threads noting the same secret at once write it
    // once.
    std::lock_guard lock(mutex);
    if (written.contains(secret)) {
        return;
    }
    written.insert(secret);
    QFile file(qEnvironmentVariable("PALLIX_TESTSPACE_SECRETS"));
    // One write per line in append mode: test programs running at once share the file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        file.write((secret + QLatin1Char('\n')).toUtf8());
    }
}

void noteJson(const QJsonValue& value) {
    if (!enabled()) {
        return;
    }
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            noteJson(item);
        }
        return;
    }
    if (!value.isObject()) {
        return;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isString() && namesSecret(it.key())) {
            note(it->toString());
        } else {
            noteJson(*it);
        }
    }
    // "username" matches none of the secret words, so the loop above passes it over and it is
    // noted here.
    if (object.value("credential").isString() && object.value("username").isString()) {
        note(object.value("username").toString());
    }
}

} // namespace testspace::secretlog
