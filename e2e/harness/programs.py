"""A scenario's world: Beamlatch in its own folder, the stand-in game, the user.

Each expect_* waits for an event (inside the probe where timing matters) for
at most the time it is given, and fails with what it expected and what it saw.
"""
import re
import subprocess
import time
from pathlib import Path

from .session import stop_pid, wait_until
from .standin_log import StandinLog

BEAMLATCH_IMAGE = "beamlatch.exe"


class Mismatch(AssertionError):
    def __init__(self, expected, actual):
        super().__init__(f"expected: {expected}\n  actual:   {actual}")


def expect(condition, expected, actual):
    if not condition:
        raise Mismatch(expected, actual() if callable(actual) else actual)


def ms(seconds):
    return int(seconds * 1000)


def results_folder(build):
    return Path(build).resolve() / "e2e-results"


def scenario_folder(build, test_name):
    """A scenario's own folder, named after its test; a rerun's is NAME.again,
    so that the first run's stays as it was."""
    name = re.sub(r"^test_", "", test_name).replace("[", "-").rstrip("]")
    folder, runs = results_folder(build) / name, 1
    while folder.exists():
        runs += 1
        folder = folder.with_name(f"{name}.again" if runs == 2 else f"{name}.{runs}")
    return folder


class Scenario:
    """One scenario's folder and the programs it starts, stopped at its end."""

    def __init__(self, session, probe, truths, build, folder):
        self.session = session
        self.probe = probe
        self.truths = truths
        self.build = Path(build)
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.user = User(session, probe)
        self.notes = []
        self._started = []  # (name, Popen, Windows pid or None), oldest first

    def note(self, text):
        """A measurement worth reporting beside the result."""
        self.notes.append(text)
        with open(self.folder / "notes.txt", "a") as notes:
            notes.write(text + "\n")

    def start_program(self, name, exe, args=(), cwd=None, env=None, image=None):
        """Runs a Windows program with its output in NAME.out; returns (Popen, Windows pid)."""
        image = image or Path(exe).name
        known = self.probe.pids(image)
        output = open(self.folder / f"{name}.out", "wb")
        process = self.session.start_program(exe, args, cwd=cwd, env=env, stdout=output)
        output.close()
        entry = [name, process, None]
        self._started.append(entry)
        answer = self.probe.call("wait-process", image, 10000, *known, wait_ms=10000)
        expect(answer.ok, f"{name} starts and shows up as a process within 10 s", f"no new {image} process")
        entry[2] = answer.get("pid")
        return process, entry[2]

    def track(self, name, process, windows_pid=None):
        """A process of the scenario's that it started itself, stopped with the others."""
        self._started.append([name, process, windows_pid])
        return self._started[-1]

    def stop_all(self):
        """Ends what the scenario started, newest first: through Windows first,
        since a Wine process ended by a signal can leave its windows behind for
        a while and stall the next program that looks at them; by signal after.
        Then waits until no copy of Beamlatch is left, so the next one starts alone."""
        for name, process, windows_pid in reversed(self._started):
            if process.poll() is None and windows_pid is not None:
                self.probe.call("terminate", windows_pid, wait_ms=5000)
            # Not yet reaped, so the pid is still this process's own.
            if process.poll() is None:
                stop_pid(process.pid)
                process.poll()
        self._started = []
        self.probe.call("wait-no-process", BEAMLATCH_IMAGE, 5000, wait_ms=5000)

    def screenshot(self, name):
        file = self.folder / name
        return file if self.session.screenshot(file) else None

    def resources(self, windows_pid):
        """handles, gdi, working_set and peak_working_set of a process now."""
        return self.probe.ask("resources", windows_pid)

    def screen_pixel(self, shot, x, y):
        """A screenshot kept as SHOT, and the colour of one of its pixels (None when none could be taken)."""
        taken = self.screenshot(shot)
        return self.pixel_at(taken, x, y) if taken else None

    def pixel_at(self, file, x, y):
        """The colour of one pixel of a screenshot, as #RRGGBB."""
        return self.session.run_tool("convert", str(file), "-depth", "8", "-format", f"#%[hex:p{{{x},{y}}}]",
                                     "info:").strip().upper() or None


def expect_exit(process, code, within, who):
    """A process ends with CODE (as Wine reports it: -1 becomes 255) within the time."""
    try:
        got = process.wait(timeout=within)
    except subprocess.TimeoutExpired:
        raise Mismatch(f"{who} ends with exit code {code} within {within} s", "it is still running") from None
    expect(got == code, f"{who} ends with exit code {code}", f"exit code {got}")


