#!/usr/bin/env python3
"""Writes demo.json, the seed of the local test Space for the demo run and the tests.

Deterministic: the same script always writes the same bytes. Standard library only.
Usage: make_demo_seed.py [output path]   (default: demo.json next to this script)
"""

import base64
import datetime
import hashlib
import json
import os
import random
import struct
import sys
import uuid
import zlib

SERVER_ID = "demo-space"
START = datetime.datetime(2026, 1, 5, 8, 30, tzinfo=datetime.timezone.utc)
rng = random.Random(20260105)


def stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S") + ".%03dZ" % (moment.microsecond // 1000)


def plain_stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def client_id():
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


# ---- people -------------------------------------------------------------------------------

PEOPLE = [
    # id, username, display name, time zone, notification preference, admin, owner
    ("u-demo", "demo", "Demo User", "Europe/Berlin", "all", True, True),
    ("u-mira", "mira", "Mira Castell", "Europe/Lisbon", "mentions", False, False),
    ("u-tomas", "tomas", "Tomas Reyes", "America/Mexico_City", "dm_and_mentions", False, False),
    ("u-ines", "ines", "Ines Okafor", "Africa/Lagos", "all", True, False),
    ("u-bo", "bo", "Bo Lindqvist", "Europe/Stockholm", "nothing", False, False),
]


def make_user(pid, username, name, tz, pref, admin, owner):
    return {
        "id": pid,
        "username": username,
        "display_name": name,
        "qualified_id": "%s@%s" % (username, SERVER_ID),
        "server_id": SERVER_ID,
        "is_local": True,
        "is_bot": False,
        "is_admin": admin,
        "is_owner": owner,
        "status": "active",
        "bio": {
            "demo": "Trying out every corner of the Space.",
            "mira": "Frontend and design systems. Coffee first.",
            "tomas": "Backend, databases, the occasional incident.",
            "ines": "Engineering manager. Ask me about the roadmap.",
            "bo": "QA and release shepherd.",
        }[username],
        "last_seen_at": plain_stamp(START + datetime.timedelta(days=2, hours=9)),
        "email": "%s@demo.example" % username,
        "timezone": tz,
        "notification_preference": pref,
        "onboarding_completed_at": plain_stamp(START - datetime.timedelta(days=30)),
        "mfa_enabled": False,
    }


USERS = {p[0]: make_user(*p) for p in PEOPLE}
DEMO = "u-demo"

# ---- rooms --------------------------------------------------------------------------------

ROOMS = [
    # id, kind, name, slug, topic, visibility, members, owner, created days before start
    ("r-general", "channel", "general", "general", "Announcements and everything else", "public",
     ["u-demo", "u-mira", "u-tomas", "u-ines", "u-bo"], "u-ines", 60),
    ("r-engineering", "channel", "engineering", "engineering", "Builds, reviews and releases", "public",
     ["u-demo", "u-mira", "u-tomas", "u-ines", "u-bo"], "u-tomas", 58),
    ("r-design", "channel", "design-review", "design-review", "Screens, flows and feedback", "private",
     ["u-demo", "u-mira", "u-ines"], "u-mira", 40),
    ("r-random", "channel", "random", "random", "Off-topic, pets and lunch", "public",
     ["u-demo", "u-mira", "u-tomas", "u-bo"], "u-bo", 55),
    ("r-dm-mira", "direct", None, None, None, "private", ["u-demo", "u-mira"], "u-demo", 20),
    ("r-group", "group", None, None, None, "private", ["u-demo", "u-tomas", "u-bo"], "u-tomas", 12),
    # Public, and the demo account is not in it yet: the channel directory offers it to join.
    ("r-support", "channel", "support", "support", "Questions from customers, answered together", "public",
     ["u-mira", "u-tomas", "u-ines"], "u-ines", 30),
]

# ---- message texts ------------------------------------------------------------------------

