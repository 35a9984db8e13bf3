/*
 * Turns message text into rich text and decides what its links do. A text block or table cell is
 * parsed into runs, channel references get addresses, the runs are styled, and renderRunsHtml
 * writes them as escaped markup; code blocks bypass the runs and keep their raw source.
 * renderMessageHtml joins the blocks from renderMarkdownBlocks into one string. routeMessageLink
 * reads back the addresses that channelLinkAddress writes, so the two must agree on their form.
 */
#include "conversation/MessageText.h"

#include <QRegularExpression>

namespace pallix {

QString channelLinkAddress(const QString& roomID) {
    // The set allowed in a URL path: unreserved, sub-delims, ":" and "@" (and "/").
    return QStringLiteral("pallix://channel/") +
           QString::fromLatin1(QUrl::toPercentEncoding(roomID, QByteArrayLiteral("!$&'()*+,;=:@/")));
}

namespace {

// True for the characters that keep a following "#name" from being a reference. So "abc#dev" and
// "##dev" stay plain, while "(#dev" can become a link.
bool isReferenceBoundary(char32_t c) {
    if (c == U'_' || c == U'#') {
        return true;
    }
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Needs an index of at least 1. A surrogate pair is joined into one code point, because
// QChar::category would report a single half as a surrogate and not as the letter the pair forms.
// An unpaired half is returned as it is.
char32_t codePointBefore(const QString& text, qsizetype index) {
    const QChar low = text[index - 1];
    if (low.isLowSurrogate() && index >= 2 && text[index - 2].isHighSurrogate()) {
        return QChar::surrogateToUcs4(text[index - 2], low);
    }
    return low.unicode();
}

} // namespace

void linkChannelReferences(RichRuns& text, const ChannelLookup& lookup) {
    // A name has 1 to 64 characters: one letter or digit, then optionally up to 62 that may
    // include hyphens and a closing letter or digit. In "#dev-" only "#dev" matches and the hyphen
    // stays ordinary text.
    static const QRegularExpression reference(QStringLiteral("#([a-z0-9](?:[a-z0-9-]{0,62}[a-z0-9])?)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString plain = text.plainText();
    if (!plain.contains(u'#')) {
        return;
    }
    const QList<TextRun>& runs = text.runs();
    QList<qsizetype> starts; // offset of each run in the plain text
    starts.reserve(runs.size() + 1);
    qsizetype offset = 0;
    for (const TextRun& run : runs) {
        starts.append(offset);
        offset += run.text.size();
    }
    // The extra entry holds the total length, so starts[r + 1] is the end of run r for the last
    // run too.
    starts.append(offset);

    struct Link {
        qsizetype start;
        qsizetype end;
        QString address;
    };
    QList<Link> links;
    qsizetype firstRun = 0; // matches come left to right, so the run search only moves forward
    auto matches = reference.globalMatch(plain);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        if (start > 0 && isReferenceBoundary(codePointBefore(plain, start))) {
            continue;
        }
        // Stops at the last run that starts at or before the "#". With runs "see " and "#dev" the
        // starts are 0, 4 and 8, so a match at 4 selects run 1.
        while (firstRun + 1 < runs.size() && starts[firstRun + 1] <= start) {
            ++firstRun;
        }
        // A reference may spread over several runs, such as a bold "#de" followed by a plain "v".
        // The flags stay true while the runs it touches agree with the first one.
        bool sameIntent = true;
        bool sameLink = true;
        for (qsizetype k = firstRun + 1; k < runs.size() && starts[k] < end; ++k) {
            sameIntent = sameIntent && runs[k].intents == runs[firstRun].intents;
            sameLink = sameLink && runs[k].link == runs[firstRun].link;
        }
        if (sameIntent && (runs[firstRun].intents & InlineCode)) {
            continue;
        }
        // A reference inside a written link keeps that link's address. Where its runs differ in
        // their links, the channel address replaces them below.
        if (sameLink && !runs[firstRun].link.isEmpty()) {
            continue;
        }
        // An empty lookup function counts as knowing no channel. The name is passed without its
        // "#" and in the case it was typed.
        const std::optional<QString> roomID = lookup ? lookup(match.captured(1)) : std::nullopt;
        if (roomID) {
            links.append(Link{start, end, channelLinkAddress(*roomID)});
        }
    }
    if (links.isEmpty()) {
        return;
    }

    // One pass: cut the runs at the link edges and mark the pieces inside.
    RichRuns result;
    qsizetype next = 0;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        qsizetype position = starts[r];
        const qsizetype runEnd = starts[r + 1];
        // For "see #dev now" with a link from 4 to 8, the pieces are 0 to 4, 4 to 8 and 8 to 12.
        // Links are in order and do not overlap, so next only moves forward; each piece ends
        // beyond position, so the loop ends. Empty runs are left out of the result.
        while (position < runEnd) {
            while (next < links.size() && links[next].end <= position) {
                ++next;
            }
            TextRun piece = run;
            qsizetype pieceEnd = runEnd;
            if (next < links.size() && links[next].start <= position) {
                pieceEnd = std::min(runEnd, links[next].end);
                piece.link = links[next].address;
                piece.foreground = TextColorRole::Action;
            } else if (next < links.size()) {
                pieceEnd = std::min(runEnd, links[next].start);
            }
            piece.text = run.text.mid(position - starts[r], pieceEnd - position);
            result.append(piece);
            position = pieceEnd;
        }
    }
    // Assigned last, since runs refers to the list inside text until here.
    text = result;
}

// Code is tested first, so a code run that has an address gets the code colours and no link look.
// This also overrides the Action colour that linkChannelReferences may have set on such a piece.
void styleMessageLinks(RichRuns& text) {
    for (TextRun& run : text.runs()) {
        if (run.intents & InlineCode) {
            run.monospace = true;
            run.foreground = TextColorRole::CodeText;
            run.background = TextBackgroundRole::CodeBackground;
        } else if (!run.link.isEmpty() && isShownAsLink(run.link)) {
            // Addresses that never open (other schemes, relative ones) are not dressed as links.
            run.foreground = TextColorRole::Action;
            if (QUrl(run.link).scheme().toLower() != QLatin1String("pallix")) {
                run.underline = true;
            }
        }
    }
    text.normalize();
}

RichRuns attributedMessageText(const QString& text, const ChannelLookup& lookup) {
    RichRuns result = parseMessageInline(text);
    linkChannelReferences(result, lookup);
    styleMessageLinks(result);
    return result;
}

// A relative address has no scheme and so ends in false. Web addresses also need a host, while
// "mailto" and "pallix" are accepted by their scheme alone.
bool isShownAsLink(const QString& address) {
    const QUrl url(address);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("pallix");
}

namespace {

// Escapes one piece of message text; runs of spaces and tabs keep their width, line breaks
// become <br>.
void appendEscaped(QString& out, const QString& text) {
    out.reserve(out.size() + text.size() + 16);
    bool previousSpace = true; // a space at the start of a line would be dropped too
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\n':
        case u'\r':
        case 0x2028:
        case 0x2029:
            out += QLatin1String("<br/>");
            previousSpace = true;
            continue;
        case u' ':
            // Plain spaces in a row would collapse into one, so "a", two spaces and "b" give an
            // ordinary space and then a non-breaking one. The flag starts as true on each call,
            // since the call cannot see whether the run before ended with a space.
            out += previousSpace ? QLatin1String("&nbsp;") : QLatin1String(" ");
            previousSpace = true;
            continue;
        case u'\t':
            out += QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;");
            previousSpace = true;
            continue;
        default:
            if (c.unicode() < 0x20) {
                out += QChar(0xFFFD);
            } else {
                out += c;
            }
            break;
        }
        previousSpace = false;
    }
}

QString colorName(const QColor& color) {
    // HexRgb has no alpha part, so a translucent colour is written as an opaque one.
    return color.name(QColor::HexRgb);
}

} // namespace