class Status:
    """Beamlatch's status window as the probe saw it: its hwnd, whether it is
    visible, its rect [left, top, right, bottom] on screen, and which indicator
    controls are visible, by id."""

    def __init__(self, seen):
        self.hwnd = seen["hwnd"]
        self.visible = seen["visible"]
        self.rect = seen["rect"]
        self.indicators = {int(id_): shown for id_, shown in seen["indicators"].items()}

    def __repr__(self):
        shown = [id_ for id_, visible in self.indicators.items() if visible]
        return (f"status window {self.hwnd}, {'visible' if self.visible else 'hidden'}, at {self.rect}, "
                f"indicators shown: {shown or 'none'}")


def seen_status(answer):
    """What a wait for an indicator saw last: the status window, or none."""
    seen = answer.get("status")
    return Status(seen) if seen else f"no status window ({answer.error})"


class Beamlatch:
    """beamlatch.exe run with a folder of its own as its current folder."""

    def __init__(self, scenario, name="beamlatch", exe=None, env=None):
        self.scenario = scenario
        self.name = name
        self.folder = scenario.folder / name
        self.folder.mkdir(parents=True, exist_ok=True)
        self.exe = Path(exe) if exe else scenario.build / BEAMLATCH_IMAGE
        self.env = env
        self.process = None
        self.pid = None  # Windows process id
        self._probe = scenario.probe
        self._truths = scenario.truths
        self._user = scenario.user

    @property
    def options_file(self):
        return self.folder / "Beamlatch.opt"

    @property
    def output(self):
        return self.scenario.folder / f"{self.name}.out"

    def start(self):
        self.process, self.pid = self.scenario.start_program(self.name, self.exe, cwd=self.folder, env=self.env,
                                                             image=BEAMLATCH_IMAGE)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    # ------------------------------------------------------------ the status window

    def status(self):
        answer = self._probe.call("status", self.pid)
        expect(answer.ok, f"{self.name} has a status window", "none found")
        return Status(answer.out)

    def expect_indicator(self, name, within=10):
        """Waits until the status window shows indicator NAME; returns when it was seen (monotonic ms)."""
        return self._wait_for_indicator("wait-indicator", name, within, f"shows {name}")

    def expect_only_indicator(self, name, within=0):
        """NAME is the one visible indicator, now or within the time."""
        return self._wait_for_indicator("wait-only-indicator", name, within, f"shows {name} and no other indicator")

    def _wait_for_indicator(self, command, name, within, what):
        answer = self._probe.call(command, self.pid, self._truths.indicators[name], ms(within), wait_ms=ms(within))
        expect(answer.ok, f"the status window of {self.name} {what}" + (f" within {within} s" if within else ""),
               lambda: seen_status(answer))
        return answer.time

    def watch_for(self, name, within=20):
        """Starts the probe waiting for indicator NAME, for what comes next to
        make it show; seen() then returns when it was seen. Nothing else may
        ask the probe meanwhile."""
        return Watch(self, name, within)

    def expect_running(self):
        expect(self.running(), f"{self.name} is still running", "it has ended")

    def expect_exit(self, code, within=5):
        expect_exit(self.process, code, within, self.name)

    def expect_window_ended(self, within):
        """The status window is hidden or gone: Beamlatch has ended its run.
        Its process takes about 2 s more under Wine on a display without a
        window manager: Wine waits that long for the unmapping of a window
        it destroys."""
        def ended():
            answer = self._probe.call("status", self.pid)
            return not answer.ok or not Status(answer.out).visible

        expect(wait_until(ended, within, every=0.02), f"the status window of {self.name} ends within {within} s",
               lambda: self.status())

    def client_area(self):
        """The status window's client area on screen: (left, top, right, bottom)."""
        return tuple(self._probe.ask("client", self.status().hwnd))

    def indicator_rects(self):
        """Each indicator control's rectangle on screen, (left, top, right, bottom), by name."""
        controls = self._probe.ask("controls", self.status().hwnd)
        rects = {control.id: tuple(control.rect) for control in map(Control, controls)}
        return {name: rects.get(id_) for name, id_ in self._truths.indicators.items()}

    def placement(self):
        """The status window's placement as Windows reports it, 44 bytes in hex: what a save must write."""
        answer = self._probe.call("placement", self.pid)
        expect(answer.ok, "the status window's placement can be read", "none")
        return answer.out["bytes"]

    def handles(self):
        """(all handles, handles to processes), each the least of three readings
        30 ms apart: a poll holds the game's process handle for a moment, and a
        reading may fall in it, while a handle kept for good shows in all."""
        readings = []
        for reading in range(3):
            counts = self._probe.ask("handles", self.pid)
            readings.append((counts["total"], counts["process"]))
            if reading < 2:
                time.sleep(0.03)
        return min(r[0] for r in readings), min(r[1] for r in readings)

    def resources(self):
        return self.scenario.resources(self.pid)

    # ------------------------------------------------------------ the user at the status window

    def click_close_button(self):
        self._user.click(*self._user.point_of(self.status().hwnd, "close"))

    def press_alt_f4(self):
        """A click on the caption makes it the active window, then Alt+F4."""
        self._user.click(*self._user.point_of(self.status().hwnd, "caption"))
        self._user.key("--clearmodifiers", "alt+F4")

    def double_click(self):
        self._user.double_click(*self._user.point_of(self.status().hwnd, "client"))

    def open_config_dialog(self):
        self.double_click()
        answer = self._probe.call("wait-box", "Beamlatch configuration", 5000, wait_ms=5000)
        expect(answer.ok, 'a double-click opens "Beamlatch configuration"', "no such window")
        return Dialog(self.scenario, answer.get("box")["hwnd"])

    def choose_hotkey(self, key):
        """In the configuration dialog: "Set hotkey", KEY (an xdotool key name),
        OK; returns the name the dialog showed for it."""
        t = self._truths
        dialog = self.open_config_dialog()
        dialog.click(t.CONFIG_SET_HOTKEY)
        dialog.expect(t.CONFIG_HOTKEY_NAME, text="PRESS A KEY")
        self._user.key(key)
        control = dialog.wait_for(t.CONFIG_HOTKEY_NAME, lambda c: c.text != "PRESS A KEY", within=2,
                                  expected=f"the pressed {key} becomes the hotkey")
        dialog.click(t.CONFIG_OK)
        self.expect_indicator("Waiting", within=5)
        return control.text

    def dot_centre(self, standin, layout):
        """The screen point at the centre of the box where the reminder's dot
        goes in the game's client area, as Beamlatch computes it."""
        x, y, width, height = standin.client_area()
        dot = self._probe.ask("dot", width, height, layout)
        return x + dot["x"] + dot["width"] // 2, y + dot["y"] + dot["height"] // 2

    def expect_dot(self, standin, layout, shot, within=2):
        """A screenshot, kept as SHOT, shows the reminder's fill at the centre
        of LAYOUT's box ("standard" or "compact"). Tries for a while: the game
        may paint over the dot just then, and the next reminder tick paints it
        again. Returns the point."""
        x, y = self.dot_centre(standin, layout)
        colour = self._truths.DOT_COLOUR
        expect(wait_until(lambda: self.scenario.screen_pixel(shot, x, y) == colour, within, every=0.1),
               f"the {layout} dot's fill {colour} at {x},{y} (game client area {standin.client_area()})",
               lambda: self.scenario.pixel_at(self.scenario.folder / shot, x, y))
        return x, y

    def expect_no_dot(self, standin, layout, shot, within=2):
        """Once the lights are off the game repaints its window, and nothing
        paints the dot again: a screenshot, kept as SHOT, shows no fill there."""
        x, y = self.dot_centre(standin, layout)

        def dot_gone():
            pixel = self.scenario.screen_pixel(shot, x, y)
            return pixel is not None and pixel != self._truths.DOT_COLOUR

        expect(wait_until(dot_gone, within, every=0.1), f"no dot at {x},{y} once the lights are off",
               "the reminder's fill")

    def close(self):
        """WM_CLOSE to the status window, as a program closing it would."""
        expect(self._probe.call("close", self.pid).ok, f"{self.name}'s status window takes WM_CLOSE", "none")


