// Channel content records (links, widgets, dashboard blocks, a web widget's page) and what the panel
// makes of them: rows, sizes, load rules, addresses and the sandboxed page.

#include "FuzzSupport.h"

#include "content/ContentRecords.h"
#include "content/ContentRows.h"
#include "content/ContentRules.h"

#include <QDateTime>
#include <QTimeZone>

using namespace pallix;

namespace {

// Parses the input once and tries the same document as each record type in turn; what decodes goes
// on to the functions that use it. A DecodingError only means that the document is not that
// record, so it becomes an empty result and the next type is tried. Any other exception escapes
// and ends the run as a finding.
template <class T> std::optional<T> tryDecode(const Json& document) {
    try {
        return fromJson<T>(document);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Most results are ignored, since these calls only have to return. The time is fixed so that an
// input behaves the same on every run.
void useWidget(const RoomWidget& widget) {
    widgetRow(widget);
    for (const DashboardBlock& block : widget.blocks) {
        blockRow(block);
    }
    freshnessText(freshnessOf(widget, QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc())));
    widgetFrameHeight(widget, widgetFrameWidth(widget, 640));
    widgetShouldLoad(widget, true, false);
    widgetTaskKey(QStringLiteral("a1"), widget, true, 0);
    widgetRefreshMs(widget);
    if (widget.source_url) {
        if (const auto url = openableURL(*widget.source_url)) {
            fuzz::check(url->userInfo().isEmpty(), "an openable address with user information");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json document;
    try {
        document = parseJson(fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    if (const auto content = tryDecode<RoomContentResponse>(document)) {
        for (const RoomLink& link : content->links) {
            linkRow(link);
            openableURL(link.url);
        }
        for (const RoomWidget& widget : content->widgets) {
            useWidget(widget);
        }
    }
    if (const auto widget = tryDecode<RoomWidget>(document)) {
        useWidget(*widget);
    }
    if (const auto block = tryDecode<DashboardBlock>(document)) {
        blockRow(*block);
    }
    if (const auto link = tryDecode<RoomLink>(document)) {
        linkRow(*link);
    }
    // Nothing further is done with these two types; only their decoding is exercised.
    tryDecode<DashboardPoint>(document);
    tryDecode<DashboardAction>(document);
    if (const auto page = tryDecode<UrlWidgetContent>(document)) {
        // The widget's HTML stays inside the one srcdoc attribute of the outer page.
        const QString outer = widgetPage(page->html);
        // The searched text is 8 characters long, so start is the first character of the
        // attribute's value. When it is missing, indexOf gives -1 and start is 7, which the check
        // below refuses.
        const qsizetype start = outer.indexOf(QLatin1String("srcdoc=\"")) + 8;
        const qsizetype end = outer.lastIndexOf(QLatin1String("\"></iframe>"));
        fuzz::check(start > 8 && end >= start, "the outer page lost its frame");
        const QString attribute = outer.mid(start, end - start);
        // A raw quote would end the attribute early and let the rest of the widget's HTML become
        // part of the outer page.
        fuzz::check(!attribute.contains(u'"') && !attribute.contains(u'<') && !attribute.contains(u'>'),
                    "the widget's HTML escapes its attribute", attribute);
    }
    return 0;
}
