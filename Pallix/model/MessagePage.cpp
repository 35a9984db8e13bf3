#include "model/MessagePage.h"

#include "model/FastJson.h"
#include "model/FastPages.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace pallix {

namespace {

constexpr auto kPageFields = std::tuple{
    json::field("messages", &MessagePage::messages),
    json::field("has_more", &MessagePage::has_more),
};

constexpr auto kHitFields = std::tuple{
    json::field("message", &SearchHit::message),
    json::field("room", &SearchHit::room),
};

constexpr auto kResultsFields = std::tuple{
    json::field("data", &SearchResults::data),
    json::field("next_cursor", &SearchResults::next_cursor),
    json::field("has_more", &SearchResults::has_more),
};

constexpr auto kSavedFields = std::tuple{
    json::field("data", &SavedMessagePage::data),
    json::field("next_cursor", &SavedMessagePage::next_cursor),
    json::field("has_more", &SavedMessagePage::has_more),
};

constexpr auto kCommandFields = std::tuple{
    json::field("name", &SlashCommand::name),
    json::field("description", &SlashCommand::description),
    json::field("arguments", &SlashCommand::arguments),
};

constexpr auto kCommandsFields = std::tuple{json::field("commands", &CommandsResponse::commands)};

} // namespace

template <> MessagePage fromJson<MessagePage>(const Json& value) {
    return json::decodeRecord<MessagePage>(value, kPageFields);
}
template <> MessagePage json::fromFast<MessagePage>(const json::FastValue& value) {
    return json::decodeRecord<MessagePage>(value, kPageFields);
}

MessagePage decodeMessagePage(const QByteArray& bytes) {
    return json::decodeWithFastParser<MessagePage>(bytes);
}

struct MessagePageReader::Parsed {
    explicit Parsed(const QByteArray& text)
        : bytes(text) {}
    QByteArray bytes;
    std::optional<json::FastDocument> document; // the whole page, parsed
    std::optional<MessagePage> whole;           // read at once: refused by the fast parser, or small
    qsizetype next = 0;                         // the first message not read yet
    qsizetype ahead = -1;                       // the messages read ahead of the parse, if any
    bool aheadRestRead = false;
    QList<Message> headMessages; // those messages, to be checked against the page
    bool headHeld = true;
    bool hasMore = false;

    // Parses the whole page; reads it whole at once when the fast parser refuses it.
    void parse() {
        if (document) {
            return;
        }
        document.emplace(bytes);
        if (!document->root()) {
            whole = fromJson<MessagePage>(parseJson(bytes));
            hasMore = whole->has_more;
        }
    }
};

MessagePageReader::MessagePageReader(const QByteArray& bytes)
    : m_parsed(std::make_unique<Parsed>(bytes)) {}

MessagePageReader::~MessagePageReader() = default;

namespace {

// Messages [from, to) of the page's list, with the errors reading the whole list gives.
QList<Message> readMessages(const json::FastValue& list, qsizetype from, qsizetype to) {
    QList<Message> out;
    out.reserve(to - from);
    qsizetype index = 0;
    for (const json::FastValue item : list) {
        if (index >= to) {
            break;
        }
        if (index >= from) {
            try {
                out.append(json::fromFast<Message>(item));
            } catch (DecodingError& error) {
                error.prependIndex(index);
                error.prependKey("messages");
                throw;
            }
        }
        ++index;
    }
    return out;
}

} // namespace

namespace {

// Finds the extent of JSON values without checking them: enough to cut a page's first messages
// out of its bytes. Whatever it cannot follow ends the scan; the page is then read the plain way.
class ValueScanner {
public:
    ValueScanner(const char* begin, const char* end)
        : m_at(begin)
        , m_end(end) {}

