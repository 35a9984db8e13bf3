#include "model/MessagePage.h"

#include "model/FastJson.h"
#include "model/FastPages.h"

#include <algorithm>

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
    explicit Parsed(const QByteArray& bytes)
        : document(bytes) {}
    json::FastDocument document;
    std::optional<MessagePage> whole; // read at once: refused by the fast parser, or small
    qsizetype next = 0;               // the first message not read yet
};

MessagePageReader::MessagePageReader(const QByteArray& bytes)
    : m_parsed(std::make_unique<Parsed>(bytes)) {
    if (!m_parsed->document.root()) {
        m_parsed->whole = fromJson<MessagePage>(parseJson(bytes));
    }
}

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

MessagePage MessagePageReader::head(qsizetype count, qsizetype atOnceUpTo) {
    Parsed& parsed = *m_parsed;
    if (parsed.whole) {
        parsed.next = parsed.whole->messages.size();
        return *parsed.whole;
    }
    const json::FastValue root = *parsed.document.root();
    const std::optional<json::FastValue> list = root.is_object() ? root.member("messages") : std::nullopt;
    if (!list || !list->is_array() || qsizetype(list->size()) <= std::max(count, atOnceUpTo)) {
        parsed.whole = json::fromFast<MessagePage>(root);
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
    return page;
}

bool MessagePageReader::hasRest() const {
    if (m_parsed->whole) {
        return m_parsed->next < m_parsed->whole->messages.size();
    }
    const std::optional<json::FastValue> list = m_parsed->document.root()->member("messages");
    return list && m_parsed->next < qsizetype(list->size());
}

QList<Message> MessagePageReader::rest() {
    Parsed& parsed = *m_parsed;
    if (parsed.whole) {
        QList<Message> out = parsed.whole->messages.mid(parsed.next);
        parsed.next = parsed.whole->messages.size();
        return out;
    }
    const json::FastValue list = *parsed.document.root()->member("messages");
    const qsizetype size = qsizetype(list.size());
    QList<Message> out = readMessages(list, parsed.next, size);
    parsed.next = size;
    return out;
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