def connect(beamlatch, standin, **options):
    """Beamlatch connected beside the stand-in (started with the options given),
    past the welcome, with the game window holding the keyboard."""
    standin.start(**options)
    beamlatch.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    standin.click_window()


class Watch:
    """The probe waiting for an indicator while the scenario makes it show."""

    def __init__(self, beamlatch, name, within):
        self.beamlatch, self.name, self.within = beamlatch, name, within
        self._probe = beamlatch.scenario.probe
        self._probe.begin("wait-indicator", beamlatch.pid, beamlatch.scenario.truths.indicators[name], ms(within),
                          wait_ms=ms(within))

    def seen(self):
        answer = self._probe.finish()
        expect(answer.ok, f"{self.name} shows within {self.within} s", lambda: seen_status(answer))
        return answer.time


class Control:
    """One control of a dialog as the probe saw it: id, class, text, rect on
    screen, and its state: visible, enabled, checked (a button's check state,
    else 0), focus."""

    def __init__(self, seen):
        self.seen = seen
        self.id = seen["id"]
        self.cls = seen["class"]
        self.text = seen["text"]
        self.rect = seen["rect"]
        self.visible, self.enabled, self.checked, self.focus = (seen[name] for name in STATES)

    def centre(self):
        left, top, right, bottom = self.rect
        return (left + right) // 2, (top + bottom) // 2

    def __repr__(self):
        return f"control {self.seen}"


