#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>

namespace pallix {

// The error of every request to a Space, and of the program's own checks that callers report the
// same way. Its message is the sentence shown to the user.
class PallixAPIError : public std::exception {
public:
    // Field name -> that field's messages, sorted by field name.
    using Details = QMap<QString, QStringList>;

    PallixAPIError(qint64 status, QString code, QString message,
                   std::optional<Details> details = std::nullopt);

    qint64 status = 0;
    QString code;
    QString message;
    std::optional<Details> details;

    QString errorDescription() const { return message; }
    const char* what() const noexcept override { return m_what.c_str(); }

    // The text messages of the envelope's "details"; absent when none remain.
    static std::optional<Details> fieldMessages(const nlohmann::json* details);
    // The envelope's message, followed for "validation_failed" by one sentence per field.
    static QString composeMessage(const QString& code, const QString& message,
                                  const std::optional<Details>& fields);

    // The error for an answer outside 200..299: read from the Space's error envelope, or the
    // "invalid_request" fallback when the body is not one.
    static PallixAPIError fromErrorAnswer(qint64 status, const QByteArray& body);

    // Errors the client raises itself.
    static PallixAPIError spaceReturned(qint64 status);
    static PallixAPIError invalidRefreshToken();
    // A signed request not sent because the sign-in could not be read; the sentence is the reader's.
    static PallixAPIError signInWithheld(const QString& sentence);
    static PallixAPIError discoveryFailed(qint64 status);
    static PallixAPIError noSession();
    static PallixAPIError invalidUploadUrl();
    static PallixAPIError uploadFailed(qint64 status);
    static PallixAPIError invalidFileUrl();
    static PallixAPIError imageUnavailable(qint64 status);
    static PallixAPIError downloadFailed(qint64 status);
    static PallixAPIError avatarUnavailable(qint64 status);
    // A request refused before it is sent (an unusable path segment, a blank code).
    static PallixAPIError invalidInput(const QString& message);

private:
    std::string m_what;
};

} // namespace pallix
