"""A Wine session of our own: a virtual display, a wineserver and a prefix.

Every process is started here and stopped by its own id; nothing is ever
killed by name, since other people on the machine run Wine too.
"""
import fcntl
import os
import shutil
import subprocess
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

import psutil


# Taken while a display number is chosen: by every run on the machine, tests and benchmarks alike.
XVFB_LOCK = "/tmp/beamlatch-xvfb.lock"
# Displays from here up: clear of the low numbers a desktop or a quick Xvfb run takes.
FIRST_DISPLAY = 20
# A folder where the first session to start makes a prefix, which every later
# session copies instead of making its own: making one takes about 6 s of CPU
# and 8 s, a copy half a second. conftest.py sets it for a run of the
# scenarios and the test command for all it runs; unset, each session makes
# its own prefix.
PREFIX_TEMPLATE = "BEAMLATCH_E2E_PREFIX_TEMPLATE"
# How every Wine program of a session is started: with no address
# randomisation. Linux puts the heap of a Wine process anywhere in the
# gigabyte above Wine's loader (linked at 0x7d000000), and Debian's Wine has
# no preloader to take the page at 0x7ffe0000, which every Windows process
# must have, before that heap is placed. When the heap lay over the page
# (33 of its 262,144 places: about one start in 8,000), wine ended with 1
# before the program ran, with nothing to say under WINEDEBUG=-all ("failed to
# map the shared user data", seen under Wine 8 on Linux 6.18). Unrandomised,
# the heap starts right after the loader, 47 MB below the page. What a Wine
# program starts inherits it: the session's services and desktop too.
WINE = ("setarch", "--addr-no-randomize", "wine")


class HarnessError(Exception):
    """The harness itself could not do what a scenario asked (not a finding about Beamlatch)."""


def wait_until(check, within, every=0.02):
    """Calls check until it returns something true, for at most `within` seconds.

    Returns that value, or the last false one when time ran out."""
    deadline = time.monotonic() + within
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(every)


def running(process):
    """Whether a process (psutil's) runs. A zombie does not: here nothing reaps
    the Wine processes that their parents leave to pid 1."""
    try:
        return process.status() != psutil.STATUS_ZOMBIE
    except psutil.NoSuchProcess:
        return False


def stop_processes(processes, grace=3.0):
    """Stops each of PROCESSES (psutil's) by its id: TERM, up to GRACE seconds,
    then KILL to those left. psutil signals no process that has since taken a
    pid over. Our own children are reaped."""
    for end, within in ((psutil.Process.terminate, grace), (psutil.Process.kill, 2.0)):
        left = [process for process in processes if running(process)]
        for process in left:
            try:
                end(process)
            except psutil.NoSuchProcess:
                pass
        wait_until(lambda: not any(map(running, left)), within, every=0.05)
    # With no time to wait: a child that has ended is reaped, another process passed over.
    psutil.wait_procs(processes, timeout=0)


def stop_pid(pid, grace=3.0):
    """stop_processes for one pid; nothing when no process has it."""
    try:
        stop_processes([psutil.Process(pid)], grace)
    except psutil.NoSuchProcess:
        pass


def cpu_ms(pid):
    """CPU time (user + system) of a Linux process in ms, ended threads included:
    the kernel's count in clock ticks, which psutil gives in seconds."""
    try:
        times = psutil.Process(pid).cpu_times()
    except psutil.NoSuchProcess as error:
        raise HarnessError(f"process {pid} has ended; its CPU time cannot be read") from error
    return round((times.user + times.system) * 1000)


def program_image(process):
    """The image a Wine process (psutil's) runs ("explorer.exe"), by the Windows
    command line Wine gives it; None once it has ended."""
    try:
        line = (process.cmdline() or [""])[0].strip()
    except psutil.Error:
        return None
    program = line[1:].split('"')[0] if line.startswith('"') else line.split(" ")[0]
    return program.replace("\\", "/").rsplit("/", 1)[-1].lower()


def copy_prefix(template, prefix):
    """A prefix of its own, the same as TEMPLATE. Copied whole: a scenario may
    write into its prefix (a DLL, the registry), which must reach no other."""
    shutil.copytree(template, prefix, symlinks=True)