    const char* at() const { return m_at; }
    // Skips white space; false at the end.
    bool skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
            ++m_at;
        }
        return m_at < m_end;
    }
    // Takes the character c after white space.
    bool take(char c) {
        if (!skipSpace() || *m_at != c) {
            return false;
        }
        ++m_at;
        return true;
    }
    bool peek(char c) { return skipSpace() && *m_at == c; }
    // A string without escapes, as keys are; its text.
    std::optional<std::string_view> plainString() {
        if (!take('"')) {
            return std::nullopt;
        }
        const char* start = m_at;
        while (m_at < m_end && *m_at != '"') {
            if (*m_at == '\\') {
                return std::nullopt;
            }
            ++m_at;
        }
        if (m_at == m_end) {
            return std::nullopt;
        }
        return std::string_view(start, size_t(m_at++ - start));
    }
    // Skips one value of any kind.
    bool skipValue() {
        if (!skipSpace()) {
            return false;
        }
        int depth = 0;
        do {
            if (m_at == m_end) {
                return false;
            }
            const char c = *m_at;
            if (c == '"') {
                if (!skipString()) {
                    return false;
                }
            } else if (c == '{' || c == '[') {
                ++depth;
                ++m_at;
            } else if (c == '}' || c == ']') {
                if (--depth < 0) {
                    return false;
                }
                ++m_at;
            } else if (depth == 0) {
                // A literal or number ends where a delimiter begins.
                while (m_at < m_end && !std::strchr(",]} \n\r\t", *m_at)) {
                    ++m_at;
                }
            } else {
                ++m_at;
            }
        } while (depth > 0);
        return true;
    }

private:
    bool skipString() {
        ++m_at;
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '\\') {
                ++m_at;
            } else if (c == '"') {
                return true;
            }
        }
        return false;
    }

    const char* m_at;
    const char* m_end;
};

