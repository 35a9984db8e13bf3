#pragma once

namespace testspace {

class TestSpace;

// A channel's shared links and widgets. State (all optional):
//   "content": {roomID: {"links": [link], "widgets": [widget], "can_manage": bool,
//               "can_manage_widgets": bool}} answered as stored by GET "/rooms/{id}/content"; a
//               room without an entry has no links, no widgets and can_manage true;
//   "widget_html": {widgetID: html} the pages of web widgets (a small page of its own otherwise);
//   "content_create_reply_broken": true stores a created item but answers with a body that does not
//               decode, as a Space whose answer was cut short.
// POST and PATCH "/rooms/{id}/links[/{id}]" and "/rooms/{id}/widgets[/{id}]" store what the body
// says; created widgets are web widgets; "bearer_token" "" forgets a token, a text sets one, absent
// keeps it (the token itself is never answered). DELETE removes the item (404 when unknown).
// The integration API's PUT "/api/integrations/v1/rooms/{id}/widgets/{id}" replaces a widget's
// blocks and revision, as an integration feeding a dashboard does.
void installContentRoutes(TestSpace& space);

} // namespace testspace
