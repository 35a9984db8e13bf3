/*
 * Checks how a failed answer or a thrown exception becomes an error value and a text for the user.
 * A status and body go through fromErrorAnswer, which gives either the envelope's own code and
 * message or a fallback built from the status. composeMessage is also called directly to pin down
 * how field details are appended, and errors the client raises itself are compared with a fixed
 * table. Exception pointers then go to errorMessage and isCancellation, which judge the same
 * exception separately. Each _data slot fills the columns its namesake fetches by name, so both
 * must agree on names and types.
 */
#include "client/ApiError.h"
#include "client/ErrorText.h"
#include "model/Json.h"

#include <QTest>

using namespace pallix;

using Details = PallixAPIError::Details;
// Test columns hold their values through Qt's meta-type system, and this lets the optional be one.
// The columns can be written with the alias Details because it names the same type.
Q_DECLARE_METATYPE(std::optional<PallixAPIError::Details>)
Q_DECLARE_METATYPE(std::exception_ptr)

class TestErrors : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: the _data slot runs first, then its partner runs once for
    // each row.
    void errorAnswers_data();
    void errorAnswers();
    void composedMessages_data();
    void composedMessages();
    void clientCodes();
    void textsAndCancellation_data();
    void textsAndCancellation();
};

// The rows show that an envelope is taken whole or not at all. Code and message must both be
// strings, and details must be an object, null or absent. Otherwise the code becomes
// "invalid_request" and the message is made from the status.
void TestErrors::errorAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<std::optional<Details>>("details");

    // A named, typed value is needed because the stream operator stores the exact type it is
    // given; a bare std::nullopt would not match the column's type.
    const std::optional<Details> none;
    // Qt Test stores a streamed string literal as a QString, so it fits the code and message
    // columns without a conversion.
    QTest::newRow("empty body") << 502 << QByteArray() << "invalid_request"
                                << "The Space returned 502." << none;
    QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                               << "invalid_request"
                               << "The Space returned 502." << none;
    QTest::newRow("json array") << 500 << QByteArray("[1,2]") << "invalid_request"
                                << "The Space returned 500." << none;
    QTest::newRow("status 0") << 0 << QByteArray("x") << "invalid_request"
                              << "The Space returned 0." << none;
    QTest::newRow("no message") << 404 << QByteArray(R"({"error":{"code":"gone"}})") << "invalid_request"
                                << "The Space returned 404." << none;
    // The usable message "m" is not rescued when the code beside it is null.
    QTest::newRow("null code") << 404 << QByteArray(R"({"error":{"code":null,"message":"m"}})")
                               << "invalid_request"
                               << "The Space returned 404." << none;
    QTest::newRow("error not an object") << 400 << QByteArray(R"({"error":"bad"})") << "invalid_request"
                                         << "The Space returned 400." << none;
    // Details of the wrong kind spoil the whole envelope, although "c" and "m" are fine by
    // themselves.
    QTest::newRow("details a list") << 422
                                    << QByteArray(R"({"error":{"code":"c","message":"m","details":["x"]}})")
                                    << "invalid_request"
                                    << "The Space returned 422." << none;
    QTest::newRow("details a text") << 422
                                    << QByteArray(R"({"error":{"code":"c","message":"m","details":"x"}})")
                                    << "invalid_request"
                                    << "The Space returned 422." << none;
    // Unknown members are ignored at both levels, inside the error object and beside it.
    QTest::newRow("plain envelope, extra members")
        << 404
        << QByteArray(R"({"error":{"code":"not_found","message":"No such room.","extra":1},"trace":"t"})")
        << "not_found"
        << "No such room." << none;
    QTest::newRow("details null") << 409
                                  << QByteArray(R"({"error":{"code":"c","message":"m","details":null}})")
                                  << "c"
                                  << "m" << none;
    // An empty object gives no details at all, not an optional that holds an empty map.
    QTest::newRow("details empty") << 409
                                   << QByteArray(R"({"error":{"code":"c","message":"m","details":{}}})")
                                   << "c"
                                   << "m" << none;
    // The code has to be a string, but it may be an empty one; it does not trigger the fallback.
    QTest::newRow("empty code kept") << 418 << QByteArray(R"({"error":{"code":"","message":"m"}})") << ""
                                     << "m" << none;
    // Within details, texts survive and other values are dropped: email loses 42 but keeps two
    // texts, while age, nested and count vanish because they hold no text to keep. A bare text
    // such as note becomes a list of one, and since it is empty its sentence comes out as "Note
    // .".
    QTest::newRow("validation with mixed details")
        << 422
        << QByteArray(R"({"error":{"code":"validation_failed","message":"Validation failed.","details":{
               "email":["is invalid","has already been taken",42],"display_name":["is too long"],
               "age":[1.5,true,null],"nested":{"a":"b"},"count":3,"note":""}}})")
        << "validation_failed"
        << "Validation failed. Display name is too long. Email is invalid, has already been taken. Note ."
        << std::optional<Details>(Details{{"display_name", {"is too long"}},
                                          {"email", {"is invalid", "has already been taken"}},
                                          {"note", {""}}});
    // The details are kept on the error, but they are written into the message just for the code
    // "validation_failed".
    QTest::newRow("other code keeps the message")
        << 403
        << QByteArray(R"({"error":{"code":"forbidden","message":"No.","details":{"room":"is closed"}}})")
        << "forbidden"
        << "No." << std::optional<Details>(Details{{"room", {"is closed"}}});
}