QString renderRunsHtml(const RichRuns& text, const MessageTextColors& colors) {
    QString out;
    for (const TextRun& run : text.runs()) {
        QString open;
        QString close;
        // Opening tags are appended and closing tags prepended, so a run that is bold and italic
        // opens b, then i, and closes i, then b.
        const auto wrap = [&](const QString& tagOpen, const QString& tagClose) {
            open += tagOpen;
            close.prepend(tagClose);
        };
        const bool anchor = !run.link.isEmpty() && !(run.intents & InlineCode) && isShownAsLink(run.link);
        if (anchor) {
            // The encoded address is ASCII, so Latin-1 loses nothing; HTML escaping then covers
            // "&" and quotes in the attribute. The template below gets a single arg call, as a
            // second one would take a "%20" in the address for a place marker.
            const QString href = QString::fromLatin1(QUrl(run.link).toEncoded()).toHtmlEscaped();
            wrap(QStringLiteral("<a href=\"%1\">").arg(href), QStringLiteral("</a>"));
        }
        QString style;
        if (run.foreground == TextColorRole::Action) {
            style += QStringLiteral("color:%1;").arg(colorName(colors.action));
        } else if (run.foreground == TextColorRole::CodeText) {
            style += QStringLiteral("color:%1;").arg(colorName(colors.codeText));
        }
        if (run.background == TextBackgroundRole::CodeBackground) {
            style += QStringLiteral("background-color:%1;").arg(colorName(colors.codeBackground));
        }
        if (run.monospace) {
            style += QStringLiteral("font-family:monospace;");
        }
        // Anchors are underlined by the text engine; links into the app are not.
        const bool underline =
            run.underline && (!anchor || !run.link.startsWith(QLatin1String("pallix:"), Qt::CaseInsensitive));
        // An anchor that is not underlined needs an explicit "none", or the engine's own underline
        // would show.
        style += underline ? QStringLiteral("text-decoration:underline;")
                           : (anchor ? QStringLiteral("text-decoration:none;") : QString());
        if (!style.isEmpty()) {
            wrap(QStringLiteral("<span style=\"%1\">").arg(style), QStringLiteral("</span>"));
        }
        if (run.intents & InlineStrong) {
            wrap(QStringLiteral("<b>"), QStringLiteral("</b>"));
        }
        if (run.intents & InlineEmphasized) {
            wrap(QStringLiteral("<i>"), QStringLiteral("</i>"));
        }
        if (run.intents & InlineStrikethrough) {
            wrap(QStringLiteral("<s>"), QStringLiteral("</s>"));
        }
        out += open;
        // Rich text has no padding for a span: thin spaces keep the code's fill off its letters.
        const bool padded = run.background == TextBackgroundRole::CodeBackground && !run.text.isEmpty();
        if (padded) {
            out += QChar(0x2009);
        }
        appendEscaped(out, run.text);
        if (padded) {
            out += QChar(0x2009);
        }
        out += close;
    }
    return out;
}

