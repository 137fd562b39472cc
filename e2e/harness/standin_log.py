"""The stand-in game's event log: one line per event, with a monotonic time.

    07:16:06.227 t=2493758.0 key down vk=0x4C lparam=0x00000000 sent
    07:16:08.031 t=2495561.9 f3 line "^3Beam^2latch ^3started" bytes=5E 33 ...
"""
import re
from pathlib import Path

LINE = re.compile(r"^\S+ t=(?P<t>[0-9.]+) (?P<event>.*)$")
KEY = re.compile(r"^key (?P<direction>down|up) vk=(?P<vk>0x[0-9A-F]+) lparam=(?P<lparam>0x[0-9A-F]+) "
                 r"(?P<how>sent|queued)$")
F3 = re.compile(r'^f3 line (?P<text>".*") bytes=.*$')
START = re.compile(r"^start pid=(?P<pid>\d+)")
WINDOW = re.compile(r"^window hwnd=(?P<hwnd>0x[0-9A-Fa-f]+)")


class Event:
    def __init__(self, index, time, text):
        self.index = index  # the line's place in the log, from 0
        self.time = time    # monotonic ms
        self.text = text    # the event, without the times

    def __repr__(self):
        return f"t={self.time} {self.text}"


class KeyMessage:
    def __init__(self, event, match):
        self.event = event
        self.direction = match["direction"]
        self.vk = int(match["vk"], 16)
        self.lparam = int(match["lparam"], 16)
        self.sent = match["how"] == "sent"  # by another process, as against from the keyboard queue

    def __repr__(self):
        return f"{self.direction} 0x{self.vk:02X}"


class StandinLog:
    def __init__(self, path):
        self.path = Path(path)

    def events(self, after=0):
        """Every event from line `after` on."""
        if not self.path.exists():
            return []
        events = []
        for index, line in enumerate(self.path.read_text(errors="replace").splitlines()):
            match = LINE.match(line)
            if index >= after and match:
                events.append(Event(index, float(match["t"]), match["event"]))
        return events

    def line_count(self):
        return len(self.path.read_text(errors="replace").splitlines()) if self.path.exists() else 0

    def first(self, pattern, after=0):
        """The first event matching the regular expression, or None."""
        return next((e for e in self.events(after) if re.search(pattern, e.text)), None)

    def has(self, pattern, after=0):
        return self.first(pattern, after) is not None

    def pid(self):
        """The Windows process id the stand-in logged as it started, or None."""
        event = self.first(START.pattern)
        return int(START.match(event.text)["pid"]) if event else None

    def window(self):
        """The hwnd ("0x...") of the window the stand-in logged, or None."""
        event = self.first(WINDOW.pattern)
        return WINDOW.match(event.text)["hwnd"] if event else None

    def key_messages(self, after=0, sent_only=True):
        """Key messages the stand-in took, in order: those sent by another process, or all."""
        messages = []
        for event in self.events(after):
            match = KEY.match(event.text)
            if match and (match["how"] == "sent" or not sent_only):
                messages.append(KeyMessage(event, match))
        return messages

    def sent_keys(self, direction, vk):
        """How many key messages of that direction and code another process sent, with lParam 0."""
        return sum(1 for m in self.key_messages() if m.direction == direction and m.vk == vk and m.lparam == 0)

    def f3_lines(self):
        """The lines F3 showed, as (time, text) in order."""
        lines = []
        for event in self.events():
            match = F3.match(event.text)
            if match:
                lines.append((event.time, _unquote(match["text"])))
        return lines

    def slot_story(self):
        """What the log tells of the message slot and of F3, in order, without times."""
        story = []
        for event in self.events():
            if event.text.startswith("slot "):
                story.append(event.text)
            elif F3.match(event.text):
                story.append("f3 " + F3.match(event.text)["text"])
        return story

    def tail(self, count=15):
        return self.path.read_text(errors="replace").splitlines()[-count:] if self.path.exists() else []


def _unquote(quoted):
    """The log's quoted text, without its quotes; \\xNN escapes are kept as written."""
    return quoted[1:-1]


def unpaired_keys(messages):
    """What breaks "down, up, down, up... and nothing left held" per key code, or None."""
    held = {}
    for number, message in enumerate(messages, 1):
        was_held = held.get(message.vk, False)
        if message.direction != ("up" if was_held else "down"):
            return f"0x{message.vk:02X} went {message.direction} after {'down' if was_held else 'up'} (message {number})"
        held[message.vk] = not was_held
    left = [f"0x{vk:02X}" for vk, is_held in held.items() if is_held]
    return f"{', '.join(left)} left held" if left else None