void TestErrors::errorAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(std::optional<Details>, details);
    const PallixAPIError error = PallixAPIError::fromErrorAnswer(status, body);
    QCOMPARE(error.status, status);
    QCOMPARE(error.code, code);
    QCOMPARE(error.message, message);
    QCOMPARE(error.errorDescription(), message);
    QCOMPARE(QString::fromUtf8(error.what()), message);
    // This comes before the dereference below: a failed QCOMPARE leaves the function, so
    // *error.details is reached only when both sides hold a value.
    QCOMPARE(error.details.has_value(), details.has_value());
    if (details) {
        QCOMPARE(*error.details, *details);
    }
}

// The expected form is the message, then for each field a space, its label, a space, its texts
// joined by ", " and a full stop. A label is the key with underscores turned into spaces and its
// first character in upper case.
void TestErrors::composedMessages_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<std::optional<Details>>("fields");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one field") << "validation_failed"
                               << "Validation failed."
                               << std::optional<Details>(Details{{"name", {"is required"}}})
                               << "Validation failed. Name is required.";
    // By character code '_' (0x5F) comes before 'b' (0x62), so a_b is listed ahead of ab.
    QTest::newRow("sorted before underscores become spaces")
        << "validation_failed"
        << "V." << std::optional<Details>(Details{{"ab", {"x"}}, {"a_b", {"y"}}}) << "V. A b y. Ab x.";
    // The order is that of the raw keys: 'Z' (0x5A) precedes 'a' (0x61). Sorting the finished
    // labels would put Alpha first.
    QTest::newRow("upper case before lower case")
        << "validation_failed"
        << "V." << std::optional<Details>(Details{{"alpha", {"x"}}, {"Zeta", {"y"}}})
        << "V. Zeta y. Alpha x.";
    // The rest of the key keeps its case: "ID" is not lowered, and a later word gets no capital of
    // its own.
    QTest::newRow("only the first character")
        << "validation_failed"
        << "V." << std::optional<Details>(Details{{"url_ID", {"bad"}}}) << "V. Url ID bad.";
    QTest::newRow("digit first") << "validation_failed"
                                 << "V." << std::optional<Details>(Details{{"2fa", {"off"}}})
                                 << "V. 2fa off.";
    // The space belongs to the field, not to the message, so an empty message leaves a leading
    // space that must not be trimmed.
    QTest::newRow("empty message") << "validation_failed"
                                   << "" << std::optional<Details>(Details{{"name", {"is required"}}})
                                   << " Name is required.";
    QTest::newRow("no fields") << "validation_failed"
                               << "V." << std::optional<Details>() << "V.";
    QTest::newRow("other code") << "conflict"
                                << "C." << std::optional<Details>(Details{{"name", {"x"}}}) << "C.";
}

void TestErrors::composedMessages() {
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(std::optional<Details>, fields);
    QFETCH(QString, expected);
    QCOMPARE(PallixAPIError::composeMessage(code, message, fields), expected);
}

