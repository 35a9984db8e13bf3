#pragma once

#include <QString>

namespace testspace {

class TestSpace;

// Meetings for the demo: a meeting running in the design room, records of earlier meetings in
// its timeline, and (with a delay in seconds) a call from the general channel that rings the demo
// account once.
// Both turn on meetings in the Space's capabilities.
void offerMeetings(TestSpace& space);
void addDemoMeetings(TestSpace& space);
void ringDemoAccount(TestSpace& space, int delaySeconds);

} // namespace testspace
