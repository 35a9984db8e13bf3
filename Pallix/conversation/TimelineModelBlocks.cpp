// The Markdown side of the timeline: a row's text rendered into blocks, cached per message, and
// rendered again only when its text or a channel it names changes.
#include "conversation/TimelineModel.h"

#include "conversation/MessageText.h"
#include "store/Store.h"

#include <algorithm>
#include <atomic>

namespace pallix {

namespace {
// Shared by every model in the process. Relaxed order is enough because the number is only counted
// and read, and no other data is published through it.
std::atomic<quint64> g_renders{0};
} // namespace

quint64 TimelineModel::renderCount() {
    return g_renders.load(std::memory_order_relaxed);
}

// Each cached entry is checked by asking the store again for the names it recorded and comparing
// the answers. A "#general" that named no channel at render time and now gives an id differs, so
// its entry goes. An entry without references never counts as moved.
void TimelineModel::channelsChanged() {
    // Only rows whose "#name" now names another channel (or none) render again.
    QList<int> rows;
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        const bool moved =
            std::any_of(it->references.cbegin(), it->references.cend(), [this](const auto& reference) {
                return m_store && m_store->channelNamed(reference.name) != reference.roomID;
            });
        if (!moved) {
            ++it;
            continue;
        }
        // A message without a row still loses its entry but has nothing to report.
        if (const int row = rowOf(it.key()); row >= 0) {
            rows.append(row);
        }
        // Signals wait until the walk is over: a view answering dataChanged may read the blocks,
        // which inserts into m_blocks and would invalidate this iterator.
        it = m_blocks.erase(it);
    }
    // The hash gives its entries in no fixed order; sorting reports the rows from top to bottom.
    std::sort(rows.begin(), rows.end());
    for (const int row : std::as_const(rows)) {
        emit dataChanged(index(row), index(row), {BlocksRole});
    }
}

QVariantList TimelineModel::cachedBlocks(const Message& message) const {
    auto cached = m_blocks.constFind(message.id);
    // An edit keeps the message id, so the stored text has to match too. On a mismatch the insert
    // below replaces the old entry.
    if (cached != m_blocks.cend() && cached->text == message.text) {
        return cached->blocks;
    }
    QList<ChannelReference> references;
    QVariantList blocks = renderBlocks(message, m_store, &references);
    m_blocks.insert(message.id, CachedBlocks{message.text, blocks, std::move(references)});
    return blocks;
}

QVariantList TimelineModel::renderBlocks(const Message& message, const PallixStore* store,
                                         QList<ChannelReference>* references) {
    g_renders.fetch_add(1, std::memory_order_relaxed);
    QPointer<const PallixStore> guarded = store;
    const ChannelLookup lookup = [guarded, references](const QString& name) -> std::optional<QString> {
        std::optional<QString> roomID = guarded ? guarded->channelNamed(name) : std::nullopt;
        // Failed lookups are recorded as well, so that a channel which later takes the name makes
        // channelsChanged drop the entry.
        if (references) {
            references->append(ChannelReference{name, roomID});
        }
        return roomID;
    };
    MessageTextColors colors;
    colors.action = QColor(QStringLiteral("#1f5fd6")); // the light palette's; dark views swap it
    colors.codeText = QColor(QStringLiteral("#f1f5f8"));
    colors.codeBackground = QColor(QStringLiteral("#0b1a2e"));
    QVariantList blocks;
    for (const RenderedMarkdownBlock& block :
         renderMarkdownBlocks(parseMarkdownBlocks(message.text), lookup, colors)) {
        QVariantMap value;
        switch (block.kind) {
        case PallixMarkdownBlock::Kind::Text:
            value.insert("kind", QStringLiteral("text"));
            value.insert("html", block.html);
            break;
        case PallixMarkdownBlock::Kind::Code:
            value.insert("kind", QStringLiteral("code"));
            value.insert("language", block.language);
            value.insert("source", block.source);
            break;
        case PallixMarkdownBlock::Kind::Table: {
            value.insert("kind", QStringLiteral("table"));
            QVariantList rows;
            for (const QStringList& cells : block.cellsHtml) {
                rows.append(QVariant(cells));
            }
            value.insert("cells", rows);
            // The first row sets the count: a first row of three cells gives 3. The empty check
            // keeps first() from being called on an empty list.
            value.insert("columns", block.cellsHtml.isEmpty() ? 0 : int(block.cellsHtml.first().size()));
            break;
        }
        }
        blocks.append(value);
    }
    return blocks;
}

} // namespace pallix