STATES = ("visible", "enabled", "checked", "focus")


class Dialog:
    def __init__(self, scenario, hwnd):
        self.hwnd = hwnd
        self._probe = scenario.probe
        self._user = scenario.user

    def controls(self):
        return [Control(seen) for seen in self._probe.ask("controls", self.hwnd)]

    def control(self, id_):
        found = [c for c in self.controls() if c.id == id_]
        expect(found, f"dialog {self.hwnd} has control {id_}", "none")
        return found[0]

    def expect(self, id_, within=0, **fields):
        """The control shows each field (text="F8", enabled=1...), at once or within the time."""
        wanted = [f"{name}={int(value) if name in STATES else value}" for name, value in fields.items()]
        answer = self._probe.call("wait-control", self.hwnd, id_, ms(within), *wanted, wait_ms=ms(within))
        seen = answer.get("control")
        expect(answer.ok, f"control {id_} shows {', '.join(wanted)}", Control(seen) if seen else "no such control")
        return Control(seen)

    def wait_for(self, id_, check, within, expected):
        """Waits until check(control) holds; the control then."""
        def satisfied():
            control = self.control(id_)
            return control if check(control) else None

        control = wait_until(satisfied, within)
        expect(control, expected, lambda: self.control(id_))
        return control

    def click(self, id_):
        self._user.click(*self.control(id_).centre())

    def is_open(self, caption="Beamlatch configuration"):
        return self._probe.call("box", caption).ok


class Standin:
    """The stand-in game, run in the scenario's folder NAME ("game"), logging to standin.log there."""

    def __init__(self, scenario, name="game"):
        self.scenario = scenario
        self.name = name
        self.folder = scenario.folder / name
        self.log = StandinLog(self.folder / "standin.log")
        self.process = None
        self.pid = None
        self._probe = scenario.probe
        self._truths = scenario.truths
        self.light_key = scenario.truths.STANDIN_LIGHT_KEY  # the key it binds to its headlights

    def start(self, **options):
        """Starts it with options (light_key=0xBA becomes --light-key 0xBA) and
        waits until its window exists."""
        self.light_key = options.get("light_key", self.light_key)
        self.folder.mkdir(parents=True, exist_ok=True)
        link = self.scenario.folder / ("standin.log" if self.name == "game" else f"{self.name}.log")
        if not link.is_symlink():
            link.symlink_to(f"{self.name}/standin.log")
        args = ["--log", "standin.log"]
        for name, value in options.items():
            args += ["--" + name.replace("_", "-"), f"0x{value:02X}" if isinstance(value, int) else value]
        output = open(self.scenario.folder / f"{self.name}.out", "wb")
        self.process = self.scenario.session.start_program(self.scenario.build / "standin" / "standin.exe", args,
                                                           cwd=self.folder, stdout=output)
        output.close()
        started = self.scenario.track(self.name, self.process)
        window = wait_until(lambda: self.log.window() or self.process.poll() is not None, 15)
        expect(window is not True, "the stand-in starts", lambda: f"it ended early, exit code {self.process.returncode}")
        expect(window, "the stand-in shows its window within 15 s", "no window")
        self.pid = self.log.pid()
        started[2] = self.pid  # so that the end stops it through Windows first
        return self

    @property
    def hwnd(self):
        hwnd = self.log.window()
        expect(hwnd, "the stand-in logged its window", "no window line")
        return hwnd

    def command(self, *words):
        expect(self._probe.call("standin", self._target(), *words, wait_ms=5000).ok,
               f"the stand-in takes the command '{' '.join(map(str, words))}'", "it refused it")

    def _target(self):
        """The probe's argument that picks this copy's window: there may be two."""
        return f"hwnd={self.hwnd}"

    def quit(self):
        self.command("quit")

    def expect_exit(self, code=0, within=5):
        expect_exit(self.process, code, within, "the stand-in")

    def read(self, address, size):
        """Bytes of its memory in hex ("01 02"), or None when they cannot be read."""
        answer = self._probe.call("read", self._target(), address, size)
        return answer.out["bytes"] if answer.ok else None

    def write(self, address, hex_bytes):
        expect(self._probe.call("write", self._target(), address, *hex_bytes.split()).ok,
               f"{len(hex_bytes.split())} bytes can be written at 0x{address:X}", "the write failed")

    def send_key(self, direction, vk):
        """A key message sent to the game window (lParam 0), as another program would."""
        self._probe.ask("send-key", self._target(), direction, vk)

    def holds(self, vk):
        """Whether the game's own key state table counts the key as held."""
        value = self.read(self._truths.KEY_STATE_TABLE_ADDRESS + vk, 1)
        expect(value in ("00", "01"), f"the game's key state entry of 0x{vk:02X} reads 00 or 01", value)
        return value == "01"

    def expect_holds(self, vk, held):
        value = self.holds(vk)
        expect(value == held, f"the game holds 0x{vk:02X}: {held}", value)

    def expect_light_key_held(self, held):
        """The game's own key state: its light key held (the headlights on) or not."""
        self.expect_holds(self.light_key, held)

    def light_key_messages(self):
        """(key-downs, key-ups) of the light key that another process sent, with lParam 0."""
        return self.log.sent_keys("down", self.light_key), self.log.sent_keys("up", self.light_key)

    def client_area(self):
        """(x, y) of the client area's top left on screen, its width and height."""
        left, top, right, bottom = self._probe.ask("client", self.hwnd)
        return left, top, right - left, bottom - top

    def click_window(self):
        """A user's click into the game window, which gives it the keyboard."""
        user = self.scenario.user
        user.click(*user.point_of(self.hwnd, "client"))

    def wait_for_log(self, text, count=1, within=5, after=0):
        """Waits (in the probe) until the log's lines after line AFTER hold TEXT COUNT times; the last such line."""
        answer = self._probe.call("wait-log", self.scenario.session.windows_path(self.log.path), after, text, count,
                                  ms(within), wait_ms=ms(within))
        expect(answer.ok, f"the stand-in logs '{text}' {count} time(s) within {within} s",
               lambda: f"{answer.get('count')} time(s); last lines: {self.log.tail(5)}")
        return answer.get("last")

    def wait_for_f3_lines(self, count, within=5):
        self.wait_for_log(" f3 line ", count, within)


