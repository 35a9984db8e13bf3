/*
 * Turns one stretch of inline Markdown into runs of text with attributes, in two passes. The first
 * pass scans left to right, gathering plain characters in a buffer and turning code spans, links
 * and runs of emphasis characters into items. The second pairs the emphasis runs and adds their
 * intent bits to the items between them; characters left unpaired come out as plain text. The
 * buffer has to be flushed before an item is pushed, or the text would change order. The message
 * dialect cuts the text at "++" first and reads each piece by itself, so emphasis and links cannot
 * reach across such a mark.
 */
#include "common/InlineMarkdown.h"

#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace pallix {

// Compares only with the last run, which is enough to keep neighbours merged as long as runs enter
// through here. Empty runs are dropped, and the reader relies on that: emphasis characters that
// were all used up, and links with an empty label, arrive as empty text and vanish.
void RichRuns::append(const TextRun& run) {
    if (run.text.isEmpty()) {
        return;
    }
    if (!m_runs.isEmpty() && m_runs.last().sameAttributes(run)) {
        m_runs.last().text += run.text;
    } else {
        m_runs.append(run);
    }
}

void RichRuns::append(const RichRuns& other) {
    for (const TextRun& run : other.m_runs) {
        append(run);
    }
}

QString RichRuns::plainText() const {
    QString text;
    for (const TextRun& run : m_runs) {
        text += run.text;
    }
    return text;
}

// The mutable runs() lets a caller change attributes in place, which can leave equal neighbours or
// empty runs behind. Taking the list out and appending every run again merges and drops them.
void RichRuns::normalize() {
    QList<TextRun> runs;
    runs.swap(m_runs);
    for (const TextRun& run : runs) {
        append(run);
    }
}

qsizetype bareLinkLength(const QString& s, qsizetype i) {
    // Near the end of the text mid() returns fewer characters, so the comparison fails instead of
    // reading past the end. The scheme is matched in lower case only.
    if (!(s.mid(i, 7) == QLatin1String("http://") || s.mid(i, 8) == QLatin1String("https://"))) {
        return 0;
    }
    if (i > 0 && (s[i - 1].isLetterOrNumber() || s[i - 1] == u'/')) {
        return 0;
    }
    qsizetype j = i;
    // Control characters end an address too: no address holds one, and a link destination may not.
    while (j < s.size() && !s[j].isSpace() && s[j] != u'<' && s[j] != u'`' && s[j] >= u' ' &&
           s[j] != u'\x7f') {
        ++j;
    }
    // Trailing punctuation stays text; a closing parenthesis only when unbalanced.
    while (j > i) {
        const QChar last = s[j - 1];
        if (QStringLiteral("?!.,:;*_~'\"").contains(last)) {
            --j;
        } else if (last == u')') {
            const QString candidate = s.mid(i, j - i);
            if (candidate.count(u'(') < candidate.count(u')')) {
                --j;
            } else {
                break;
            }
        } else {
            break;
        }
    }
    if (s.mid(i, j - i).endsWith(QLatin1String("://"))) {
        return 0;
    }
    return j - i;
}