TEXTS = {
    "r-general": [
        "Good morning everyone! Standup notes are in the doc as usual.",
        "Reminder: the office is closed on Friday, enjoy the long weekend.",
        "Welcome @mira to the team channel, she joins us from the design guild.",
        "Who has the link to the quarterly planning board?",
        "Lunch order goes out at 11:45, reply here if you want in.",
        "The new VPN profile is rolled out, restart your client if it keeps asking for a password.",
        "Thanks all for a great sprint review today :)",
        "Heads up: the wiki is read-only for an hour while we migrate it.",
        "Can someone take over the on-call handoff tomorrow morning?",
        "Photos from the offsite are in the shared folder.",
        "Quick poll: should retro move to Thursday afternoons?",
        "FYI the all-hands recording is up, skip to 23:10 for the roadmap part.",
        "Please update your profile pictures, the avatars are looking a bit grey.",
        "I'll be out until Wednesday, @tomas is covering for me.",
        "Holiday calendar for next year:\n\n| Team | Freeze starts | Freeze ends |\n|---|---|---|\n| Backend | Dec 18 | Jan 3 |\n| Frontend | Dec 20 | Jan 3 |\n| QA | Dec 16 | Jan 6 |",
        "New hires start Monday, say hi in #random when you see them.",
        "Does anyone know if the coffee machine on floor 3 got fixed?",
        "Agenda for Thursday:\n1. Q1 goals\n2. Hiring update\n3. Open questions",
    ],
    "r-engineering": [
        "CI is green again after the cache fix.",
        "Can I get a review on the pagination PR? It's small, promise.",
        "The flaky upload test is back. Looking into it now.",
        "Found it, the test server answered before the socket was ready:\n\n```cpp\nawait server.listen();\nco_await client.connect(server.url()); // was racing before\n```",
        "Release 1.0.24 is tagged, notes are in the changelog.",
        "Heads up: migration `0042_add_reactions_index` takes about 4 minutes on staging.",
        "We should pin the compiler version in the build image, the last update broke two warnings.",
        "Benchmarks for the sync decoder:\n\n| Page | Before | After |\n|---|---|---|\n| 1k messages | 31 ms | 12 ms |\n| 10k messages | 340 ms | 118 ms |",
        "Anyone else seeing 502s from the staging gateway?",
        "It was the health check timeout, bumped it to 10 s.",
        "Reminder to rotate the webhook secrets for the deploy bot this week.",
        "Here's the query that was slow:\n\n```sql\nSELECT room_id, max(room_sequence)\nFROM messages\nWHERE deleted_at IS NULL\nGROUP BY room_id;\n```\n\nAn index on (room_id, room_sequence) fixes it.",
        "The new linter config flags unused captures in lambdas, please fix them before merging.",
        "Code freeze starts Thursday at noon.",
        "Dependency update PR is open, mostly patch versions.",
        "Please don't force-push to shared branches, I lost a commit yesterday.",
        "Shell one-liner to find big files in the repo:\n\n```sh\ngit ls-files -z | xargs -0 du -h | sort -h | tail -20\n```",
        "Postmortem for Tuesday's outage is drafted, comments welcome.",
        "Retry logic now backs off exponentially, capped at 30 s.",
        "Should the refresh token rotate on every use? I think yes.",
        "Yes, and the old one should be rejected right away.",
        "Staging is redeployed with the fix, please verify your flows.",
        "TIL the ICE credentials expire after 10 minutes, we refresh 30 s before.",
        "Config snippet for local dev:\n\n```json\n{\n  \"server\": \"http://127.0.0.1:8080\",\n  \"log_level\": \"debug\"\n}\n```",
    ],
    "r-design": [
        "First pass at the onboarding flow is up, feedback welcome.",
        "I like the empty states a lot. The illustration feels a bit heavy on dark mode though.",
        "Agreed, I'll try a lighter stroke.",
        "Can we make the primary button 2 px taller? It looks cramped next to the input.",
        "Spacing scale proposal:\n\n| Token | Value |\n|---|---|\n| space-1 | 4 px |\n| space-2 | 8 px |\n| space-3 | 12 px |\n| space-4 | 16 px |",
        "Contrast check passes for all text colours now.",
        "What do we show when a channel has no topic?",
        "Just the name, no placeholder text. Less noise.",
        "Updated icons are in the library, the old ones are marked deprecated.",
        "Let's review the settings screens on Thursday.",
    ],
    "r-random": [
        "My cat just walked across the keyboard during a demo :D",
        "Anyone up for a board game night next week?",
        "The bakery on the corner has cardamom buns again!",
        "Recommendations for a good mechanical keyboard under 100?",
        "Song of the day: something with a lot of synths.",
        "It's snowing!",
        "Who wants to join the 5k run on Sunday?",
        "Found a great podcast about the history of typefaces.",
        "Plants on the windowsill need water, I'm on it.",
        "Pizza or tacos for Friday?",
    ],
    "r-dm-mira": [
        "Hey, got a minute to look at the modal spacing?",
        "Sure, send me the link.",
        "Here it is, the second screen is the one I'm unsure about.",
        "Looks good. Maybe align the close button with the title baseline.",
        "Good call, fixed.",
        "Are you joining the design review tomorrow?",
        "Yes, I'll bring the accessibility notes.",
        "Thanks for the help today!",
    ],
    "r-group": [
        "Release checklist for Friday, who takes what?",
        "I'll do the changelog and the tag.",
        "I can run the smoke tests on staging.",
        "Then I'll handle the announcement.",
        "Smoke tests passed, one flaky retry on uploads.",
        "Tag is pushed.",
        "Announcement is out, thanks both!",
    ],
    "r-support": [
        "A customer asks whether exports keep the thread structure.",
        "They do, replies come right after their parent in the file.",
        "Thanks, I'll send them the help page too.",
        "Another one: can guests upload files?",
        "Only when the channel allows it, it's in the channel settings.",
        "Noted, closing both tickets.",
    ],
}

