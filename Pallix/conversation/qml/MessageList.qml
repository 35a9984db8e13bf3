import QtQuick

// A list of message rows (a room's timeline, a thread's replies). Its rows read the room from it:
// a row reaches nothing outside its own component.
ListView {
    property string roomID
}
