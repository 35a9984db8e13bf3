// The timeline's Markdown: block reader, inline reader and the rich-text renderer. Whatever the
// message, the rich text must be well-formed: every "<" opens a tag the renderer writes, attributes
// are quoted and hold no markup, tags nest and close, text carries only the renderer's entities, and
// anchors only point where a link may lead.

#include "FuzzSupport.h"

#include "common/InlineMarkdown.h"
#include "common/MarkdownBlocks.h"
#include "conversation/MessageText.h"

#include <QRegularExpression>
#include <QStringList>

using namespace pallix;

namespace {

const QStringList kContainerTags = {QStringLiteral("a"),   QStringLiteral("span"),  QStringLiteral("b"),
                                    QStringLiteral("i"),   QStringLiteral("s"),     QStringLiteral("p"),
                                    QStringLiteral("pre"), QStringLiteral("table"), QStringLiteral("tr"),
                                    QStringLiteral("th"),  QStringLiteral("td")};

// Walks the text once, keeping the names of the open tags as a stack in open. Each pass of the
// loop starts outside a tag, so a tag is consumed whole, an entity is consumed whole, and anything
// else moves on by one character.
void checkRichText(const QString& html) {
    // Applied to what stands between the angle brackets. For a href="x" the first capture is a and
    // the second is the attribute list with its leading space. A single-quoted or unquoted value
    // does not match, nor does a capital letter in a name.
    static const QRegularExpression openTag(QStringLiteral(R"re(^([a-z]+)((?: [a-z-]+="[^"<>]*")*)$)re"));
    static const QRegularExpression attribute(QStringLiteral(R"re( ([a-z-]+)="([^"<>]*)")re"));
    static const QRegularExpression entity(QStringLiteral(R"re(&(amp|lt|gt|quot|nbsp|#39);)re"));
    QStringList open;
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        if (c == u'>') {
            fuzz::fail("a raw > in the text", html);
        }
        if (c == u'&') {
            // Anchoring makes the entity start exactly at i. A plain search would accept a bare
            // ampersand as long as some valid entity followed later in the text.
            const auto match = entity.match(html, i, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption);
            fuzz::check(match.hasMatch(), "a raw & in the text", html.mid(i, 40));
            i += match.capturedLength();
            continue;
        }
        if (c != u'<') {
            ++i;
            continue;
        }
        // The first closing bracket ends the tag, even inside quotes. A value that holds a raw one
        // is therefore cut short, loses its closing quote and fails the openTag pattern below.
        const qsizetype close = html.indexOf(u'>', i);
        fuzz::check(close > i, "an unterminated tag", html.mid(i, 80));
        const QString tag = html.mid(i + 1, close - i - 1);
        // Moved on before the branches, so each continue below resumes just after the tag.
        i = close + 1;
        // The one tag written without a partner; it must not reach the stack, or the final check
        // would report it as open.
        if (tag == QLatin1String("br/")) {
            continue;
        }
        if (tag.startsWith(u'/')) {
            const QString name = tag.mid(1);
            // Emptiness is tested first because last() needs a non-empty list. Only the innermost
            // open tag may close, so b and i closed in the wrong order fail here.
            fuzz::check(!open.isEmpty() && open.last() == name, "a closing tag out of order", html);
            open.removeLast();
            continue;
        }
        const auto match = openTag.match(tag);
        fuzz::check(match.hasMatch(), "a malformed tag", tag);
        const QString name = match.captured(1);
        fuzz::check(kContainerTags.contains(name), "a tag the renderer does not write", tag);
        // openTag has already proved that this capture is nothing but attributes, so the looser
        // pattern cannot skip over malformed parts between two matches.
        auto attributes = attribute.globalMatch(match.captured(2));
        while (attributes.hasNext()) {
            const auto a = attributes.next();
            if (a.captured(1) == QLatin1String("href")) {
                QString address = a.captured(2);
                // Undoes the escaping to get the address a click would open. The ampersand goes
                // last: &amp;quot; must end as the text &quot; and not as a quote character.
                address.replace(QLatin1String("&quot;"), QLatin1String("\""))
                    .replace(QLatin1String("&amp;"), QLatin1String("&"));
                fuzz::check(isShownAsLink(address), "an anchor to an address that may not open", address);
            }
        }
        open.append(name);
    }
    fuzz::check(open.isEmpty(), "tags left open", html);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    // Two names resolve, in any letter case, and others are unknown. The id behind "odd" holds a
    // quote, angle brackets and an ampersand, so a renderer that puts ids into attributes
    // unescaped fails checkRichText.
    const ChannelLookup lookup = [](const QString& name) -> std::optional<QString> {
        if (name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("r1");
        }
        if (name.compare(QLatin1String("odd"), Qt::CaseInsensitive) == 0) {
            return QStringLiteral("a\"b<c>&/d");
        }
        return std::nullopt;
    };

    const QList<PallixMarkdownBlock> blocks = parseMarkdownBlocks(text);
    for (const PallixMarkdownBlock& block : blocks) {
        if (block.isTable()) {
            fuzz::check(!block.rows().isEmpty(), "a table without rows");
            for (const QStringList& row : block.rows()) {
                // Each row is measured against the first, which the check above has shown to
                // exist.
                fuzz::check(row.size() == block.rows().first().size(), "a table row of another width");
            }
        }
    }
    for (const RenderedMarkdownBlock& rendered : renderMarkdownBlocks(blocks, lookup)) {
        // The block's own text and each table cell are checked as separate fragments, so a tag may
        // not open in one and close in another.
        checkRichText(rendered.html);
        for (const QStringList& row : rendered.cellsHtml) {
            for (const QString& cell : row) {
                checkRichText(cell);
            }
        }
    }
    checkRichText(renderMessageHtml(text, lookup));

    // The inline readers alone keep every character they do not take as markup.
    const RichRuns runs = parseMessageInline(text);
    // Only an upper bound: markup may be dropped, so shorter text passes, but the reader may not
    // add characters.
    fuzz::check(runs.plainText().size() <= text.size(), "the inline reader made text up");
    checkRichText(renderRunsHtml(runs));
    return 0;
}