THREAD_REPLIES = [
    "Good point, I'll follow up.",
    "+1",
    "Done, see the latest build.",
    "Can we talk about this at standup?",
    "I had the same issue last week.",
    "Let me check and get back to you.",
    "Merged, thanks!",
    "Agreed.",
    "Not sure, maybe ask in #engineering?",
    "Nice work!",
]

COUNTS = {"r-general": 70, "r-engineering": 110, "r-design": 35, "r-random": 40, "r-dm-mira": 24, "r-group": 21, "r-support": 12}
EMOJIS = ["👍", "🎉", "❤️", "😄", "👀", "🚀", "✅"]


def mentions_in(text):
    found = []
    for pid, user in USERS.items():
        if "@" + user["username"] in text:
            found.append(pid)
    return found


def make_messages(room_id, members):
    messages = []
    moment = START + datetime.timedelta(minutes=rng.randint(0, 90))
    texts = TEXTS[room_id]
    sequence = 0
    roots = []
    for i in range(COUNTS[room_id]):
        moment += datetime.timedelta(minutes=rng.randint(1, 55), seconds=rng.randint(0, 59),
                                     milliseconds=rng.randint(0, 999))
        sequence += 1
        sender = members[rng.randrange(len(members))]
        is_reply = bool(roots) and rng.random() < 0.18
        if is_reply:
            parent = roots[rng.randrange(len(roots))]
            text = THREAD_REPLIES[rng.randrange(len(THREAD_REPLIES))]
        else:
            parent = None
            text = texts[i % len(texts)] if i < len(texts) else texts[rng.randrange(len(texts))]
        message = {
            "id": "%s-m%03d" % (room_id, sequence),
            "room_id": room_id,
            "room_sequence": sequence,
            "text": text,
            "sender": USERS[sender],
        }
        if sender == DEMO or rng.random() < 0.5:
            message["client_message_id"] = client_id()
        if parent is not None:
            message["parent_id"] = parent["id"]
            parent["reply_count"] = parent.get("reply_count", 0) + 1
        message["mentions"] = mentions_in(text)
        message["mentions_everyone"] = "@everyone" in text
        message["attachments"] = []
        if rng.random() < 0.3:
            reactions = []
            for emoji in rng.sample(EMOJIS, rng.randint(1, 3)):
                reactors = rng.sample(members, rng.randint(1, len(members)))
                reactions.append({"emoji": emoji, "count": len(reactors), "me": DEMO in reactors})
            message["reactions"] = reactions
        if rng.random() < 0.06:
            message["edited_at"] = stamp(moment + datetime.timedelta(minutes=rng.randint(1, 20)))
        message["created_at"] = stamp(moment)
        messages.append(message)
        if parent is None and rng.random() < 0.35:
            roots.append(message)
    return messages


def mockup_png(width=640, height=400):
    """A small picture of an onboarding screen: a header bar, three cards and a button."""
    def inside(x, y, box):
        left, top, right, bottom = box
        return left <= x < right and top <= y < bottom

    shapes = [
        ((0, 0, width, 56), (35, 64, 112)),                   # header bar
        ((40, 96, 220, 300), (226, 236, 248)),                # cards
        ((230, 96, 410, 300), (226, 236, 248)),
        ((420, 96, 600, 300), (226, 236, 248)),
        ((56, 112, 204, 176), (120, 168, 230)),               # card pictures
        ((246, 112, 394, 176), (120, 200, 170)),
        ((436, 112, 584, 176), (240, 180, 110)),
        ((230, 328, 410, 368), (35, 64, 112)),                # button
    ]
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            colour = (248, 249, 251)
            for box, fill in shapes:
                if inside(x, y, box):
                    colour = fill
            rows.extend(colour)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


