"""The probe that stays up: one probe.exe per Wine session, asked over JSON lines.

Each request is a command and its arguments (see e2e/probe/probe.cpp); each
answer its exit code and output. Waits that matter to timing run inside the
probe, in the Wine session, and print the monotonic time of what they saw.
"""
import json
import os
import select
import subprocess
import time

from .session import HarnessError

# What an answer may take beyond the wait the request itself names.
ANSWER_SLACK_S = 30


class ProbeAnswer:
    """A command's code (0 done, 1 absent or timed out, 2 misused), its answer
    OUT (a JSON value with named fields, or None) and, when it failed, why."""

    def __init__(self, code, out, error=""):
        self.code = code
        self.out = out
        self.error = error

    @property
    def ok(self):
        return self.code == 0

    def get(self, name):
        """The field NAME of the answer (a time "t", a "status"), or None."""
        return self.out.get(name) if isinstance(self.out, dict) else None

    @property
    def time(self):
        """The monotonic time in ms of what a wait saw."""
        return self.get("t")

    def __repr__(self):
        return f"code {self.code}" + (f" ({self.error})" if self.error else "") + f": {self.out}"


def probe_lines(text):
    """The JSON lines of a probe run for one command (probe COMMAND ARG...):
    {"progress": ...} lines as it went, then its answer {"code": ..., "out": ...}."""
    return [json.loads(line) for line in text.splitlines() if line.strip()]


class Probe:
    def __init__(self, session, exe, error_log):
        self._errors = open(error_log, "ab")
        self._process = session.start_program(exe, ["serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=self._errors)
        self._buffer = b""
        self._pending = None
        self._pending_wait_ms = 0

    def close(self):
        if self._process.poll() is None:
            self._process.stdin.close()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._errors.close()

    # ------------------------------------------------------------ requests

    def call(self, *words, wait_ms=0):
        """One request and its answer; `wait_ms` is how long the command itself may wait."""
        self.begin(*words, wait_ms=wait_ms)
        return self.finish()

    def begin(self, *words, wait_ms=0):
        """Sends a request whose answer finish() collects; the probe takes one at a time."""
        if self._pending is not None:
            raise HarnessError(f"the probe still owes the answer to {self._pending}")
        if self._process.poll() is not None:
            raise HarnessError(f"the probe has ended (exit code {self._process.returncode})")
        self._pending = [str(word) for word in words]
        self._pending_wait_ms = wait_ms
        self._process.stdin.write((json.dumps(self._pending) + "\n").encode())
        self._process.stdin.flush()

    def settle(self):
        """Collects and drops the answer still owed, if any: after a scenario
        failed while the probe was waiting for it."""
        if self._pending is not None:
            self.finish()

    def finish(self):
        request, self._pending = self._pending, None
        deadline = time.monotonic() + self._pending_wait_ms / 1000 + ANSWER_SLACK_S
        line = self._next_line(deadline, request)
        try:
            answer = json.loads(line)
        except ValueError as error:
            raise HarnessError(f"the probe answered {request} with {line!r}") from error
        return ProbeAnswer(answer["code"], answer["out"], answer.get("error", ""))

    def _next_line(self, deadline, request):
        stream = self._process.stdout.fileno()
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError(f"the probe gave no answer to {request} in time")
            ready, _, _ = select.select([stream], [], [], left)
            if ready:
                chunk = os.read(stream, 65536)
                if not chunk:
                    raise HarnessError(f"the probe ended while answering {request}")
                self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode("utf-8", errors="replace")

    # ------------------------------------------------------------ shorthands

    def ask(self, *words, wait_ms=0):
        """The answer to a request that must succeed."""
        answer = self.call(*words, wait_ms=wait_ms)
        if not answer.ok:
            raise HarnessError(f"the probe could not do {list(words)}: {answer!r}")
        return answer.out

    def pids(self, image):
        answer = self.call("pids", image)
        return answer.out if answer.ok else []

    def truths(self):
        return Truths(self.ask("truths"))


class Truths:
    """What the tests must not retype, as Beamlatch's own headers give it:
    numbers and texts by name (t.CONFIG_OK, t.DOT_COLOUR)."""

    def __init__(self, values):
        for name, value in values.items():
            if not name.isupper() or not isinstance(value, (int, str)):
                raise HarnessError(f"the probe gave a bad truth: {name}={value!r}")
        self._values = dict(values)

    def __getattr__(self, name):
        try:
            return self._values[name]
        except KeyError:
            raise AttributeError(name) from None

    @property
    def indicators(self):
        """Status window indicator ids by the names the scenarios use."""
        return {"LightsOn": self.INDICATOR_LIGHTS_ON, "LightsOff": self.INDICATOR_LIGHTS_OFF,
                "Waiting": self.INDICATOR_WAITING, "Found": self.INDICATOR_FOUND}