// The first count messages of a page whose list holds more than atLeast, read without parsing the
// rest of the page. Nothing when the page is not such a page or a message of the head does not
// read: the page is then read the plain way, which gives its error.
std::optional<QList<Message>> readHeadAhead(const QByteArray& bytes, qsizetype count, qsizetype atLeast) {
    ValueScanner scan(bytes.constData(), bytes.constData() + bytes.size());
    if (!scan.take('{')) {
        return std::nullopt;
    }
    for (bool first = true;; first = false) {
        if (!first && !scan.take(',')) {
            return std::nullopt;
        }
        const std::optional<std::string_view> key = scan.plainString();
        if (!key || !scan.take(':')) {
            return std::nullopt;
        }
        if (*key == "messages") {
            break;
        }
        if (!scan.skipValue()) {
            return std::nullopt;
        }
    }
    if (!scan.take('[')) {
        return std::nullopt;
    }
    // Each message is parsed on its own from its bytes, and read by the same reader as in a page.
    simdjson::dom::parser messageParser;
    QList<Message> head;
    head.reserve(count);
    for (qsizetype index = 0; index <= atLeast; ++index) {
        if ((index > 0 && !scan.take(',')) || !scan.peek('{')) {
            return std::nullopt;
        }
        const char* start = scan.at();
        if (!scan.skipValue()) {
            return std::nullopt;
        }
        if (index >= count) {
            continue;
        }
        simdjson::dom::element element;
        if (messageParser.parse(start, size_t(scan.at() - start), true).get(element) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        try {
            head.append(json::fromFast<Message>(json::FastValue(element)));
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }
    return head;
}

} // namespace

MessagePage MessagePageReader::head(qsizetype count, qsizetype atOnceUpTo) {
    Parsed& parsed = *m_parsed;
    if (count > 0) {
        if (std::optional<QList<Message>> ahead =
                readHeadAhead(parsed.bytes, count, std::max(count, atOnceUpTo))) {
            parsed.ahead = count;
            parsed.next = count;
            parsed.headMessages = *ahead;
            return MessagePage{std::move(*ahead), false};
        }
    }
    parsed.parse();
    if (parsed.whole) {
        parsed.next = parsed.whole->messages.size();
        return *parsed.whole;
    }
    const json::FastValue root = *parsed.document->root();
    const std::optional<json::FastValue> list = root.is_object() ? root.member("messages") : std::nullopt;
    if (!list || !list->is_array() || qsizetype(list->size()) <= std::max(count, atOnceUpTo)) {
        parsed.whole = json::fromFast<MessagePage>(root);
        parsed.hasMore = parsed.whole->has_more;
        parsed.next = parsed.whole->messages.size();
        return *parsed.whole;
    }
    MessagePage page;
    // The messages are read before has_more, as reading the whole page does: a page wrong in both
    // places fails on the message.
    page.messages = readMessages(*list, 0, count);
    parsed.next = count;
    try {
        page.has_more = json::required<bool>(root, "has_more");
    } catch (const DecodingError&) {
        // Reading the whole page throws the error it meets first.
        static_cast<void>(json::fromFast<MessagePage>(root));
        throw;
    }
    parsed.hasMore = page.has_more;
    return page;
}

bool MessagePageReader::hasRest() const {
    const Parsed& parsed = *m_parsed;
    if (parsed.ahead >= 0) {
        return !parsed.aheadRestRead;
    }
    if (parsed.whole) {
        return parsed.next < parsed.whole->messages.size();
    }
    const std::optional<json::FastValue> list = parsed.document->root()->member("messages");
    return list && parsed.next < qsizetype(list->size());
}

QList<Message> MessagePageReader::rest() {
    Parsed& parsed = *m_parsed;
    if (parsed.ahead >= 0) {
        if (std::exchange(parsed.aheadRestRead, true)) {
            return {};
        }
        // The page is read whole now, as at once, and its errors are those; the head read ahead
        // must be its first messages (a page could name its list twice, and the last one counts).
        MessagePage page = decodeMessagePage(parsed.bytes);
        parsed.hasMore = page.has_more;
        parsed.headHeld =
            page.messages.size() > parsed.ahead &&
            std::equal(parsed.headMessages.cbegin(), parsed.headMessages.cend(), page.messages.cbegin());
        parsed.headMessages.clear();
        parsed.next = page.messages.size();
        return parsed.headHeld ? page.messages.mid(parsed.ahead) : std::move(page.messages);
    }
    if (parsed.whole) {
        QList<Message> out = parsed.whole->messages.mid(parsed.next);
        parsed.next = parsed.whole->messages.size();
        return out;
    }
    const json::FastValue list = *parsed.document->root()->member("messages");
    const qsizetype size = qsizetype(list.size());
    QList<Message> out = readMessages(list, parsed.next, size);
    parsed.next = size;
    return out;
}

bool MessagePageReader::headHeld() const {
    return m_parsed->headHeld;
}

bool MessagePageReader::hasMore() const {
    return m_parsed->hasMore;
}

template <> SearchHit fromJson<SearchHit>(const Json& value) {
    return json::decodeRecord<SearchHit>(value, kHitFields);
}
template <> SearchResults fromJson<SearchResults>(const Json& value) {
    return json::decodeRecord<SearchResults>(value, kResultsFields);
}
template <> SavedMessagePage fromJson<SavedMessagePage>(const Json& value) {
    return json::decodeRecord<SavedMessagePage>(value, kSavedFields);
}
template <> SlashCommand fromJson<SlashCommand>(const Json& value) {
    return json::decodeRecord<SlashCommand>(value, kCommandFields);
}
template <> CommandsResponse fromJson<CommandsResponse>(const Json& value) {
    return json::decodeRecord<CommandsResponse>(value, kCommandsFields);
}

template <> CommandResponse fromJson<CommandResponse>(const Json& value) {
    json::requireObject(value);
    CommandResponse response;
    // A notice, even an empty one, wins; otherwise the reply object itself is the message.
    response.notice = json::optional<QString>(value, "notice");
    if (!response.notice) {
        response.message = fromJson<Message>(value);
    }
    return response;
}

} // namespace pallix