MOCKUP = mockup_png()


def attach_file(messages):
    """Gives one design-review message the mock-up it talks about."""
    message = messages[0]
    message["attachments"] = [{
        "id": "att-onboarding-v3",
        "room_id": message["room_id"],
        "message_id": message["id"],
        "filename": "onboarding-flow-v3.png",
        "mime_type": "image/png",
        "byte_size": len(MOCKUP),
        "checksum": "sha256:" + hashlib.sha256(MOCKUP).hexdigest(),
        "status": "ready",
        "created_at": message["created_at"],
        "preview_ready": True,
    }]


# Documents shared in the engineering room: attachment id, file name, media type, contents.
DOCUMENTS = [
    ("att-sync-benchmarks", "sync-benchmarks.csv", "text/csv",
     b"run,events,ms\n1,10000,412\n2,10000,398\n3,10000,405\n"),
    ("att-incident-notes", "incident-2026-01-05.md", "text/markdown",
     b"# Upload incident\n\nThe test server answered before the socket was ready.\n"),
    ("att-release-checklist", "release-checklist.pdf", "application/pdf",
     b"%PDF-1.4\n% release checklist\n"),
    ("att-api-schema", "client-api-v1.json", "application/json",
     b'{"paths": ["/rooms", "/messages", "/search"]}\n'),
]


