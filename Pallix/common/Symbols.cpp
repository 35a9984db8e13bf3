/*
 * Turns the symbol names the views use into text that the icon font draws. One hash maps each name
 * to a single UTF-16 code unit, and the three public functions are short reads of it: symbolText
 * gives the character to lay out, hasSymbol tells whether a name is mapped, and symbolNames lists
 * the names. No function here selects a font, so the caller has to draw the returned text in
 * symbolFontFamily. No set-up call is needed before the first lookup.
 */
#include "common/Symbols.h"

#include <QHash>

namespace pallix {

namespace {

// The one table from the symbol names the views use to icons of the symbol font, by code point
// (the icon's name in the font after each): one character lays out at once, where the font's
// ligature for a name is found by shaping the whole name.
const QHash<QString, char16_t>& table() {
    // The hash is built when table() is first called, and C++ guarantees that this happens once
    // even if several threads arrive together; being const, it can then be read from all of them.
    // Keep each key unique: for a repeated key QHash keeps the later value and gives no warning.
    // Values may repeat, as "doc" and "doc.fill" do with U+E873. Each value must fit one char16_t;
    // the code points used here lie in the private use area, U+E000 to U+F8FF, so none needs a
    // surrogate pair. The order of the rows has no effect on lookups.
    static const QHash<QString, char16_t> names = {
        {QStringLiteral("app.badge"), u'\ue5c3'},                                // apps
        {QStringLiteral("arrow.clockwise"), u'\ue5d5'},                          // refresh
        {QStringLiteral("arrow.down.to.line"), u'\uf090'},                       // download
        {QStringLiteral("arrow.left.arrow.right"), u'\ue8d4'},                   // swap_horiz
        {QStringLiteral("arrow.right"), u'\ue5c8'},                              // arrow_forward
        {QStringLiteral("arrow.up"), u'\ue5d8'},                                 // arrow_upward
        {QStringLiteral("arrow.up.arrow.down"), u'\ue8d5'},                      // swap_vert
        {QStringLiteral("arrow.up.right"), u'\uf1e1'},                           // north_east
        {QStringLiteral("arrowshape.turn.up.left"), u'\ue15e'},                  // reply
        {QStringLiteral("at"), u'\ue0e6'},                                       // alternate_email
        {QStringLiteral("bell"), u'\ue7f5'},                                     // notifications_none
        {QStringLiteral("bookmark"), u'\ue867'},                                 // bookmark_border
        {QStringLiteral("bookmark.fill"), u'\ue866'},                            // bookmark
        {QStringLiteral("bookmark.slash"), u'\ue59a'},                           // bookmark_remove
        {QStringLiteral("bubble.left"), u'\ue0cb'},                              // chat_bubble_outline
        {QStringLiteral("bubble.left.and.bubble.right"), u'\ue0bf'},             // forum
        {QStringLiteral("calendar"), u'\ue935'},                                 // calendar_today
        {QStringLiteral("camera"), u'\ue412'},                                   // photo_camera
        {QStringLiteral("checkmark"), u'\ue5ca'},                                // check
        {QStringLiteral("checkmark.bubble"), u'\uf18b'},                         // mark_chat_read
        {QStringLiteral("checkmark.circle.fill"), u'\ue86c'},                    // check_circle
        {QStringLiteral("checkmark.square.fill"), u'\ue834'},                    // check_box
        {QStringLiteral("chevron.down"), u'\ue5cf'},                             // expand_more
        {QStringLiteral("chevron.left"), u'\ue5cb'},                             // chevron_left
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), u'\ue86f'},  // code
        {QStringLiteral("chevron.right"), u'\ue5cc'},                            // chevron_right
        {QStringLiteral("chevron.up"), u'\ue5ce'},                               // expand_less
        {QStringLiteral("chevron.up.chevron.down"), u'\ue5d7'},                  // unfold_more
        {QStringLiteral("circle"), u'\ue836'},                                   // radio_button_unchecked
        {QStringLiteral("circle.lefthalf.filled"), u'\ueb37'},                   // contrast
        {QStringLiteral("clock"), u'\ue8b5'},                                    // schedule
        {QStringLiteral("doc"), u'\ue873'},                                      // description
        {QStringLiteral("doc.fill"), u'\ue873'},                                 // description
        {QStringLiteral("doc.on.doc"), u'\ue14d'},                               // content_copy
        {QStringLiteral("doc.richtext"), u'\uef42'},                             // article
        {QStringLiteral("ellipsis"), u'\ue5d3'},                                 // more_horiz
        {QStringLiteral("envelope.badge"), u'\uf18a'},                           // mark_email_unread
        {QStringLiteral("exclamationmark.bubble"), u'\ue87f'},                   // feedback
        {QStringLiteral("exclamationmark.circle"), u'\ue001'},                   // error_outline
        {QStringLiteral("exclamationmark.circle.fill"), u'\ue000'},              // error
        {QStringLiteral("exclamationmark.triangle"), u'\uf083'},                 // warning_amber
        {QStringLiteral("face.smiling"), u'\ue0ed'},                             // sentiment_satisfied_alt
        {QStringLiteral("folder"), u'\ue2c8'},                                   // folder_open
        {QStringLiteral("gearshape"), u'\ue8b8'},                                // settings
        {QStringLiteral("house"), u'\ue88a'},                                    // home
        {QStringLiteral("internaldrive"), u'\ue1db'},                            // storage
        {QStringLiteral("link"), u'\ue157'},                                     // link
        {QStringLiteral("list.bullet.rectangle"), u'\ue0ee'},                    // list_alt
        {QStringLiteral("lock"), u'\ue899'},                                     // lock_outline
        {QStringLiteral("lock.fill"), u'\ue897'},                                // lock
        {QStringLiteral("lock.shield"), u'\ue32a'},                              // security
        {QStringLiteral("macbook"), u'\ue31e'},                                  // laptop
        {QStringLiteral("macwindow"), u'\ue069'},                                // web_asset
        {QStringLiteral("magnifyingglass"), u'\ue8b6'},                          // search
        {QStringLiteral("mic.fill"), u'\ue029'},                                 // mic
        {QStringLiteral("mic.slash.fill"), u'\ue02b'},                           // mic_off
        {QStringLiteral("network"), u'\ue894'},                                  // language
        {QStringLiteral("number"), u'\ue9ef'},                                   // tag
        {QStringLiteral("paperclip"), u'\ue226'},                                // attach_file
        {QStringLiteral("pencil"), u'\ue3c9'},                                   // edit
        {QStringLiteral("person"), u'\ue7ff'},                                   // person_outline
        {QStringLiteral("person.2"), u'\ue7fc'},                                 // people_outline
        {QStringLiteral("person.badge.minus"), u'\ue15d'},                       // remove_circle_outline
        {QStringLiteral("square"), u'\ue835'},                                   // check_box_outline_blank
        {QStringLiteral("square.and.arrow.up"), u'\ue80d'},                      // share
        {QStringLiteral("person.2.fill"), u'\ue7fb'},                            // people
        {QStringLiteral("person.crop.circle"), u'\ue853'},                       // account_circle
        {QStringLiteral("person.crop.circle.badge.questionmark"), u'\uf106'},    // person_search
        {QStringLiteral("phone.down.fill"), u'\ue0b1'},                          // call_end
        {QStringLiteral("phone.fill"), u'\ue0b0'},                               // call
        {QStringLiteral("photo"), u'\ue3f4'},                                    // image
        {QStringLiteral("photo.on.rectangle"), u'\ue413'},                       // photo_library
        {QStringLiteral("plus"), u'\ue145'},                                     // add
        {QStringLiteral("power"), u'\ue8ac'},                                    // power_settings_new
        {QStringLiteral("questionmark.circle"), u'\ue8fd'},                      // help_outline
        {QStringLiteral("rectangle.badge.xmark"), u'\ue0e9'},                    // cancel_presentation
        {QStringLiteral("rectangle.inset.filled.and.person.filled"), u'\ueaf0'}, // co_present
        {QStringLiteral("rectangle.inset.filled.on.rectangle"), u'\ue0e2'},      // screen_share
        {QStringLiteral("rectangle.portrait.and.arrow.right"), u'\ue9ba'},       // logout
        {QStringLiteral("slider.horizontal.3"), u'\ue429'},                      // tune
        {QStringLiteral("speaker.slash"), u'\ue04f'},                            // volume_off
        {QStringLiteral("speaker.wave.2"), u'\ue050'},                           // volume_up
        {QStringLiteral("square.and.pencil"), u'\ue745'},                        // edit_note
        {QStringLiteral("square.grid.2x2"), u'\ue9b0'},                          // grid_view
        {QStringLiteral("star"), u'\ue83a'},                                     // star_border
        {QStringLiteral("star.fill"), u'\ue838'},                                // star
        {QStringLiteral("star.slash"), u'\uf06f'},                               // star_outline
        {QStringLiteral("tablecells"), u'\ue265'},                               // table_chart
        {QStringLiteral("text.bubble"), u'\ue0b7'},                              // chat
        {QStringLiteral("text.cursor"), u'\ue262'},                              // text_fields
        {QStringLiteral("ticket"), u'\ue638'},                                   // confirmation_number
        {QStringLiteral("trash"), u'\ue92e'},                                    // delete_outline
        {QStringLiteral("video.fill"), u'\ue04b'},                               // videocam
        {QStringLiteral("video.slash.fill"), u'\ue04c'},                         // videocam_off
        {QStringLiteral("xmark"), u'\ue5cd'},                                    // close
        {QStringLiteral("xmark.circle.fill"), u'\ue5c9'},                        // cancel
    };
    // Handing out a reference spares each lookup a copy of the hash. It stays valid until static
    // objects are destroyed at program exit.
    return names;
}

} // namespace

