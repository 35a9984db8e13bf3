#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the test Space's demo data and small hand-made
inputs shaped like the tests' fixtures. Run from anywhere; it rewrites fuzz/corpus/<target>/seed-*.
Inputs found by fuzzing (other names) are left alone."""

import json
import pathlib

here = pathlib.Path(__file__).resolve().parent
root = here.parent
demo = json.loads((root / "tools/testspace/seed/demo.json").read_text())


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def write(target, seeds):
    folder = here / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("seed-*"):
        old.unlink()
    for i, seed in enumerate(seeds):
        data = seed if isinstance(seed, bytes) else (seed if isinstance(seed, str) else compact(seed)).encode()
        (folder / f"seed-{i:02d}").write_bytes(data)


rooms = demo["rooms"]
general = rooms[0]["id"]
messages = [m for room in demo["messages"].values() for m in room]
short_messages = sorted(messages, key=lambda m: len(compact(m)))
with_attachments = [m for m in messages if m.get("attachments")][:2]
with_reactions = [m for m in messages if m.get("reactions")][:2]
sample = short_messages[:3] + with_attachments + with_reactions
user = demo["accounts"][0]["user"]
members = next(iter(demo["members"].values()))
member = members[0]
membership = demo["memberships"][user["id"]][general]
read_state = demo["read_states"][user["id"]][general]
content = next(iter(demo["content"].values()))
call = {"id": "c1", "room_id": general, "media": "video", "status": "ringing",
        "participants": [{"user": user, "joined_at": "2026-01-01T12:00:00Z"}],
        "initiator": user, "started_at": "2026-01-01T12:00:00Z"}


def event(kind, payload, cursor=1, room=general, sequence=None):
    e = {"type": kind, "event_id": f"e{cursor}", "cursor": cursor, "room_id": room,
         "created_at": "2026-01-07T10:00:00Z", "payload": payload}
    if sequence is not None:
        e["room_sequence"] = sequence
    return e


events = [
    event("message.created", {"message": sample[0]}, 1, sample[0]["room_id"], sample[0]["room_sequence"]),
    event("message.deleted", {"message_id": sample[1]["id"], "deleted_at": "2026-01-07T10:01:00Z"}, 2),
    event("message.reaction.added", {"message_id": sample[1]["id"], "emoji": "👍", "count": 2,
                                     "actor": {"user_id": user["id"]}}, 3),
    event("room.updated", {"room": rooms[1]}, 4, rooms[1]["id"]),
    event("member.joined", {"member": member}, 5),
    event("membership.updated", {"membership": membership, "unread": read_state}, 6),
    event("presence.changed", {"user_id": user["id"], "status": "away",
                               "last_seen_at": "2026-01-07T10:00:00Z"}, 7, None),
    event("attachment.ready", {"attachment": {"id": "att-1", "status": "ready", "preview_ready": True}}, 8),
    event("call.invited", {"call": call}, 9),
    event("typing.started", {"user_id": user["id"]}, 10),
]

records = [
    {"events": events, "cursor": 10, "has_more": False, "rooms": rooms[:2], "reset": False},
    {"events": [], "cursor": 0, "has_more": True},
    {"messages": sample[:4], "has_more": True},
    {"messages": [], "has_more": False},
    {"rooms": rooms[:3]},
    {"members": members[:2]},
    {"data": [{"message": sample[0], "room": rooms[0]}], "next_cursor": "abc", "has_more": True},
    demo["server_info"],
    {"user": user, "token": "t", "session_token": "s"},
    {"call": call},
    {"call": None},
    {"ice_servers": [{"urls": ["turn:127.0.0.1:3478"], "username": "u", "credential": "c"}], "ttl": 600},
    {"shares": next(iter(demo["shares"].values()))},
    {"webhooks": next(iter(demo["webhooks"].values()))},
    {"device": {"id": "d1", "device_id": "dev", "push_device_id": "p1", "platform": "linux",
                "enabled": True, "detail_level": "clean"}},
    {"push_device_id": "p1", "registration_token": "r"},
    {"token": "socket-token"},
    user, member, rooms[0], membership, read_state,
] + sample + events[:3]
write("records", records)

phoenix = [
    [None, None, f"user:u1", e["type"], e] for e in events[:6]
] + [
    ["1", "1", "user:u1", "phx_reply", {"status": "ok", "response": {"missed": 3}}],
    ["1", "1", "user:u1", "phx_reply", {"status": "error", "response": {"reason": "unauthorized"}}],
    [None, "7", "phoenix", "phx_reply", {"status": "ok", "response": {}}],
    ["2", "2", "room:r1", "phx_reply", {"status": "ok", "response": {}}],
    ["2", "2", "room:r1", "typing.started", {"user_id": "u2", "room_id": "r1"}],
    ["2", None, "room:r1", "phx_close", {}],
    ["1", None, "user:u1", "phx_error", {}],
]
write("phoenix", phoenix)

sdp = ("v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\n"
       "a=rtpmap:111 opus/48000/2\r\na=ice-ufrag:abcd\r\na=ice-pwd:0123456789abcdef01234567\r\n"
       "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n")
candidate = "candidate:1 1 UDP 2122252543 192.168.1.2 50000 typ host"


def frame(event_name, payload, ref=None, join_ref=None):
    return compact([join_ref, ref, "call:c1", event_name, payload])


def signal(kind, payload):
    return frame("signal", {"from_user_id": "u2", "from_session_id": "s2", "kind": kind, "payload": payload})


write("callchannel", [
    signal("offer", {"sdp": {"type": "offer", "sdp": sdp}}),
    signal("answer", {"sdp": {"type": "answer", "sdp": sdp}}),
    signal("ice", {"candidate": {"candidate": candidate, "sdpMid": "0", "sdpMLineIndex": 0}}),
    signal("ice", {"candidate": candidate, "sdpMid": None, "sdpMLineIndex": 1}),
    frame("media", {"user_id": "u2", "audio_muted": True, "video_enabled": False}),
    frame("share.changed", {"user_id": "u2", "stream_id": "st1", "source": "screen", "audio": True,
                            "reason": "started"}),
    frame("share.changed", {"reason": "stopped"}),
    "\n".join([frame("phx_reply", {"status": "ok", "response": {}}, "5", "1"),
               frame("phx_reply", {"status": "error", "response": {"error": {"code": "conflict"}}}, "6", "1")]),
    compact(["1", "3", "phoenix", "phx_reply", {"status": "ok", "response": {}}]),
    frame("session.replaced", {"device_kind": "desktop"}) + "\n" + frame("media", {"user_id": "u3"}),
    frame("phx_close", {}),
])

write("push", [
    {"title": "Mira", "body": "New message", "r": {"account": "acc-1", "room": general, "message": "m1"}},
    {"title": "Video call", "body": "Incoming call",
     "r": {"account": "acc-1", "room": general, "call": "c1", "type": "call_ringing"}},
    {"r": {"account": "acc-1", "room": general, "call": "c1", "type": "call_cancelled"}},
    {"r": {"account": "acc-1", "call": "c1", "type": "call_ongoing"}},
    {"r": "not a dictionary"},
    {"key": "q" * 43, "pushDeviceID": "p1", "enabled": True},
])

widget = content["widgets"][0] if content.get("widgets") else {}
write("content", [
    content,
    content["links"][0],
    widget,
    *[w for w in content.get("widgets", [])[1:3]],
    {"html": next(iter(demo["widget_html"].values()))[:1500], "fetched_at": "2026-01-07T10:00:00Z"},
    {"html": "<p onclick=\"x\">a &amp; \"b\"</p>", "fetched_at": "2026-01-07T10:00:00Z"},
])

texts = [m["text"] for m in messages if m.get("text")]
markdown_seeds = sorted(set(texts), key=lambda t: ("```" not in t and "|" not in t, len(t)))[:14] + [
    "**bold** *it* ~~gone~~ `code` [site](https://example.org) <https://a.example/x> #general #odd",
    "++under++ _x_ __y__ \\*escaped\\* a<b>&c \"q\"",
    "```swift\nlet x = 1 < 2\n```\n\n| a | b |\n| --- | --- |\n| <i> | [x](javascript:alert(1)) |",
    "~~~\nunclosed fence\n| not | a table |",
    "mail [me](mailto:ann@example.org) or [app](pallix://open?room=r1) or [bad](file:///etc/passwd)",
    "\t tabs  and  spaces\r\nline\u2028sep\u0001ctl",
]
write("markdown", markdown_seeds)

write("composer", [
    "\x00Hello \x01\x01big\x01\x00 and \x01\x02slanted\x01\x00 \x01\x04code()\x01\x00!",
    "\x00read \x01\x18the docs\x01\x00 today",
    "\x00C++ or C++, 2*3*4, a_b_c, [x](y), `tick`, ~~no~~, <b>, &amp; | pipe \\ slash",
    "\x00```\ncode?\n```\n| a | b |\n| --- | --- |",
    "\x00first \x01\x01bold\nstill bold\x01\x00\n\nafter a blank line",
    "\x04a `b` c+d",
    "\x01\U0001F44D\U0001F3FD ok \x01\x02\U0001F468\u200d\U0001F469\u200d\U0001F467",
    "intro\n\n````\nlet x = 1\n```\nmore\n````\n\n| Name | a\\|b |\n| --- | --- |\n|  | x |",
    *markdown_seeds[:6],
])

write("links", [
    "https://space.example.com",
    "space.example.com:8443/base/",
    "http://192.168.1.10:4000",
    "http://user:pw@space.example.com",
    "http://[::1]:4000/",
    "pallix://open?server=https%3A%2F%2Fspace.example.com&room=r1&message=m1",
    "pallix://open?server=https://space.example.com&room=r%2F1",
    "pallix://channel/r-general",
    "https://space.example.com/rooms/r1?message=m1",
    "mailto:ann@example.org",
    "javascript:alert(1)",
    "HTTPS://EXAMPLE.ORG:0443/a/../b?q#f",
])

write("search", [
    "from:dana in:#dev before:2024-01-31 after:2023-12-01 has:file release notes",
    "in:\"#general chat\" \"quoted words\" a b c",
    "FROM: in: has:",
    "déploiement İstanbul ß straße ﬁle",
    "from:\"dana  in:#x",
    "   spaced    out   text   ",
])