def attach_documents(messages):
    """Spreads the documents over top-level messages of the room, one file each."""
    top_level = [m for m in messages if "parent_id" not in m]
    for index, (aid, filename, mime, data) in enumerate(DOCUMENTS):
        message = top_level[(index + 1) * len(top_level) // (len(DOCUMENTS) + 2)]
        message["attachments"] = [{
            "id": aid,
            "room_id": message["room_id"],
            "message_id": message["id"],
            "filename": filename,
            "mime_type": mime,
            "byte_size": len(data),
            "checksum": "sha256:" + hashlib.sha256(data).hexdigest(),
            "status": "ready",
            "created_at": message["created_at"],
            "preview_ready": False,
        }]


def delete_one(messages):
    """One tombstone, as the Space sends a deleted message."""
    message = messages[len(messages) // 2]
    message["text"] = ""
    message["attachments"] = []
    message.pop("reactions", None)
    message["deleted_at"] = stamp(datetime.datetime.strptime(message["created_at"], "%Y-%m-%dT%H:%M:%S.%fZ")
                                  .replace(tzinfo=datetime.timezone.utc) + datetime.timedelta(minutes=5))


WIDGET_PAGE = """<!doctype html><html><head><style>
body{margin:0;font:14px system-ui,sans-serif;background:#f6f9fc;color:#1f1f1f}
.wrap{padding:18px 20px}h3{margin:0 0 12px;font-size:15px}
.row{display:flex;justify-content:space-between;padding:8px 0;border-bottom:1px solid #dfe5ee}
.ok{color:#0b5e35;font-weight:600}.warn{color:#b25b00;font-weight:600}
</style></head><body><div class="wrap"><h3>Service status</h3>
<div class="row"><span>API</span><span class="ok">Operational</span></div>
<div class="row"><span>Realtime</span><span class="ok">Operational</span></div>
<div class="row"><span>Uploads</span><span class="warn">Degraded</span></div>
<div class="row"><span>Search</span><span class="ok">Operational</span></div>
<p id="clock" style="color:#596571;font-size:12px"></p></div>
<script>document.getElementById("clock").textContent="Checked "+new Date().toLocaleTimeString();</script>
</body></html>"""


def channel_content():
    """The engineering channel's shared links and widgets: two dashboards and a web widget."""
    links = [
        {"id": "link-handbook", "title": "Engineering handbook", "url": "https://handbook.example.com/engineering",
         "description": "How we plan, review and ship.", "position": 0},
        {"id": "link-runbook", "title": "On-call runbook", "url": "https://runbook.example.com/",
         "description": "Alerts, escalation and the first five minutes.", "position": 1},
        {"id": "link-ci", "title": "Build pipeline", "url": "https://ci.example.com/pallix", "position": 2},
        {"id": "link-notes", "title": "Release notes draft", "url": "notes/release-1.0.md",
         "description": "Kept on the team drive.", "position": 3},
    ]
    builds = {
        "id": "widget-builds", "title": "Release health", "revision": 42, "stale_after_seconds": 315360000,
        "updated_at": plain_stamp(START - datetime.timedelta(minutes=12)),
        "blocks": [
            {"type": "metric", "label": "Successful builds today", "value": "37", "status": "2 more than yesterday"},
            {"type": "chart", "label": "Build time", "unit": "min",
             "points": [{"label": "Mon", "value": 14.2}, {"label": "Tue", "value": 12.8},
                        {"label": "Wed", "value": 15.1}, {"label": "Thu", "value": 11.4},
                        {"label": "Fri", "value": 9.75}, {"label": "Sat", "value": 10.3},
                        {"label": "Sun", "value": 1234.5 / 100}]},
            {"type": "table", "columns": ["Stage", "Owner", "State"],
             "rows": [["Unit tests", "Ines", "passed"], ["Packaging", "Tomas", "passed"],
                      ["Screenshots", "Mira", "running"]]},
            {"type": "actions", "buttons": [{"text": "Open the pipeline", "url": "https://ci.example.com/pallix"},
                                            {"text": "Mail the team", "url": "mailto:team@example.com"},
                                            {"text": "Release checklist", "url": "https://handbook.example.com/release"}]},
            {"type": "image", "url": "https://ci.example.com/pallix/coverage.svg", "alt": "Coverage report"},
            {"type": "title", "text": "Next release"},
            {"type": "text", "text": "Version 1.1 freezes on Friday; bring open reviews to Thursday's sync."},
        ],
    }
    waiting = {"id": "widget-incidents", "title": "Incidents", "revision": 0, "stale_after_seconds": 600,
               "updated_at": plain_stamp(START - datetime.timedelta(days=1)), "blocks": []}
    status = {"id": "widget-status", "title": "Service status", "revision": 3, "stale_after_seconds": 300,
              "updated_at": plain_stamp(START), "blocks": [], "source_type": "url",
              "source_url": "https://status.example.com/embed", "cache_seconds": 300, "lazy_load": True,
              "enabled": True, "height": 240, "has_bearer_token": False}
    return {"r-engineering": {"links": links, "widgets": [builds, status, waiting], "can_manage": True}}, \
        {"widget-status": WIDGET_PAGE}


def read_state(messages, pid, position):
    """The member's unread counters as a Space reports them: whoever writes has read up to their own
    message, and only the others' messages after the read position count (thread replies and deleted
    messages never do)."""
    for message in messages:
        if message["sender"]["id"] == pid:
            position = max(position, message["room_sequence"])
    unread = [m for m in messages
              if m["room_sequence"] > position and m["sender"]["id"] != pid
              and "parent_id" not in m and "deleted_at" not in m]
    return {
        "count": len(unread),
        "mentions": sum(1 for m in unread if pid in m["mentions"] or m["mentions_everyone"]),
        "last_read_sequence": position,
    }


def build():
    rooms, members, messages, memberships, read_states = [], {}, {}, {}, {}
    for rid, kind, name, slug, topic, visibility, member_ids, owner, days in ROOMS:
        created = START - datetime.timedelta(days=days)
        room_messages = make_messages(rid, member_ids)
        if rid == "r-design":
            attach_file(room_messages)
        if rid == "r-engineering":
            delete_one(room_messages)
            attach_documents(room_messages)
        messages[rid] = room_messages

        room = {"id": rid, "kind": kind}
        if name is not None:
            room["name"] = name
            room["slug"] = slug
            room["topic"] = topic
        room.update({
            "visibility": visibility,
            "owner_server_id": SERVER_ID,
            "is_local": True,
            "is_shared": False,
            "last_sequence": room_messages[-1]["room_sequence"],
            "member_count": len(member_ids),
            "created_at": plain_stamp(created),
            "content_revision": 1 if kind == "channel" else 0,
        })
        rooms.append(room)

        room_members = []
        for index, pid in enumerate(member_ids):
            role = "owner" if pid == owner else ("moderator" if pid == "u-ines" else "member")
            joined = plain_stamp(created + datetime.timedelta(hours=index))
            membership_id = "mem-%s-%s" % (rid[2:], USERS[pid]["username"])
            muted = rid == "r-random" and pid == "u-tomas"
            room_members.append({"id": membership_id, "role": role, "joined_at": joined, "muted": muted,
                                 "user": USERS[pid]})
            membership = {"id": membership_id, "role": role, "joined_at": joined, "muted": muted,
                          "starred": rid in ("r-engineering", "r-dm-mira") and pid == DEMO}
            if kind == "channel":
                membership["notification"] = "default"
            memberships.setdefault(pid, {})[rid] = membership
            unread = rng.randint(0, 6) if pid == DEMO and rid != "r-general" else 0
            read_states.setdefault(pid, {})[rid] = read_state(room_messages, pid,
                                                              room["last_sequence"] - unread)
        members[rid] = room_members

    content, widget_html = channel_content()

    accounts = []
    for pid, username, *_ in PEOPLE:
        accounts.append({
            "user": USERS[pid],
            "login": username,
            "password": "pallix-demo",
            "access_token": "demo-access-%s" % username,
            "refresh_token": "demo-refresh-%s" % username,
        })

    return {
        "server": {"server_id": SERVER_ID, "display_name": "Demo Space"},
        "server_info": {
            "capabilities": {"commands": True, "calls": True},
            "server_id": SERVER_ID,
            # The test Space answers with its own loopback address; these are placeholders.
            "base_url": "http://127.0.0.1",
            "display_name": "Demo Space",
            "description": "A local Space for trying things out.",
            "websocket_url": "ws://127.0.0.1/socket/v1/websocket",
            "product_version": "1.0.24",
            "require_mfa": False,
            "message_max_length": 16000,
            "message_editing_enabled": True,
            "message_deleting_enabled": True,
            "message_edit_window_seconds": 86400,
        },
        "accounts": accounts,
        "cursor": 0,
        "events": {},
        "rooms": rooms,
        # user id -> room id -> that user's RoomMembership
        "memberships": memberships,
        # user id -> room id -> that user's RoomUnread
        "read_states": read_states,
        # room id -> RoomMember list
        "members": members,
        # room id -> Message list in room_sequence order
        "messages": messages,
        # attachment id -> where the Space serves its file (a path of its own address)
        "attachments": dict([("att-onboarding-v3", {"path": "/files/att-onboarding-v3",
                                                    "preview_path": "/files/att-onboarding-v3"})] +
                            [(aid, {"path": "/files/" + aid}) for aid, _, _, _ in DOCUMENTS]),
        # path -> the bytes served there
        "files": dict([("/files/att-onboarding-v3", {"content_type": "image/png",
                                                     "base64": base64.b64encode(MOCKUP).decode("ascii")})] +
                      [("/files/" + aid, {"content_type": mime, "base64": base64.b64encode(data).decode("ascii")})
                       for aid, _, mime, data in DOCUMENTS]),
        # room id -> the channel's shared links and widgets, and the pages of its web widgets
        "content": content,
        "widget_html": widget_html,
        # room id -> IncomingWebhook list, as the channel's administrators see them
        "webhooks": {"r-engineering": [
            {"id": "wh-ci", "room_id": "r-engineering", "name": "CI pipeline", "secret_prefix": "whk_7f3a",
             "bot_user_id": "u-bot-ci", "enabled": True, "rate_limit_per_minute": 60,
             "last_used_at": "2026-01-02T09:40:00Z", "created_at": "2025-11-03T10:00:00Z"},
            {"id": "wh-alerts", "room_id": "r-engineering", "name": "Uptime alerts", "secret_prefix": "whk_c21e",
             "bot_user_id": "u-bot-alerts", "enabled": False, "rate_limit_per_minute": 45,
             "created_at": "2025-12-12T08:30:00Z"}]},
        # room id -> RoomShare list
        "shares": {"r-engineering": [
            {"id": "sh-1", "room_id": "r-engineering", "peer_server_id": "partner.example",
             "permissions": {"read": True, "post": True, "upload": True, "invite_users": False,
                             "share_further": False},
             "status": "active", "responded_at": "2025-12-01T10:00:00Z", "created_at": "2025-11-28T10:00:00Z"}]},
        # ids of the messages the demo user saved, newest save first
        "saved": [messages["r-engineering"][-3]["id"], messages["r-design"][0]["id"],
                  messages["r-general"][-1]["id"], messages["r-random"][4]["id"]],
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo.json")
    with open(out, "w", encoding="utf-8") as handle:
        json.dump(build(), handle, ensure_ascii=False, indent=1)
        handle.write("\n")


if __name__ == "__main__":
    main()
