// Error answers: the body of an answer outside 200..299, read as the Space's error envelope, under
// the status given by the input's first two bytes.

#include "FuzzSupport.h"

#include "client/ApiError.h"

using namespace pallix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const qint64 status = (qint64(data[0]) << 8 | data[1]) % 1000;
    const QByteArray body = fuzz::bytes(data + 2, size - 2);
    const PallixAPIError error = PallixAPIError::fromErrorAnswer(status, body);
    fuzz::check(error.status == status, "the error does not keep the answer's status");
    fuzz::check(!error.code.isEmpty(), "an error without a code");
    fuzz::check(!error.message.trimmed().isEmpty(), "an error without a sentence to show");
    fuzz::check(!error.message.contains(QChar(0)), "a sentence with a NUL", error.message);
    if (error.details) {
        fuzz::check(!error.details->isEmpty(), "details present but empty");
        for (const QStringList& messages : *error.details) {
            fuzz::check(!messages.isEmpty(), "a field without messages");
        }
    }
    // The same answer reads the same way twice.
    const PallixAPIError again = PallixAPIError::fromErrorAnswer(status, body);
    fuzz::check(again.code == error.code && again.message == error.message && again.details == error.details,
                "one answer read two ways");
    return 0;
}
