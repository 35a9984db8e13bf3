#pragma once

class QQuickWindow;

namespace pallix {

class PallixStore;

// With PALLIX_START_MARKS=1 in the environment the app writes a line to standard output when its
// window shows its first frame ("frame <ns>") and when a room it opens first shows with its
// history ("room <id> <ns>"), <ns> being the steady clock as the frame was handed over. Start-up
// benchmarks run the app as a user does and read these lines; without the variable nothing is done.
void installStartMarks(QQuickWindow* window, PallixStore* store);

} // namespace pallix