// This is a plain loop without data rows, so the first mismatch ends the slot and the entries
// after it are not checked.
void TestErrors::clientCodes() {
    struct Row {
        PallixAPIError error;
        qint64 status;
        const char* code;
        const char* message;
    };
    // A factory that takes a status passes it through. The others fix their own: 401 for the
    // refresh token, 200 for the missing session and 0 for the two bad URLs.
    const Row rows[] = {
        {PallixAPIError::spaceReturned(502), 502, "invalid_request", "The Space returned 502."},
        {PallixAPIError::invalidRefreshToken(), 401, "invalid_refresh_token",
         "Your saved sign-in is unavailable. Please sign in again."},
        {PallixAPIError::discoveryFailed(404), 404, "invalid_request", "Could not reach that Space."},
        {PallixAPIError::noSession(), 200, "invalid_request", "The Space did not return a session."},
        {PallixAPIError::invalidUploadUrl(), 0, "invalid_request",
         "The Space returned an invalid upload URL."},
        {PallixAPIError::uploadFailed(403), 403, "upload_failed", "The file could not be uploaded."},
        {PallixAPIError::invalidFileUrl(), 0, "invalid_request", "The Space returned an invalid file URL."},
        {PallixAPIError::imageUnavailable(500), 500, "attachment_unavailable",
         "The image could not be loaded."},
        {PallixAPIError::downloadFailed(404), 404, "attachment_unavailable",
         "The file could not be downloaded."},
        {PallixAPIError::avatarUnavailable(401), 401, "avatar_unavailable",
         "The profile image could not be loaded."},
    };
    for (const Row& row : rows) {
        QCOMPARE(row.error.status, row.status);
        QCOMPARE(row.error.code, QString::fromLatin1(row.code));
        QCOMPARE(row.error.message, QString::fromLatin1(row.message));
        QVERIFY(!row.error.details);
    }
}

// Each row gives two separate answers for one exception: the text to show and whether it counts as
// a cancellation. In these rows a PallixAPIError supplies its own message and the other types get
// the fallback.
void TestErrors::textsAndCancellation_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cancellation");

    // textsAndCancellation() passes this same sentence as its own literal, so the two must be
    // changed together.
    const QString fallback = QStringLiteral("That could not be starred.");
    QTest::newRow("space error") << std::make_exception_ptr(PallixAPIError(403, "forbidden", "Not allowed."))
                                 << "Not allowed." << false;
    // The type decides, not the content: an empty message is returned as it is and does not bring
    // in the fallback.
    QTest::newRow("empty space message")
        << std::make_exception_ptr(PallixAPIError(500, "x", "")) << "" << false;
    QTest::newRow("own check") << std::make_exception_ptr(
                                      PallixAPIError(0, "keychain_unavailable", "Locked."))
                               << "Locked." << false;
    QTest::newRow("401 is no cancellation")
        << std::make_exception_ptr(PallixAPIError::invalidRefreshToken())
        << "Your saved sign-in is unavailable. Please sign in again." << false;
    QTest::newRow("task cancellation") << std::make_exception_ptr(CancellationError()) << fallback << true;
    // This row and the timeout both carry 5, so it must be the kind that makes one a cancellation
    // and the other not.
    QTest::newRow("cancelled transfer")
        << std::make_exception_ptr(TransportError(TransportError::Kind::Cancelled, 5, "cancelled"))
        << fallback << true;
    QTest::newRow("timeout") << std::make_exception_ptr(
                                    TransportError(TransportError::Kind::Timeout, 5, "timed out"))
                             << fallback << false;
    QTest::newRow("no connection") << std::make_exception_ptr(
                                          TransportError(TransportError::Kind::Network, 1, "refused"))
                                   << fallback << false;
    QTest::newRow("decoding") << std::make_exception_ptr(DecodingError("id", "is missing")) << fallback
                              << false;
    // The inner text "boom" must not reach the user.
    QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("boom")) << fallback
                                   << false;
}

void TestErrors::textsAndCancellation() {
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, text);
    QFETCH(bool, cancellation);
    QCOMPARE(errorMessage(error, QStringLiteral("That could not be starred.")), text);
    QCOMPARE(isCancellation(error), cancellation);
}

// The test runs with a QCoreApplication and needs no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
