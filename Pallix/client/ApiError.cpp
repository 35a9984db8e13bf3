/*
 * Turns failed answers and the client's own checks into one exception type that carries a status,
 * a code and a sentence for the user. An answer's body goes through fromErrorAnswer, which checks
 * the error envelope step by step, has fieldMessages reduce the details to text, and has
 * composeMessage join them to the message. A body that breaks the expected shape falls back to
 * spaceReturned, so reading an error answer does not fail on bad JSON. The remaining factories
 * pair a fixed code with a sentence. Where no HTTP answer is being reported the status is mostly
 * 0.
 */
#include "client/ApiError.h"

namespace pallix {

namespace {

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// m_what is built from the member message, not from the parameter text, which has been moved from
// by then. This works because message is declared before m_what and so is initialized first. The
// stored copy also keeps the pointer returned by what() valid for as long as the error lives.
PallixAPIError::PallixAPIError(qint64 httpStatus, QString errorCode, QString text,
                               std::optional<Details> fieldDetails)
    : status(httpStatus)
    , code(std::move(errorCode))
    , message(std::move(text))
    , details(std::move(fieldDetails))
    , m_what(message.toStdString()) {}

// Accepts both a list of texts and a single text per field and drops everything else. For example,
// {"email": ["is taken", 5], "name": "is short", "age": [3]} gives email and name with one text
// each and no entry for age.
std::optional<PallixAPIError::Details> PallixAPIError::fieldMessages(const nlohmann::json* details) {
    if (!details || !details->is_object()) {
        return std::nullopt;
    }
    Details result;
    for (auto it = details->begin(); it != details->end(); ++it) {
        const QString name = fromStd(it.key());
        const nlohmann::json& value = it.value();
        if (value.is_array()) {
            QStringList texts;
            for (const auto& element : value) {
                if (element.is_string()) {
                    texts.append(fromStd(element.get_ref<const std::string&>()));
                }
            }
            // A field whose list held no text gets no entry; otherwise composeMessage would write
            // its label with nothing after it.
            if (!texts.isEmpty()) {
                result.insert(name, texts);
            }
        } else if (value.is_string()) {
            result.insert(name, QStringList{fromStd(value.get_ref<const std::string&>())});
        }
    }
    // An empty map is turned into an absent one, so callers have a single form of "no field
    // messages" to test for.
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

// With the message "Check the form." and display_name holding "is too short" and "is reserved",
// the result is "Check the form. Display name is too short, is reserved." Any other code leaves
// the message as it came, even when fields are present.
QString PallixAPIError::composeMessage(const QString& code, const QString& message,
                                       const std::optional<Details>& fields) {
    if (code != QLatin1String("validation_failed") || !fields || fields->isEmpty()) {
        return message;
    }
    QStringList parts{message};
    // QMap keeps its keys sorted by UTF-16 code unit, which is code point order for the names Spaces send.
    for (auto it = fields->cbegin(); it != fields->cend(); ++it) {
        QString label = it.key();
        label.replace(u'_', u' ');
        // JSON allows an empty key, and at(0) must not be called on an empty string.
        if (!label.isEmpty()) {
            label.replace(0, 1, label.at(0).toUpper());
        }
        parts.append(label + u' ' + it.value().join(QStringLiteral(", ")) + u'.');
    }
    return parts.join(u' ');
}

PallixAPIError PallixAPIError::fromErrorAnswer(qint64 status, const QByteArray& body) {
    // The last argument turns parse exceptions off: a malformed or empty body gives a discarded
    // value, which the next check catches.
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return spaceReturned(status);
    }
    const auto error = document.find("error");
    if (error == document.end() || !error->is_object()) {
        return spaceReturned(status);
    }
    const auto code = error->find("code");
    const auto message = error->find("message");
    if (code == error->end() || !code->is_string() || message == error->end() || !message->is_string()) {
        return spaceReturned(status);
    }
    // Details may be missing or null without harm, but any other value that is not an object
    // rejects the whole envelope, even if its code and message are usable.
    const nlohmann::json* details = nullptr;
    if (const auto found = error->find("details"); found != error->end() && !found->is_null()) {
        if (!found->is_object()) {
            return spaceReturned(status);
        }
        // Points into document, so it may only be used while that local is alive; fieldMessages
        // copies the texts out.
        details = &*found;
    }
    const QString codeText = fromStd(code->get_ref<const std::string&>());
    // Worked out once and used twice: inside the composed sentence and as the error's own details.
    const auto fields = fieldMessages(details);
    return PallixAPIError(status, codeText,
                          composeMessage(codeText, fromStd(message->get_ref<const std::string&>()), fields),
                          fields);
}

PallixAPIError PallixAPIError::spaceReturned(qint64 status) {
    return PallixAPIError(status, QStringLiteral("invalid_request"),
                          QStringLiteral("The Space returned %1.").arg(status));
}

// Carries 401 although refreshTokens also raises it without sending anything, so it looks the same
// as a refused sign-in.
PallixAPIError PallixAPIError::invalidRefreshToken() {
    return PallixAPIError(401, QStringLiteral("invalid_refresh_token"),
                          QStringLiteral("Your saved sign-in is unavailable. Please sign in again."));
}

PallixAPIError PallixAPIError::signInWithheld(const QString& sentence) {
    return PallixAPIError(0, QStringLiteral("keychain_unavailable"), sentence);
}

PallixAPIError PallixAPIError::discoveryFailed(qint64 status) {
    return PallixAPIError(status, QStringLiteral("invalid_request"),
                          QStringLiteral("Could not reach that Space."));
}

// The status is 200 because the request itself succeeded; only the session was missing from the
// answer.
PallixAPIError PallixAPIError::noSession() {
    return PallixAPIError(200, QStringLiteral("invalid_request"),
                          QStringLiteral("The Space did not return a session."));
}

PallixAPIError PallixAPIError::invalidUploadUrl() {
    return PallixAPIError(0, QStringLiteral("invalid_request"),
                          QStringLiteral("The Space returned an invalid upload URL."));
}

PallixAPIError PallixAPIError::uploadFailed(qint64 status) {
    return PallixAPIError(status, QStringLiteral("upload_failed"),
                          QStringLiteral("The file could not be uploaded."));
}

PallixAPIError PallixAPIError::invalidFileUrl() {
    return PallixAPIError(0, QStringLiteral("invalid_request"),
                          QStringLiteral("The Space returned an invalid file URL."));
}

PallixAPIError PallixAPIError::imageUnavailable(qint64 status) {
    return PallixAPIError(status, QStringLiteral("attachment_unavailable"),
                          QStringLiteral("The image could not be loaded."));
}

PallixAPIError PallixAPIError::downloadFailed(qint64 status) {
    return PallixAPIError(status, QStringLiteral("attachment_unavailable"),
                          QStringLiteral("The file could not be downloaded."));
}

PallixAPIError PallixAPIError::avatarUnavailable(qint64 status) {
    return PallixAPIError(status, QStringLiteral("avatar_unavailable"),
                          QStringLiteral("The profile image could not be loaded."));
}

PallixAPIError PallixAPIError::invalidInput(const QString& message) {
    return PallixAPIError(0, QStringLiteral("invalid_request"), message);
}

} // namespace pallix