namespace {

// One piece of the scanned text. An ordinary item carries its text, intents and link; a delimiter
// item is a run of one emphasis character and is described by ch and count instead of text.
struct Item {
    QString text;
    unsigned intents = InlinePlain;
    QString link;
    bool delimiter = false;
    QChar ch;
    // Characters of the run not yet used by a pairing. It shrinks during pairing, and what remains
    // is shown as typed.
    int count = 0;
    // The length as typed, kept because the rule of three below compares original lengths, not
    // what is left.
    int original = 0;
    bool canOpen = false;
    bool canClose = false;
};

// The characters a backslash can escape; before any other character except a line break the
// backslash stays visible.
bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

bool isWhite(QChar c) {
    return c.isSpace();
}

bool isPunctuationChar(QChar c) {
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

// Reads one text once: the items gather in a member that read() does not reset, so a second call
// would add the same text again.
class InlineReader {
public:
    InlineReader(QString text, bool allowLinks)
        : m_text(std::move(text))
        , m_links(allowLinks) {}

    // Pairing needs the whole item list, so it runs after the scan. A delimiter with a count of 0
    // becomes an empty string, which the append drops.
    RichRuns read() {
        parse();
        processEmphasis();
        RichRuns out;
        for (const Item& item : m_items) {
            TextRun run;
            run.text = item.delimiter ? QString(item.count, item.ch) : item.text;
            run.intents = item.intents;
            run.link = item.link;
            out.append(run);
        }
        return out;
    }

private:
    const QString m_text;
    // False while reading a link's label, where bracket links and bare addresses stay text.
    // Autolinks in angle brackets are still read there, and the outer link then replaces their
    // address.
    bool m_links;
    std::vector<Item> m_items;
    QString m_buffer;

    // Closes the plain text gathered so far into an item. Whoever pushes an item calls this first,
    // so that the text before it also comes before it in the list.
    void flush() {
        if (!m_buffer.isEmpty()) {
            Item item;
            item.text = m_buffer;
            m_items.push_back(std::move(item));
            m_buffer.clear();
        }
    }

    // Each reader returns the index after what it consumed, or, for links, autolinks and entities,
    // the same index when nothing matched. In that case the switch is left with break and the
    // character is added as plain text, so the loop moves forward either way.
    void parse() {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_text[i];
            switch (c.unicode()) {
            case u'\\':
                if (i + 1 < n && isAsciiPunctuation(m_text[i + 1])) {
                    m_buffer += m_text[i + 1];
                    i += 2;
                } else if (i + 1 < n && m_text[i + 1] == u'\n') {
                    m_buffer += u'\n'; // a hard break keeps its line break, loses the backslash
                    i += 2;
                } else {
                    // Only the backslash is taken; the next character is read in the normal way
                    // and may still start markup.
                    m_buffer += c;
                    ++i;
                }
                continue;
            case u'`':
                i = readCodeSpan(i);
                continue;
            case u'*':
            case u'_':
            case u'~':
                i = readDelimiterRun(i);
                continue;
            case u'[':
                if (m_links) {
                    if (const qsizetype next = readLink(i); next > i) {
                        i = next;
                        continue;
                    }
                }
                break;
            case u'<':
                if (const qsizetype next = readAutolink(i); next > i) {
                    i = next;
                    continue;
                }
                break;
            case u'&':
                if (const qsizetype next = readEntity(i); next > i) {
                    i = next;
                    continue;
                }
                break;
            case u'h':
                if (m_links) {
                    if (const qsizetype next = readBareLink(i); next > i) {
                        i = next;
                        continue;
                    }
                }
                break;
            default:
                break;
            }
            m_buffer += c;
            ++i;
        }
        flush();
    }

    qsizetype backtickRun(qsizetype i) const {
        qsizetype j = i;
        while (j < m_text.size() && m_text[j] == u'`') {
            ++j;
        }
        return j - i;
    }

    // The end of the code span opening at i, or -1 when no run of the same length closes it.
    qsizetype codeSpanEnd(qsizetype i, qsizetype* contentStart, qsizetype* contentEnd) const {
        const qsizetype run = backtickRun(i);
        qsizetype j = i + run;
        while (j < m_text.size()) {
            if (m_text[j] == u'`') {
                const qsizetype other = backtickRun(j);
                if (other == run) {
                    *contentStart = i + run;
                    *contentEnd = j;
                    return j + other;
                }
                // A run of another length is content and is skipped whole, never split to fit. In
                // "`a``b`" the pair in the middle is passed over and the span holds "a``b".
                j += other;
            } else {
                ++j;
            }
        }
        return -1;
    }

    qsizetype readCodeSpan(qsizetype i) {
        qsizetype from = 0;
        qsizetype to = 0;
        const qsizetype end = codeSpanEnd(i, &from, &to);
        if (end < 0) {
            // Without a closing run all the backticks become text at once, so a shorter part of
            // the same run is not tried as an opener.
            m_buffer += QString(backtickRun(i), u'`');
            return i + backtickRun(i);
        }
        QString code = m_text.mid(from, to - from);
        for (QChar& ch : code) {
            if (ch == u'\n' || ch == u'\r') {
                ch = u' ';
            }
        }
        // One space at each end is padding that lets code begin or end with a backtick: "`` `a`
        // ``" yields "`a`". Code made only of blanks keeps them all.
        if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && !code.trimmed().isEmpty()) {
            code = code.mid(1, code.size() - 2);
        }
        flush();
        Item item;
        item.text = code;
        item.intents = InlineCode;
        m_items.push_back(std::move(item));
        return end;
    }