QList<RenderedMarkdownBlock> renderMarkdownBlocks(const QList<PallixMarkdownBlock>& blocks,
                                                  const ChannelLookup& lookup,
                                                  const MessageTextColors& colors) {
    QList<RenderedMarkdownBlock> rendered;
    rendered.reserve(blocks.size());
    for (const PallixMarkdownBlock& block : blocks) {
        RenderedMarkdownBlock out;
        out.kind = block.kind();
        switch (block.kind()) {
        case PallixMarkdownBlock::Kind::Text:
            out.html = renderRunsHtml(attributedMessageText(block.textValue(), lookup), colors);
            break;
        case PallixMarkdownBlock::Kind::Code:
            out.language = block.language().toLower();
            // Stays raw, unlike html and cellsHtml, which are already escaped: code that puts it
            // into markup has to escape it, as renderMessageHtml does.
            out.source = block.source();
            break;
        case PallixMarkdownBlock::Kind::Table:
            for (const QStringList& row : block.rows()) {
                QStringList cells;
                for (const QString& cell : row) {
                    cells.append(renderRunsHtml(attributedMessageText(cell, lookup), colors));
                }
                out.cellsHtml.append(cells);
            }
            break;
        }
        rendered.append(out);
    }
    return rendered;
}

QString renderMessageHtml(const QString& messageText, const ChannelLookup& lookup,
                          const MessageTextColors& colors) {
    QString out;
    const QList<RenderedMarkdownBlock> blocks =
        renderMarkdownBlocks(parseMarkdownBlocks(messageText), lookup, colors);
    for (const RenderedMarkdownBlock& block : blocks) {
        switch (block.kind) {
        case PallixMarkdownBlock::Kind::Text:
            // The html is finished markup; escaping it again would show its tags as text.
            out += QLatin1String("<p>") + block.html + QLatin1String("</p>");
            break;
        case PallixMarkdownBlock::Kind::Code:
            out += QStringLiteral("<pre style=\"color:%1;background-color:%2;\">")
                       .arg(colorName(colors.codeText), colorName(colors.codeBackground));
            out += block.source.toHtmlEscaped();
            out += QLatin1String("</pre>");
            break;
        case PallixMarkdownBlock::Kind::Table:
            out += QLatin1String("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\">");
            for (qsizetype r = 0; r < block.cellsHtml.size(); ++r) {
                out += QLatin1String("<tr>");
                for (const QString& cell : block.cellsHtml[r]) {
                    out += r == 0 ? QLatin1String("<th align=\"left\">") : QLatin1String("<td>");
                    out += cell;
                    out += r == 0 ? QLatin1String("</th>") : QLatin1String("</td>");
                }
                out += QLatin1String("</tr>");
            }
            out += QLatin1String("</table>");
            break;
        }
    }
    return out;
}

// The route stays Ignore unless a branch sets it, so other schemes, relative addresses, web
// addresses without a host and a "mailto" without a path do nothing.
MessageLinkRoute routeMessageLink(const QUrl& address) {
    MessageLinkRoute route;
    // An address Qt could not parse (a port that is not a number) still reports a scheme and host.
    if (!address.isValid()) {
        return route;
    }
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("pallix")) {
        if (address.host() == QLatin1String("channel")) {
            QString path = address.path(QUrl::FullyEncoded);
            // Slashes are stripped while the path is still encoded, so one that belongs to the id
            // survives: "/a%2F" becomes "a%2F" and is then decoded to "a/".
            while (path.startsWith(u'/')) {
                path.remove(0, 1);
            }
            while (path.endsWith(u'/')) {
                path.chop(1);
            }
            const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
            // Bytes that are not valid UTF-8 decode to the replacement character; the id then
            // keeps its encoded form, as with "%FF".
            const QString roomID = decoded.contains(QChar(0xFFFD)) ? path : decoded;
            if (!roomID.isEmpty()) {
                route.kind = MessageLinkRoute::Kind::Channel;
                route.roomID = roomID;
                return route;
            }
        }
        // A channel address without a room id also ends up here and opens as a general app link.
        route.kind = MessageLinkRoute::Kind::App;
        route.url = address;
        return route;
    }
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !address.host().isEmpty()) {
        route.kind = MessageLinkRoute::Kind::External;
        route.url = address;
    } else if (scheme == QLatin1String("mailto") && !address.path().isEmpty()) {
        route.kind = MessageLinkRoute::Kind::External;
        route.url = address;
    }
    return route;
}

} // namespace pallix
