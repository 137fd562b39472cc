"""The stand-in game: started in a folder of its own, logging to standin.log
there, its memory read and written, and commands passed to it, through the probe."""
from .checks import expect, expect_exit, ms
from .session import wait_until
from .standin_log import StandinLog


class Standin:
    """The stand-in game, run in the scenario's folder NAME ("game"), logging to standin.log there."""

    def __init__(self, scenario, name="game"):
        self.scenario = scenario
        self.name = name
        self.folder = scenario.folder / name
        self.log = StandinLog(self.folder / "standin.log")
        self.process = None
        self.pid = None
        self.hwnd = None  # its window, "0x...", as it logged it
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
        self.hwnd = window
        self.pid = self.log.pid()
        started[2] = self.pid  # so that the end stops it through Windows first
        return self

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

    def resize(self, width, height):
        """The client area made WIDTH x HEIGHT by resizing its X window, as a
        window manager does (with none, Wine's X window is the client area
        alone); waits until the game's window has taken the size."""
        windows = self.scenario.session.run_tool("xdotool", "search", "--name",
                                                 f"^{self._truths.GAME_WINDOW_TITLE}$").split()
        expect(len(windows) == 1, "one X window of the game", windows)
        self.scenario.session.run_tool("xdotool", "windowsize", windows[0], str(width), str(height))
        self._expect_client_size(width, height, "resized")

    def minimise(self):
        """What the caption's minimise button sends; waits until the client area is gone."""
        self._probe.ask("syscommand", self.hwnd, "minimize", wait_ms=5000)
        self._expect_client_size(0, 0, "minimised")

    def restore(self, width, height):
        """What Restore in its window menu sends; waits until the client area is WIDTH x HEIGHT again."""
        self._probe.ask("syscommand", self.hwnd, "restore", wait_ms=5000)
        self._expect_client_size(width, height, "restored")

    def _expect_client_size(self, width, height, how):
        expect(wait_until(lambda: self.client_area()[2:] == (width, height), 5),
               f"the {how} game's client area is {width} x {height} within 5 s", lambda: self.client_area()[2:])

    def repaint(self):
        """The game draws its whole window again, as a game does every frame; the stand-in draws only on a change."""
        self._probe.ask("invalidate", self.hwnd)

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