    // Records a run of one emphasis character and decides from its two neighbours whether it may
    // open or close. What it pairs with is settled later in processEmphasis().
    qsizetype readDelimiterRun(qsizetype i) {
        const QChar ch = m_text[i];
        qsizetype j = i;
        while (j < m_text.size() && m_text[j] == ch) {
            ++j;
        }
        const int count = int(j - i);
        // Three or more tildes are plain text, so the pairing step only meets runs of one or two.
        if (ch == u'~' && count > 2) {
            m_buffer += m_text.mid(i, count);
            return j;
        }
        // The edges of the text count as spaces, which lets a run at the very start open and one
        // at the very end close.
        const QChar before = i > 0 ? m_text[i - 1] : QChar(u' ');
        const QChar after = j < m_text.size() ? m_text[j] : QChar(u' ');
        const bool leftFlanking =
            !isWhite(after) && (!isPunctuationChar(after) || isWhite(before) || isPunctuationChar(before));
        const bool rightFlanking =
            !isWhite(before) && (!isPunctuationChar(before) || isWhite(after) || isPunctuationChar(after));
        flush();
        Item item;
        item.delimiter = true;
        item.ch = ch;
        item.count = item.original = count;
        // An underscore inside a word does neither: both runs in "snake_case_name" touch letters
        // on each side, so they stay text. An asterisk in the same place may both open and close.
        if (ch == u'_') {
            item.canOpen = leftFlanking && (!rightFlanking || isPunctuationChar(before));
            item.canClose = rightFlanking && (!leftFlanking || isPunctuationChar(after));
        } else {
            item.canOpen = leftFlanking;
            item.canClose = rightFlanking;
        }
        m_items.push_back(std::move(item));
        return j;
    }

    // [label](destination "title"); returns i when the text there is no link.
    qsizetype readLink(qsizetype i) {
        // Finds the bracket that matches the opening one. Inner brackets are counted, escaped
        // characters are passed over, and code spans are jumped as a whole, so a bracket inside
        // code does not end the label.
        qsizetype depth = 1;
        qsizetype j = i + 1;
        for (; j < m_text.size() && depth > 0; ++j) {
            const QChar c = m_text[j];
            if (c == u'\\' && j + 1 < m_text.size()) {
                ++j;
            } else if (c == u'`') {
                qsizetype from = 0;
                qsizetype to = 0;
                const qsizetype end = codeSpanEnd(j, &from, &to);
                // One less than the end, because the loop's own increment follows.
                j = (end < 0 ? j + backtickRun(j) : end) - 1;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']') {
                --depth;
            }
        }
        if (depth != 0) {
            return i;
        }
        // The increment ran once more after the match, so the closing bracket is the character
        // before j.
        const qsizetype close = j - 1;
        qsizetype k = close + 1;
        if (k >= m_text.size() || m_text[k] != u'(') {
            return i;
        }
        ++k;
        const auto skipSpace = [&] {
            while (k < m_text.size() && (m_text[k] == u' ' || m_text[k] == u'\t' || m_text[k] == u'\n')) {
                ++k;
            }
        };
        skipSpace();
        QString destination;
        // The form in angle brackets may hold spaces: "[a](<b c>)" leads to "b c". A line break or
        // another "<" inside makes the whole thing text.
        if (k < m_text.size() && m_text[k] == u'<') {
            ++k;
            while (k < m_text.size() && m_text[k] != u'>') {
                if (m_text[k] == u'\n' || m_text[k] == u'<') {
                    return i;
                }
                if (m_text[k] == u'\\' && k + 1 < m_text.size() && isAsciiPunctuation(m_text[k + 1])) {
                    ++k;
                }
                destination += m_text[k++];
            }
            if (k >= m_text.size()) {
                return i;
            }
            ++k;
        } else {
            // Without angle brackets, balanced parentheses belong to the address and the first
            // unmatched one ends it: "[a](b(c))" leads to "b(c)". White space or a control
            // character ends it as well, and an inner parenthesis still open at that point means
            // no link.
            int parens = 0;
            while (k < m_text.size()) {
                const QChar c = m_text[k];
                if (c.isSpace() || c.unicode() < 0x20) {
                    break;
                }
                if (c == u'\\' && k + 1 < m_text.size() && isAsciiPunctuation(m_text[k + 1])) {
                    destination += m_text[k + 1];
                    k += 2;
                    continue;
                }
                if (c == u'(') {
                    ++parens;
                } else if (c == u')') {
                    if (parens == 0) {
                        break;
                    }
                    --parens;
                }
                destination += c;
                ++k;
            }
            if (parens != 0) {
                return i;
            }
        }
        skipSpace();
        // A title must be closed for the link to count, but its text is dropped, since a run holds
        // only the address.
        if (k < m_text.size() && (m_text[k] == u'"' || m_text[k] == u'\'' || m_text[k] == u'(')) {
            const QChar closing = m_text[k] == u'(' ? QChar(u')') : m_text[k];
            ++k;
            while (k < m_text.size() && m_text[k] != closing) {
                if (m_text[k] == u'\\' && k + 1 < m_text.size()) {
                    ++k;
                }
                ++k;
            }
            if (k >= m_text.size()) {
                return i;
            }
            ++k;
            skipSpace();
        }
        if (k >= m_text.size() || m_text[k] != u')') {
            return i;
        }
        // From here on the link is certain. The earlier returns come before any change to the
        // buffer or the items, so the caller can go on with the bracket as plain text.
        flush();
        // A link cannot hold another link; its label is read on its own.
        InlineReader label(m_text.mid(i + 1, close - i - 1), false);
        // Emphasis in the label is resolved inside it, so an unpaired asterisk there comes back as
        // text and cannot pair with one outside. The runs return as ordinary items, and emphasis
        // around the link can still add its own bits to them.
        const RichRuns runs = label.read();
        for (const TextRun& run : runs.runs()) {
            Item item;
            item.text = run.text;
            item.intents = run.intents;
            item.link = destination;
            m_items.push_back(std::move(item));
        }
        if (runs.isEmpty()) {
            // "[](address)" still shows nothing but keeps its place for emphasis around it.
            Item item;
            item.link = destination;
            m_items.push_back(std::move(item));
        }
        return k + 1;
    }

