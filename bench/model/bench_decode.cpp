// Decoding a large sync page into records, against a plain parse of the same bytes; and
// encoding the snapshot's messages, against dumping the same JSON tree.

#include "model/FastPages.h"
#include "model/MessagePage.h"
#include "model/SyncEvent.h"

#include <benchmark/benchmark.h>

#include "BenchKit.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace pallix;
using benchkit::medianMs;

namespace {

constexpr int kMessages = 10'000;

// syncPage passes i % 50, so fifty different senders recur, each written out in full in 200
// messages. Every seventh number is a bot: 0, 7, 14 and so on.
Json userJson(int n) {
    const std::string id = "user-" + std::to_string(n);
    return Json{{"id", id},
                {"username", "member" + std::to_string(n)},
                {"display_name", "Member Number " + std::to_string(n)},
                {"qualified_id", id + "@bench.space"},
                {"server_id", "bench.space"},
                {"is_local", true},
                {"is_bot", n % 7 == 0},
                {"is_admin", false},
                {"is_owner", false},
                {"status", "active"},
                {"avatar_url", "/api/client/v1/users/" + id + "/avatar"},
                {"timezone", "Europe/Berlin"},
                {"last_seen_at", "2026-01-01T09:00:00.000Z"}};
}

// Built from the index alone, with no clock or random values, so each run decodes the same bytes.
// Messages go round 20 rooms, 500 to a room, and optional fields appear at fixed intervals to vary
// their shape.
QByteArray syncPage() {
    Json events = Json::array();
    for (int i = 0; i < kMessages; ++i) {
        Json message{{"id", "msg-" + std::to_string(i)},
                     {"room_id", "room-" + std::to_string(i % 20)},
                     {"room_sequence", i + 1},
                     {"text", "Pushed the fix for the flaky upload test, see https://ci.example/run/" +
                                  std::to_string(i) + " — **please** review before the standup."},
                     {"sender", userJson(i % 50)},
                     {"client_message_id", "6f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                     {"mentions", Json::array({"user-1", "user-2"})},
                     {"mentions_everyone", false},
                     {"created_at", "2026-01-01T10:00:00.123Z"}};
        // Holds for 3334 of the 10,000 messages. The emoji, like the dash in the text, put
        // multi-byte UTF-8 in the strings to be parsed.
        if (i % 3 == 0) {
            message["reactions"] = Json::array({{{"emoji", "👍"}, {"count", 3}, {"me", true}},
                                                {{"emoji", "🎉"}, {"count", 1}, {"me", false}}});
        }
        // One message in ten, 1000 in all, carries an attachment, whose ids repeat those of the
        // message around it.
        if (i % 10 == 0) {
            message["attachments"] = Json::array({{{"id", "att-" + std::to_string(i)},
                                                   {"room_id", "room-" + std::to_string(i % 20)},
                                                   {"message_id", "msg-" + std::to_string(i)},
                                                   {"filename", "screenshot.png"},
                                                   {"mime_type", "image/png"},
                                                   {"byte_size", 482113},
                                                   {"status", "ready"},
                                                   {"created_at", "2026-01-01T10:00:00Z"},
                                                   {"preview_ready", true}}});
        }
        if (i % 5 == 0) {
            message["parent_id"] = "msg-" + std::to_string(i - i % 25);
        }
        // The message is moved into its envelope, so every optional field has to be set before
        // this point.
        events.push_back({{"type", "message.created"},
                          {"event_id", "evt-" + std::to_string(i)},
                          {"cursor", i + 1},
                          {"room_id", "room-" + std::to_string(i % 20)},
                          {"created_at", "2026-01-01T10:00:00.123Z"},
                          {"payload", {{"message", std::move(message)}}}});
    }
    // The page's cursor equals that of its last event: index 9999 has cursor 10,000, which is
    // kMessages.
    const Json page{{"events", std::move(events)},
                    {"cursor", kMessages},
                    {"has_more", false},
                    {"rooms", Json::array()},
                    {"reset", false}};
    return QByteArray::fromStdString(page.dump());
}

// Built on the first call and kept, so all benchmarks and ratios read the same bytes and the
// references stay valid until exit.
const QByteArray& page() {
    static const QByteArray bytes = syncPage();
    return bytes;
}

// Reads payload.message without a check, so it is meant for pages whose events all carry a
// message, as those of syncPage do.
QList<Message> messagesOf(const SyncResponse& response) {
    QList<Message> messages;
    for (const SyncEvent& event : response.events) {
        messages.append(*event.payload.message);
    }
    return messages;
}

// The base of the decode ratio. DoNotOptimize keeps the compiler from dropping the unused result,
// and freeing the tree falls within the timed call, as freeing the records does in recordDecode.
void plainParse() {
    const Json value = Json::parse(page().constBegin(), page().constEnd());
    benchmark::DoNotOptimize(value);
}

// As the client reads a sync page.
void recordDecode() {
    const SyncResponse response = decodeSyncPage(page());
    benchmark::DoNotOptimize(response);
}

void BM_PlainParse(benchmark::State& state) {
    for (auto _ : state) {
        plainParse();
    }
    // Lets the report show bytes per second: iterations times the page size.
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

void BM_DecodeSyncPage(benchmark::State& state) {
    for (auto _ : state) {
        recordDecode();
    }
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(BM_DecodeSyncPage)->Unit(benchmark::kMillisecond);

// The tree is parsed outside the loop, so the time is that of dumping. It holds the event
// envelopes too, which is why main builds a tree of the messages alone for its encode ratio.
void BM_DumpTree(benchmark::State& state) {
    const OrderedJson tree = OrderedJson::parse(page().constBegin(), page().constEnd());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.dump());
    }
}
BENCHMARK(BM_DumpTree)->Unit(benchmark::kMillisecond);

// Decoding happens once, before the loop; what is timed is building the JSON value from the
// records and then dumping it.
void BM_EncodeMessages(benchmark::State& state) {
    const QList<Message> messages = messagesOf(decode<SyncResponse>(page()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(json::writeValue(messages).dump());
    }
}
BENCHMARK(BM_EncodeMessages)->Unit(benchmark::kMillisecond);

} // namespace

// Runs the registered benchmarks first, then times the same work again with medianMs, because the
// ratios need pairs of plain numbers to divide.
int main(int argc, char** argv) {
    if (!benchkit::runBenchmarks(&argc, argv)) {
        return 1;
    }

    // The ratios the model is held to: records cost at most half again a plain parse.
    const double parse = medianMs(plainParse);
    const double decodeTime = medianMs(recordDecode);
    // The same page read into the same type by the general decode, to show what decodeSyncPage
    // gains over it; below 1 in the printout means decodeSyncPage is faster.
    const double treeDecode = medianMs([] { benchmark::DoNotOptimize(decode<SyncResponse>(page())); });
    const OrderedJson tree = OrderedJson::parse(page().constBegin(), page().constEnd());
    // Takes the messages out of their envelopes, so that both sides of the encode ratio write the
    // same content.
    OrderedJson messageTree = OrderedJson::array();
    for (const auto& event : tree["events"]) {
        messageTree.push_back(event["payload"]["message"]);
    }
    const QList<Message> messages = messagesOf(decode<SyncResponse>(page()));
    const double dump = medianMs([&] { benchmark::DoNotOptimize(messageTree.dump()); });
    const double encodeTime = medianMs([&] { benchmark::DoNotOptimize(json::writeValue(messages).dump()); });
    std::printf("\nsync page: %d messages, %.1f MB\n", kMessages, page().size() / 1e6);
    // For example, 60 ms for records against 40 ms for the parse prints 1.50, just within the
    // goal.
    std::printf("decode ratio (records / plain parse): %.2f  (%.1f ms / %.1f ms, goal <= 1.5)\n",
                decodeTime / parse, decodeTime, parse);
    std::printf("sync page, fast parser / Json tree: %.2f  (%.1f ms / %.1f ms)\n", decodeTime / treeDecode,
                decodeTime, treeDecode);
    benchkit::summary("sync page decode, records / plain parse", decodeTime / parse, 1.5);
    // The same messages as a history page, without the event envelopes around them.
    Json history{{"messages", Json::array()}, {"has_more", true}};
    const Json syncTree = Json::parse(page().constBegin(), page().constEnd());
    // Copies each message, leaving syncTree whole. The order of the page is kept.
    for (const auto& event : syncTree["events"]) {
        history["messages"].push_back(event["payload"]["message"]);
    }
    const QByteArray historyBytes = QByteArray::fromStdString(history.dump());
    // History gets a parse time of its own: without envelopes its bytes are fewer, so the sync
    // page's figure would be the wrong divisor.
    const double historyParse = medianMs(
        [&] { benchmark::DoNotOptimize(Json::parse(historyBytes.constBegin(), historyBytes.constEnd())); });
    const double historyDecode = medianMs([&] { benchmark::DoNotOptimize(decodeMessagePage(historyBytes)); });
    // Same bytes and record type as the line above, through the general decode, as with the sync
    // page.
    const double historyTree = medianMs([&] { benchmark::DoNotOptimize(decode<MessagePage>(historyBytes)); });
    std::printf("history page decode ratio (records / plain parse): %.2f  (%.1f ms / %.1f ms)\n",
                historyDecode / historyParse, historyDecode, historyParse);
    std::printf("history page, fast parser / Json tree: %.2f  (%.1f ms / %.1f ms)\n",
                historyDecode / historyTree, historyDecode, historyTree);
    // What a room waits for before its first rows: the page parsed and its newest messages read.
    const double historyHead = medianMs([&] {
        // The reader is constructed inside the timed call, so its work on the whole page counts
        // along with reading the 60 messages.
        MessagePageReader reader(historyBytes);
        benchmark::DoNotOptimize(reader.head(60));
    });
    std::printf("history page, its first 60 messages / the whole page: %.2f  (%.1f ms / %.1f ms)\n",
                historyHead / historyDecode, historyHead, historyDecode);
    // The numerator includes turning records into a JSON value, while the divisor dumps a tree
    // that is already there, so the excess over 1 is mostly the cost of that conversion.
    std::printf("encode ratio (records / dump of the same tree): %.2f  (%.1f ms / %.1f ms)\n",
                encodeTime / dump, encodeTime, dump);
    return 0;
}