class User:
    """Real input on the session's display through xdotool; key presses by
    SendInput through the probe where the X keyboard cannot reach."""

    # WM_NCHITTEST codes of the window parts a user clicks.
    PARTS = {"client": 1, "caption": 2, "close": 20}

    def __init__(self, session, probe):
        self._session = session
        self._probe = probe

    def xdotool(self, *args):
        self._session.run_tool("xdotool", *map(str, args))

    def key(self, *names):
        self.xdotool("key", *names)

    def key_down(self, name):
        self.xdotool("keydown", name)

    def key_up(self, name):
        self.xdotool("keyup", name)

    def press_by_send_input(self, vk, count=1):
        """Presses through the probe's SendInput, for when the X keyboard
        would go to a window that takes no input (under Wine it is read by the
        thread of the focused window)."""
        expect(self._probe.call("press", vk, count, 0, 0).ok, f"the probe presses 0x{vk:02X}", "it could not")

    def point_of(self, hwnd, part):
        answer = self._probe.call("hit", hwnd, self.PARTS[part])
        expect(answer.ok, f"window {hwnd} has a {part} part to click", "none found")
        return answer.out["x"], answer.out["y"]

    def move_pointer(self, x, y):
        # --sync waits for a motion that never comes when the pointer stands there already.
        here = dict(line.partition("=")[::2] for line in
                    self._session.run_tool("xdotool", "getmouselocation", "--shell").splitlines())
        if (here.get("X"), here.get("Y")) == (str(x), str(y)):
            self.xdotool("mousemove", x, y)
        else:
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", 1)

    def double_click(self, x, y):
        self.move_pointer(x, y)
        self.xdotool("click", "--repeat", 2, "--delay", 80, 1)

    def click_box_button(self, caption, button):
        """A click on a button of the message box titled CAPTION."""
        answer = self._probe.call("box", caption)
        expect(answer.ok, f'a box titled "{caption}" is open', "none found")
        rects = [b["rect"] for b in answer.out["buttons"] if b["text"] == button]
        expect(rects, f'the box titled "{caption}" has a button "{button}"', answer.out)
        left, top, right, bottom = rects[0]
        self.click((left + right) // 2, (top + bottom) // 2)