    qsizetype readAutolink(qsizetype i) {
        // \G ties the match to index i; without it the search would run ahead and find an autolink
        // further on. The same holds for the two patterns after it.
        static const QRegularExpression uri(
            QStringLiteral("\\G<([A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>\\x00-\\x1f]*)>"));
        static const QRegularExpression email(QStringLiteral(
            "\\G<([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[a-zA-Z0-9](?:[a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?"
            "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])?)*)>"));
        if (const auto m = uri.match(m_text, i); m.hasMatch()) {
            pushLink(m.captured(1), m.captured(1));
            return m.capturedEnd();
        }
        if (const auto m = email.match(m_text, i); m.hasMatch()) {
            pushLink(m.captured(1), QStringLiteral("mailto:") + m.captured(1));
            return m.capturedEnd();
        }
        return i;
    }

    // A web address typed without link syntax becomes a link too.
    qsizetype readBareLink(qsizetype i) {
        const qsizetype length = bareLinkLength(m_text, i);
        if (length == 0) {
            return i;
        }
        const QString address = m_text.mid(i, length);
        pushLink(address, address);
        return i + length;
    }

    // The decoded character goes straight into the buffer and is not scanned again, so
    // "&#42;a&#42;" shows asterisks instead of emphasis.
    qsizetype readEntity(qsizetype i) {
        static const QRegularExpression entity(
            QStringLiteral("\\G&(?:#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6})|(amp|lt|gt|quot|apos|nbsp));"));
        const auto m = entity.match(m_text, i);
        if (!m.hasMatch()) {
            return i;
        }
        char32_t code = 0;
        if (m.hasCaptured(1)) {
            code = m.captured(1).toUInt();
        } else if (m.hasCaptured(2)) {
            code = m.captured(2).toUInt(nullptr, 16);
        } else {
            static const QHash<QString, char32_t> named{
                {QStringLiteral("amp"), U'&'},   {QStringLiteral("lt"), U'<'},
                {QStringLiteral("gt"), U'>'},    {QStringLiteral("quot"), U'"'},
                {QStringLiteral("apos"), U'\''}, {QStringLiteral("nbsp"), 0xA0}};
            code = named.value(m.captured(3));
        }
        // Zero, values past the Unicode range and lone surrogates are no characters; they become
        // the replacement character.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            code = 0xFFFD;
        }
        m_buffer += QString::fromUcs4(&code, 1);
        return m.capturedEnd();
    }

    void pushLink(const QString& label, const QString& address) {
        flush();
        Item item;
        item.text = label;
        item.link = address;
        m_items.push_back(std::move(item));
    }

    // Walks the delimiters from left to right; each one that can close looks back for the nearest
    // fitting opener. The stack holds indexes into m_items in rising order. Entries leave the
    // stack, but the items are neither moved nor removed, so the references taken here stay valid.
    // For "***a***" the first round uses two characters from each side for strong, the second uses
    // the last one for emphasis, and "a" carries both.
    void processEmphasis() {
        std::vector<int> stack;
        for (int k = 0; k < int(m_items.size()); ++k) {
            if (m_items[size_t(k)].delimiter) {
                stack.push_back(k);
            }
        }
        QHash<int, int> bottoms; // per closer kind: the item index below which no opener is looked for
        size_t ci = 0;
        while (ci < stack.size()) {
            Item& closer = m_items[size_t(stack[ci])];
            if (!closer.canClose || closer.count == 0) {
                ++ci;
                continue;
            }
            // The kind covers all that the search below asks of a closer: its character, whether
            // it can also open, and its length modulo 3. A search that failed for one closer
            // therefore fails for later ones of the same kind over the same openers, which saves
            // repeated walks back.
            const int key = int(closer.ch.unicode()) * 8 + (closer.canOpen ? 4 : 0) + closer.original % 3;
            // The limit is an item index rather than a stack position, because positions shift
            // when entries are erased; -1 sets no limit.
            const int bottom = bottoms.value(key, -1);
            int found = -1;
            for (int k = int(ci) - 1; k >= 0 && stack[size_t(k)] > bottom; --k) {
                const Item& opener = m_items[size_t(stack[size_t(k)])];
                if (opener.ch != closer.ch || !opener.canOpen || opener.count == 0) {
                    continue;
                }
                if (closer.ch == u'~') {
                    // Tildes pair only with a run of equal length, so "~~a~" stays text.
                    if (opener.count != closer.count) {
                        continue;
                    }
                } else if ((opener.canClose || closer.canOpen) &&
                           (opener.original + closer.original) % 3 == 0 &&
                           !(opener.original % 3 == 0 && closer.original % 3 == 0)) {
                    // When one of the two runs could both open and close, lengths adding up to a
                    // multiple of 3 do not pair unless both are multiples of 3. In "*a**b*" the
                    // middle pair is passed over (1 + 2), and the outer asterisks emphasize
                    // "a**b".
                    continue;
                }
                found = k;
                break;
            }
            if (found < 0) {
                bottoms.insert(key, ci > 0 ? stack[ci - 1] : -1);
                // A run that can only close has no further use and leaves the stack, though its
                // item still prints. One that can also open stays for closers to come.
                if (!closer.canOpen) {
                    stack.erase(stack.begin() + long(ci));
                } else {
                    ++ci;
                }
                continue;
            }
            Item& opener = m_items[size_t(stack[size_t(found)])];
            int used = 0;
            unsigned intent = 0;
            if (closer.ch == u'~') {
                used = opener.count;
                intent = InlineStrikethrough;
            } else {
                used = (opener.count >= 2 && closer.count >= 2) ? 2 : 1;
                intent = used == 2 ? InlineStrong : InlineEmphasized;
            }
            // Everything strictly between the two is marked, code, links and leftover delimiters
            // included. Bits are added, so nested emphasis adds up.
            for (int k = stack[size_t(found)] + 1; k < stack[ci]; ++k) {
                m_items[size_t(k)].intents |= intent;
            }
            opener.count -= used;
            closer.count -= used;
            // Delimiters in between lose their chance to pair, or spans could overlap: in "*a ~b*
            // c~" the asterisks match and both tildes stay text.
            stack.erase(stack.begin() + found + 1, stack.begin() + long(ci));
            // The closer has moved to just behind the opener, or into its place when the opener is
            // spent. It is visited again while it has characters left.
            ci = size_t(found) + 1;
            if (opener.count == 0) {
                stack.erase(stack.begin() + found);
                ci = size_t(found);
            }
            if (closer.count == 0) {
                stack.erase(stack.begin() + long(ci));
            }
        }
    }
};

} // namespace

RichRuns parseInlineMarkdown(const QString& text) {
    InlineReader reader(text, true);
    return reader.read();
}

// The marks are searched in the raw text before any Markdown is read, so they split even a code
// span or a link. "a ++b++ c" becomes "a ", an underlined "b" and " c".
RichRuns parseMessageInline(const QString& text) {
    RichRuns result;
    qsizetype cursor = 0;
    const QLatin1String marker("++");
    while (true) {
        const qsizetype open = text.indexOf(marker, cursor);
        if (open < 0) {
            break;
        }
        const qsizetype close = text.indexOf(marker, open + 2);
        // A mark without a partner ends the search with the cursor unmoved, so it stays visible as
        // part of the remaining text.
        if (close < 0) {
            break;
        }
        result.append(parseInlineMarkdown(text.mid(cursor, open - cursor)));
        RichRuns underlined = parseInlineMarkdown(text.mid(open + 2, close - open - 2));
        for (TextRun run : underlined.runs()) {
            // Set on a copy before appending, because the merge compares attributes and would
            // otherwise join the run to plain text before it.
            run.underline = true;
            result.append(run);
        }
        cursor = close + 2;
    }
    result.append(parseInlineMarkdown(text.mid(cursor)));
    return result;
}

} // namespace pallix