def prefix_template(folder, display):
    """The prefix in FOLDER, made on DISPLAY by the first session that asks
    for it; the others wait until it is made (a lock in FOLDER)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    prefix = folder / "prefix"
    with open(folder / "lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (folder / "made").exists():
            shutil.rmtree(prefix, ignore_errors=True)  # one whose making failed
            maker = WineSession(folder, prefix=prefix, display=display)
            maker.template = None
            try:
                maker.start()
            finally:
                maker.stop()
            (folder / "made").touch()
    return prefix


class WineSession:
    """Xvfb, a wineserver for a fresh prefix under `root`, and the prefix made.

    With `display` given (a person's own), no Xvfb is started. With `prefix`
    given, that prefix is used (and made when new). A new prefix is a copy of
    the one in the folder PREFIX_TEMPLATE names, when it names one."""

    def __init__(self, root, prefix=None, display=None):
        self.root = Path(root)
        self.prefix = Path(prefix) if prefix else self.root / "prefix"
        self.display = display
        self.template = os.environ.get(PREFIX_TEMPLATE) or None
        self.xvfb_pid = None
        self.server_pid = None
        self._children = []  # Popen objects of the session itself, stopped last
        self.env = {}

    # ------------------------------------------------------------ start and stop

    def start(self):
        self.root.mkdir(parents=True, exist_ok=True)
        if self.display is None:
            self._start_xvfb()
        self._start_wine()
        return self

    def _start_xvfb(self):
        """A display of our own. Xvfb can pick a free display number itself,
        but two picking at once can both report one that only one of them
        serves: starts take turns here (a lock shared by every run on the
        machine), take the first number with no lock file or socket of
        another server, and wait until the display answers."""
        with open(XVFB_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            number = FIRST_DISPLAY
            for _ in range(20):
                while Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                    number += 1
                if self._try_xvfb(number):
                    return
                number += 1
        raise HarnessError(f"no display of our own answered: {(self.root / 'xvfb.log').read_text()}")

    def _try_xvfb(self, number):
        log = open(self.root / "xvfb.log", "ab")
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=log, stderr=log)
        log.close()

        def answers():
            if xvfb.poll() is not None:
                return "ended"
            asked = subprocess.run(["xdpyinfo", "-display", f":{number}"], capture_output=True, check=False)
            return asked.returncode == 0

        if wait_until(answers, 10, every=0.05) is True:
            self._children.append(xvfb)
            self.xvfb_pid = xvfb.pid
            self.display = f":{number}"
            return True
        stop_pid(xvfb.pid)
        xvfb.poll()
        return False

    def _start_wine(self):
        if self.template and not self.prefix.exists():
            copy_prefix(prefix_template(self.template, self.display), self.prefix)
        self.prefix.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ)
        for name in ("WINELOADER", "WINESERVER"):
            env.pop(name, None)
        env.update(DISPLAY=self.display, WINEPREFIX=str(self.prefix), WINEARCH="win64", WINEDEBUG="-all",
                   # No Gecko or Mono installer prompts: they would hang a headless run.
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env = env
        # In the foreground, so that the pid we hold is the server's own. It
        # ends at once when a server for this prefix runs already; then that one serves.
        log = open(self.root / "wineserver.log", "wb")
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdout=log, stderr=log)
        log.close()
        time.sleep(0.2)
        if server.poll() is None:
            self._children.append(server)
            self.server_pid = server.pid
        # The first program a wineserver runs waits while Wine runs "wineboot
        # --init" for it, which makes the prefix and starts the services (seen
        # under Wine 8): wineboot is that program here, with nothing more to
        # do. With --init it would start them again, and the second service
        # manager it leaves makes every later start of the RpcSs service fail
        # after 10 s: an explorer making a new desktop waits that long, and so
        # does the program whose window needed the desktop.
        with open(self.root / "wineboot.log", "wb") as boot_log:
            boot = subprocess.run([*WINE, "wineboot"], env=env, stdout=boot_log,
                                  stderr=subprocess.STDOUT, timeout=300, check=False)
        if boot.returncode != 0:
            tail = (self.root / "wineboot.log").read_text(errors="replace").splitlines()[-5:]
            raise HarnessError(f"wineboot failed: {' | '.join(tail)}")

    def stop(self):
        """Stops what start started, and any Wine process still running in our prefix."""
        for child in reversed(self._children):
            stop_pid(child.pid)
            child.poll()
        self._children = []
        if self.env:
            stop_processes(self.prefix_processes())

    def prefix_processes(self):
        """The Wine processes (psutil's) whose environment names our prefix."""
        found = []
        for process in psutil.process_iter(["exe", "environ"]):
            environ, exe = process.info["environ"] or {}, process.info["exe"] or ""
            # Only Wine's: a shell or a Python of ours has the variable too.
            if process.pid != os.getpid() and environ.get("WINEPREFIX") == str(self.prefix) and "/wine" in exe:
                found.append(process)
        return found

    def program_pids(self, image):
        """Linux pids of this session's Wine processes running IMAGE ("explorer.exe"),
        by the Windows command line Wine gives each one. Read from Linux, so
        that looking does not make a program of the session's."""
        return sorted(process.pid for process in self.prefix_processes() if program_image(process) == image.lower())

    def heap_places(self):
        """(image, where the loader's image ends, where the heap starts) of
        each Windows program of the session, read from Linux."""
        places = []
        for process in self.prefix_processes():
            image = program_image(process)
            try:
                loader = process.exe()
                if Path(loader).name.startswith("wineserver"):
                    continue
                ends = [int(line.split()[0].split("-")[1], 16)
                        for line in Path(f"/proc/{process.pid}/maps").read_text().splitlines()
                        if line.endswith(" " + loader)]
                # The 47th field of stat, start_brk; the name before it, in parentheses, may hold blanks.
                heap = int(Path(f"/proc/{process.pid}/stat").read_text().rsplit(")", 1)[1].split()[44])
            except (psutil.Error, OSError):
                continue  # ended meanwhile
            places.append((image, max(ends), heap))
        return places

    def set_dpi(self, dpi):
        """The DPI of the programs started in this session from now on: Wine
        reads it (LogPixels) as each process starts, so those running keep theirs."""
        self.run_wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi),
                      "/f")

    # ------------------------------------------------------------ programs

    def start_program(self, exe, args=(), cwd=None, env=None, stdin=None, stdout=None, stderr=None):
        """A Windows program under this session's Wine; returns its Popen.

        Its output goes to `stdout` (a file, PIPE, or nowhere), its errors
        with it unless `stderr` says otherwise."""
        full_env = dict(self.env)
        full_env.update(env or {})
        if stdout is None:
            stdout = subprocess.DEVNULL
        if stderr is None:
            stderr = subprocess.DEVNULL if stdout is subprocess.DEVNULL else subprocess.STDOUT
        return subprocess.Popen([*WINE, str(exe), *map(str, args)], cwd=cwd, env=full_env, stdin=stdin,
                                stdout=stdout, stderr=stderr)

    def run_tool(self, *command, timeout=30):
        """A Linux tool on this session's display (xdotool, import); its output."""
        done = subprocess.run(command, env=self.env, capture_output=True, timeout=timeout, check=False)
        if done.returncode != 0:
            raise HarnessError(f"{' '.join(command)} failed: {done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def run_wine(self, *command, timeout=60):
        """A Windows program of the session (wine reg ...) run to its end; its output."""
        return self.run_tool(*WINE, *command, timeout=timeout)

    def windows_path(self, path):
        """A Unix path as Wine's drive Z: names it."""
        return "Z:" + str(Path(path).resolve()).replace("/", "\\")

    def screenshot(self, file):
        """The whole display into `file` (PNG); False when it could not be taken."""
        try:
            self.run_tool("import", "-display", self.display, "-window", "root", str(file))
            return True
        except (HarnessError, subprocess.TimeoutExpired):
            return False


@contextmanager
def private_session(name, keep):
    """A Wine session in a fresh temporary folder, for as long as the block
    runs; its logs are kept in the folder KEEP afterwards."""
    root = Path(tempfile.mkdtemp(prefix=f"beamlatch-e2e-{name}."))
    session = WineSession(root)
    try:
        session.start()
        yield session
    finally:
        session.stop()
        keep = Path(keep)
        keep.mkdir(parents=True, exist_ok=True)
        for log in root.glob("*.log"):
            shutil.copy(log, keep)
        shutil.rmtree(root, ignore_errors=True)