// The name is looked up exactly as given: case counts, and neither spaces nor suffixes are
// trimmed. So "star.fill" gives U+E838 and "star" gives U+E83A, while "Star.fill" or an empty name
// gets the fallback. The result is one character long for every input and never empty, so a caller
// can lay out an icon without checking the name first.
QString symbolText(const QString& symbol) {
    // This is the same code point as in the "questionmark.circle" row, so a returned U+E8FD can
    // mean either that name or an unknown one; hasSymbol tells the two apart. Change both places
    // together if the icon's code changes.
    constexpr char16_t helpOutline = u'\ue8fd';
    // value() with a default leaves the hash unchanged when the key is missing, so unknown names
    // don't pile up in it. The explicit QChar picks the QString constructor that takes one
    // character.
    return QString(QChar(table().value(symbol, helpOutline)));
}

// Unlike symbolText, this has no fallback: "trash" gives true and "trash.fill" gives false,
// although symbolText returns a character for both.
bool hasSymbol(const QString& symbol) {
    return table().contains(symbol);
}

// The names come in the order the hash happens to hold them, which follows neither the rows above
// nor the alphabet and can differ between runs, because QHash seeds its hashing. Sort the list
// before showing it or comparing it with a fixed one. Each name occurs once, as hash keys are
// unique, and hasSymbol gives true for any of them.
QStringList symbolNames() {
    // keys() walks the whole table and builds a new list on each call, so hasSymbol is the cheaper
    // way to test one name.
    return table().keys();
}

} // namespace pallix
