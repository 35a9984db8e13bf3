import QtQuick

// A list of message rows (a room's timeline, a thread's replies). Its rows read the room from it:
// a row reaches nothing outside its own component.
ListView {
    property string roomID
    // A row scrolled out of view takes the next message that scrolls in, instead of being thrown
    // away and built anew; a row set aside closes what was open for its message (setAside).
    reuseItems: true
    // Rows are never current here: a list moves its highlight towards its current row (the first
    // one) at a few hundred pixels a second, a frame each time, however far away that row is.
    highlightFollowsCurrentItem: false
    // Rows are made for what shows and a short margin at each edge, not the view's default third
    // of a screen more on either side: rows are costly, and a catch-up or a jump to the end kept
    // several times the rows that fit.
    cacheBuffer: 80
}
