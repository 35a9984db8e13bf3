#pragma once

#include "common/InlineMarkdown.h"
#include "common/MarkdownBlocks.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pallix {

// Finds a channel room by a name as typed after "#" (any case); nothing when unknown.
using ChannelLookup = std::function<std::optional<QString>(const QString& name)>;

// "pallix://channel/<room id, percent-encoded as a path>".
QString channelLinkAddress(const QString& roomID);

// '#name' references to known channels become channel links coloured as links.
void linkChannelReferences(RichRuns& text, const ChannelLookup& lookup);
// Code runs get the code font and colours; other runs with an address that opens get the link
// colour, underlined unless they point into the app ("pallix").
void styleMessageLinks(RichRuns& text);
// The three steps for one text block or table cell.
RichRuns attributedMessageText(const QString& text, const ChannelLookup& lookup);

// Colours the rich text is written with.
struct MessageTextColors {
    QColor action{QStringLiteral("#2f6fed")};
    QColor codeText{QStringLiteral("#e6e8ee")};
    QColor codeBackground{QStringLiteral("#1d2230")};
};

// Only these addresses become clickable: web and mail open in the system, "pallix" stays inside.
bool isShownAsLink(const QString& address);

// Escaped rich text of a run list for Qt Quick's Text.RichText: every character of the message is
// escaped; only the markup written here (b, i, s, u, code font, colour spans, safe anchors, br)
// reaches the text engine. Spaces and line breaks are kept as typed.
QString renderRunsHtml(const RichRuns& text, const MessageTextColors& colors = {});

// One block ready for display.
struct RenderedMarkdownBlock {
    PallixMarkdownBlock::Kind kind = PallixMarkdownBlock::Kind::Text;
    QString html;                 // text blocks
    QString language;             // code blocks: lower-cased for the header
    QString source;               // code blocks: exactly the source, for copying and plain display
    QList<QStringList> cellsHtml; // tables: rich text of every cell, header row first
};

QList<RenderedMarkdownBlock> renderMarkdownBlocks(const QList<PallixMarkdownBlock>& blocks,
                                                  const ChannelLookup& lookup,
                                                  const MessageTextColors& colors = {});
// The whole message as one rich text (code as preformatted text, tables as HTML tables), for
// places that show a message in a single text item.
QString renderMessageHtml(const QString& messageText, const ChannelLookup& lookup,
                          const MessageTextColors& colors = {});

// What activating a link in message text does.
struct MessageLinkRoute {
    enum class Kind { Ignore, Channel, App, External };
    Kind kind = Kind::Ignore;
    QString roomID; // Channel
    QUrl url;       // App and External
};
MessageLinkRoute routeMessageLink(const QUrl& address);

} // namespace pallix
