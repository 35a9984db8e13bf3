#pragma once

#include "model/Json.h"

#include <QByteArray>

#include <optional>
#include <type_traits>

namespace pallix {

template <class T> struct ReplyDecoder {
    static T decode(const QByteArray& body) { return pallix::decode<T>(body); }
};
// An optional reply: the literal null gives no record.
template <class T> struct ReplyDecoder<std::optional<T>> {
    static std::optional<T> decode(const QByteArray& body) { return pallix::decodeOptional<T>(body); }
};

// The body of a successful answer as the reply type; failures are the decoder's own errors.
template <class T> T decodeReply(const QByteArray& body) { return ReplyDecoder<T>::decode(body); }

} // namespace pallix
