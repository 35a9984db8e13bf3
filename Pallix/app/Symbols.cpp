/*
 * Translates the symbol names used by the views into icon names of the symbol font. Both functions
 * read one shared constant table: symbolIconName() gives the icon and falls back to a question
 * mark for names it does not find, while hasSymbol() tells whether a name has an entry at all. The
 * two vocabularies overlap in spelling but not in meaning, so a name must be translated exactly
 * once. For example, "star.fill" becomes "star", and translating that result again would give
 * "star_border", the outlined icon instead of the solid one.
 */
#include "app/Symbols.h"

#include <QHash>

namespace pallix {

namespace {

// The one table from the symbol names the views use to icons of the symbol font.
const QHash<QString, QString>& table() {
    // Built on the first call and shared afterwards; the language makes that first initialisation
    // thread-safe, and the table is constant from then on. Keys are the views' names and values
    // the font's ligature names, so a misspelt value compiles but does not draw the intended icon.
    // Several pairs put the outlined icon under the plain name and the solid one under ".fill":
    // "bookmark" gives "bookmark_border" and "bookmark.fill" gives "bookmark". Two keys may share
    // an icon, as "doc" and "doc.fill" share "description", so the table cannot be read backwards.
    // Keys must stay unique, because a QHash keeps one value per key.
    static const QHash<QString, QString> names = {
        {QStringLiteral("app.badge"), QStringLiteral("apps")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("arrow.down.to.line"), QStringLiteral("download")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("swap_horiz")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow_forward")},
        {QStringLiteral("arrow.up"), QStringLiteral("arrow_upward")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("swap_vert")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("north_east")},
        {QStringLiteral("arrowshape.turn.up.left"), QStringLiteral("reply")},
        {QStringLiteral("at"), QStringLiteral("alternate_email")},
        {QStringLiteral("bell"), QStringLiteral("notifications_none")},
        {QStringLiteral("bookmark"), QStringLiteral("bookmark_border")},
        {QStringLiteral("bookmark.fill"), QStringLiteral("bookmark")},
        {QStringLiteral("bookmark.slash"), QStringLiteral("bookmark_remove")},
        {QStringLiteral("bubble.left"), QStringLiteral("chat_bubble_outline")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("forum")},
        {QStringLiteral("calendar"), QStringLiteral("calendar_today")},
        {QStringLiteral("camera"), QStringLiteral("photo_camera")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.bubble"), QStringLiteral("mark_chat_read")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("check_box")},
        {QStringLiteral("chevron.down"), QStringLiteral("expand_more")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron_left")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        {QStringLiteral("chevron.up"), QStringLiteral("expand_less")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("unfold_more")},
        {QStringLiteral("circle"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("circle.lefthalf.filled"), QStringLiteral("contrast")},
        {QStringLiteral("clock"), QStringLiteral("schedule")},
        {QStringLiteral("doc"), QStringLiteral("description")},
        {QStringLiteral("doc.fill"), QStringLiteral("description")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("content_copy")},
        {QStringLiteral("doc.richtext"), QStringLiteral("article")},
        {QStringLiteral("ellipsis"), QStringLiteral("more_horiz")},
        {QStringLiteral("envelope.badge"), QStringLiteral("mark_email_unread")},
        {QStringLiteral("exclamationmark.bubble"), QStringLiteral("feedback")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("error_outline")},
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("error")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("warning_amber")},
        {QStringLiteral("face.smiling"), QStringLiteral("sentiment_satisfied_alt")},
        {QStringLiteral("folder"), QStringLiteral("folder_open")},
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("house"), QStringLiteral("home")},
        {QStringLiteral("internaldrive"), QStringLiteral("storage")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("list_alt")},
        {QStringLiteral("lock"), QStringLiteral("lock_outline")},
        {QStringLiteral("lock.fill"), QStringLiteral("lock")},
        {QStringLiteral("lock.shield"), QStringLiteral("security")},
        {QStringLiteral("macbook"), QStringLiteral("laptop")},
        {QStringLiteral("macwindow"), QStringLiteral("web_asset")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("mic.fill"), QStringLiteral("mic")},
        {QStringLiteral("mic.slash.fill"), QStringLiteral("mic_off")},
        {QStringLiteral("network"), QStringLiteral("language")},
        {QStringLiteral("number"), QStringLiteral("tag")},
        {QStringLiteral("paperclip"), QStringLiteral("attach_file")},
        {QStringLiteral("pencil"), QStringLiteral("edit")},
        {QStringLiteral("person"), QStringLiteral("person_outline")},
        {QStringLiteral("person.2"), QStringLiteral("people_outline")},
        {QStringLiteral("person.badge.minus"), QStringLiteral("remove_circle_outline")},
        {QStringLiteral("square"), QStringLiteral("check_box_outline_blank")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("share")},
        {QStringLiteral("person.2.fill"), QStringLiteral("people")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("account_circle")},
        {QStringLiteral("person.crop.circle.badge.questionmark"), QStringLiteral("person_search")},
        {QStringLiteral("phone.down.fill"), QStringLiteral("call_end")},
        {QStringLiteral("phone.fill"), QStringLiteral("call")},
        {QStringLiteral("photo"), QStringLiteral("image")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("photo_library")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help_outline")},
        {QStringLiteral("rectangle.badge.xmark"), QStringLiteral("cancel_presentation")},
        {QStringLiteral("rectangle.inset.filled.and.person.filled"), QStringLiteral("co_present")},
        {QStringLiteral("rectangle.inset.filled.on.rectangle"), QStringLiteral("screen_share")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("logout")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("tune")},
        {QStringLiteral("speaker.slash"), QStringLiteral("volume_off")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("volume_up")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("edit_note")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("grid_view")},
        {QStringLiteral("star"), QStringLiteral("star_border")},
        {QStringLiteral("star.fill"), QStringLiteral("star")},
        {QStringLiteral("star.slash"), QStringLiteral("star_outline")},
        {QStringLiteral("tablecells"), QStringLiteral("table_chart")},
        {QStringLiteral("text.bubble"), QStringLiteral("chat")},
        {QStringLiteral("text.cursor"), QStringLiteral("text_fields")},
        {QStringLiteral("ticket"), QStringLiteral("confirmation_number")},
        {QStringLiteral("trash"), QStringLiteral("delete_outline")},
        {QStringLiteral("video.fill"), QStringLiteral("videocam")},
        {QStringLiteral("video.slash.fill"), QStringLiteral("videocam_off")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel")},
    };
    // Handing out a reference is fine here because the table is a static that lives until the
    // process exits; callers look names up without copying it.
    return names;
}

} // namespace

// The lookup is exact and case-sensitive, and no shorter name is tried. "bell" gives
// "notifications_none", but "bell.fill" has no entry and gives "help_outline" rather than the icon
// of "bell". A new variant used by a view therefore needs its own entry in the table.
QString symbolIconName(const QString& symbol) {
    return table().value(symbol, QStringLiteral("help_outline"));
}

// Comparing the result of symbolIconName() with "help_outline" cannot replace this check:
// "questionmark.circle" is a real entry with that very icon, so it would look like an unknown
// name. Here it gives true, while a name without an entry gives false.
bool hasSymbol(const QString& symbol) {
    return table().contains(symbol);
}

} // namespace pallix
