#pragma once

namespace testspace {

class TestSpace;

// The dashboard's feed of a Space: GET "/overview" with "limit" (default 50), "cursor" and
// "filter" ("files": only messages with attachments). Without a scripted feed it answers the newest
// top-level messages of the user's rooms, newest first, each with its room as the user sees it.
// State it reads (all optional):
//   "overview": [hit] answered as it is, whatever the user's rooms;
//   "overview_delay_ms": holds every answer back.
// GET "/activity" with "limit", "cursor" and "filter" ("all", "mentions", "threads"): messages of
// others in the user's rooms, newest first ("mentions": those naming the user, "threads": thread
// replies). "activity": {filter: [hit]} answers those pages instead; "activity_delay_ms" holds
// every answer back.
void installHomeRoutes(TestSpace& space);

} // namespace testspace
