#pragma once

#include <QJsonValue>
#include <QString>

namespace testspace {

// When PALLIX_TESTSPACE_SECRETS names a file, every secret the Space holds for its accounts or hands
// out (tokens, passwords, socket and upload tokens, TURN credentials, keys) is appended to it, one a
// line, so a scan of a test run's output knows what must never appear in it. Without the variable
// nothing is written.
namespace secretlog {

bool enabled();
void note(const QString& secret);
// Notes the text values of keys that name a secret, anywhere in the value; a "username" beside a
// "credential" counts too (TURN).
void noteJson(const QJsonValue& value);

} // namespace secretlog

} // namespace testspace
