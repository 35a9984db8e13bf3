// Reading and rendering 10,000 message texts like the demo Space's, against a plain deep copy of
// the same texts.

#include "common/MarkdownBlocks.h"
#include "conversation/MessageText.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "BenchKit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace pallix;
using benchkit::medianMs;

namespace {

// Three workloads walk the same list of texts: one copies the characters, one parses them into
// blocks, one parses and renders. Each is registered with Google Benchmark, then main times it
// again with medianMs and divides the two Markdown times by the copy's time. The list is built on
// the first call of messages() and shared from then on, so that first call also carries the cost
// of reading the seed file.
constexpr int kMessages = 10'000;

void collectTexts(const QJsonValue& value, QStringList& texts) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Both conditions must hold, so an object with a text but no room_sequence is passed over.
        // The walk still goes on into its children, and into those of a match.
        if (object.contains("room_sequence") && object.value("text").isString()) {
            texts.append(object.value("text").toString());
        }
        for (const QJsonValue& child : object) {
            collectTexts(child, texts);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& child : value.toArray()) {
            collectTexts(child, texts);
        }
    }
}

const QStringList& messages() {
    static const QStringList texts = [] {
        // The path hangs on where this source file was at compile time, so the seed is found only
        // while the source tree is still there.
        const auto seed =
            std::filesystem::path(__FILE__).parent_path() / "../../tools/testspace/seed/demo.json";
        QFile file(QString::fromStdString(seed.string()));
        QStringList source;
        if (file.open(QIODevice::ReadOnly)) {
            collectTexts(QJsonDocument::fromJson(file.readAll()).object(), source);
        }
        // An unopened file, unparsable JSON and a seed without messages all end here, with four
        // samples that cover plain text, a channel mention, a code fence and a table.
        if (source.isEmpty()) {
            source = {"Good morning everyone! Standup notes are in the doc as usual.",
                      "Not sure, maybe ask in #engineering?", "Config:\n\n```json\n{\"a\": 1}\n```",
                      "| a | b |\n|---|---|\n| 1 | 2 |"};
        }
        QStringList out;
        out.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            // Texts repeat in turn: with the four samples, index 5 takes source[1] and each sample
            // appears 2,500 times.
            out.append(source[i % source.size()]);
        }
        return out;
    }();
    return texts;
}

std::optional<QString> channel(const QString& name) {
    static const QHash<QString, QString> rooms{{"engineering", "room-eng"},
                                               {"random", "room-random"},
                                               {"general", "room-general"},
                                               {"design", "room-design"}};
    // Keys are lower case, so "Engineering" finds "room-eng"; an unknown name gives nullopt.
    const auto it = rooms.constFind(name.toLower());
    return it == rooms.cend() ? std::nullopt : std::make_optional(*it);
}

void deepCopy() {
    for (const QString& text : messages()) {
        // Building from pointer and length forces an allocation and a copy of the characters;
        // copying the QString itself would only raise a reference count.
        QString copy(text.constData(), text.size());
        benchmark::DoNotOptimize(copy);
    }
}

void parseOnly() {
    for (const QString& text : messages()) {
        benchmark::DoNotOptimize(parseMarkdownBlocks(text));
    }
}

void parseAndRender() {
    for (const QString& text : messages()) {
        benchmark::DoNotOptimize(renderMarkdownBlocks(parseMarkdownBlocks(text), &channel));
    }
}

void BM_DeepCopy(benchmark::State& state) {
    for (auto _ : state)
        deepCopy();
}
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);

void BM_ParseBlocks(benchmark::State& state) {
    for (auto _ : state)
        parseOnly();
}
BENCHMARK(BM_ParseBlocks)->Unit(benchmark::kMillisecond);

void BM_ParseAndRender(benchmark::State& state) {
    for (auto _ : state)
        parseAndRender();
}
BENCHMARK(BM_ParseAndRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!benchkit::runBenchmarks(&argc, argv)) {
        return 1;
    }

    const double copy = medianMs(deepCopy);
    const double parse = medianMs(parseOnly);
    const double render = medianMs(parseAndRender);
    qsizetype characters = 0;
    for (const QString& text : messages())
        characters += text.size();
    std::printf("\n%d messages, %lld characters\n", kMessages, static_cast<long long>(characters));
    std::printf("parse ratio (blocks / deep copy): %.1f  (%.2f ms / %.3f ms)\n", parse / copy, parse, copy);
    // Milliseconds times 1000 over the message count gives microseconds each: 50 ms for 10,000
    // messages is 5 us.
    std::printf(
        "parse+render ratio (rich text / deep copy): %.1f  (%.2f ms / %.3f ms, %.2f us per message)\n",
        render / copy, render, copy, render * 1000.0 / kMessages);
    return 0;
}
