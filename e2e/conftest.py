"""Fixtures of the end-to-end scenarios.

Each pytest worker runs one Wine session (its own Xvfb, wineserver and
prefix) and one probe in it, for all the scenarios it is given; each scenario
gets a folder of its own in BUILD/e2e-results, where Beamlatch runs and the
stand-in logs, and everything it started is stopped when it ends.
"""
import json
import os
import shutil
from pathlib import Path

import pytest

from harness import (Beamlatch, HarnessError, Probe, Scenario, Standin, WinmmDouble, install_winmm_double,
                     private_session, results_folder, scenario_folder, scenario_session)

from harness.session import PREFIX_TEMPLATE

ROOT = Path(__file__).resolve().parent.parent


def pytest_addoption(parser):
    parser.addoption("--build", default=str(ROOT / "build" / "mingw-x86_64"),
                     help="a MinGW x86_64 build folder: beamlatch.exe, standin/standin.exe, e2e/probe/probe.exe "
                          "and winmm-double.dll")


def pytest_configure(config):
    config.addinivalue_line("markers", "winmm_double: the scenario runs in the worker's Wine session whose "
                                       "beamlatch.exe loads the WINMM double, with a probe of its own")


def with_double(request):
    """Whether the scenario is marked to run in the session with the WINMM double."""
    return request.node.get_closest_marker("winmm_double") is not None


def pytest_sessionstart(session):
    # Once, in the process that hands out the scenarios, not in each worker.
    if not hasattr(session.config, "workerinput"):
        results = results_folder(session.config.getoption("--build"))
        shutil.rmtree(results, ignore_errors=True)
        results.mkdir(parents=True)
        # Every Wine session of the run copies one prefix, made by the first
        # (the workers, started after this, inherit it). The test command names
        # a folder of its own, which the benchmark shares.
        os.environ.setdefault(PREFIX_TEMPLATE, str(results / "wine-prefix"))


@pytest.fixture(scope="session")
def build(pytestconfig):
    folder = Path(pytestconfig.getoption("--build")).resolve()
    for program in ("beamlatch.exe", "standin/standin.exe", "e2e/probe/probe.exe", "e2e/probe/winmm-double.dll"):
        if not (folder / program).is_file():
            raise pytest.UsageError(f"missing {folder / program}: build {folder} first")
    return folder


@pytest.fixture(scope="session")
def wine(build, worker_id):
    """This worker's Wine session, for all its scenarios."""
    with private_session(worker_id, results_folder(build) / f"session-{worker_id}") as session:
        yield session


@pytest.fixture(scope="session")
def winmm_double_wine(build, worker_id):
    """A Wine session of this worker whose beamlatch.exe loads the WINMM
    double (harness/controller.py): its own, so that no other scenario sees
    the double. A scenario marked `winmm_double` runs in it."""
    with private_session(f"winmm-double-{worker_id}", results_folder(build) / f"session-winmm-double-{worker_id}") \
            as session:
        install_winmm_double(session, build)
        yield session


@pytest.fixture
def double(scenario):
    """The WINMM double of a scenario in the session with it (marked `winmm_double`), every
    controller unplugged; its logs are kept in the scenario's folder."""
    double = WinmmDouble(scenario)
    yield double
    double.keep_logs()


@pytest.fixture(scope="session")
def probe(wine, build):
    probe = Probe(wine, build / "e2e" / "probe" / "probe.exe", wine.root / "probe.log")
    yield probe
    probe.close()


@pytest.fixture(scope="session")
def truths(probe):
    return probe.truths()


@pytest.fixture
def scenario(request, build):
    """The scenario's folder, named after it, and what it starts: in the worker's
    session, or, marked `winmm_double`, in the session with the double, whose
    probe of its own it starts and stops."""
    folder = scenario_folder(build, request.node.name)
    if with_double(request):
        with scenario_session(request.getfixturevalue("winmm_double_wine"), build, folder, own_session=False) as world:
            yield world
        return
    world = Scenario(request.getfixturevalue("wine"), request.getfixturevalue("probe"),
                     request.getfixturevalue("truths"), build, folder)
    yield world
    world.end()


@pytest.fixture
def beamlatch(scenario):
    """Beamlatch in the scenario's folder "beamlatch", not yet started."""
    return Beamlatch(scenario)


@pytest.fixture
def beamlatch_in(scenario):
    """More copies of Beamlatch, each in a folder of its own: beamlatch_in("second")."""
    return lambda name, **options: Beamlatch(scenario, name, **options)


@pytest.fixture
def standin(scenario):
    """The stand-in game in the scenario's folder "game", not yet started."""
    return Standin(scenario)


@pytest.fixture
def standin_in(scenario):
    """More copies of the stand-in game, each in a folder of its own: standin_in("second")."""
    return lambda name: Standin(scenario, name)


@pytest.fixture
def user(scenario):
    return scenario.user


@pytest.fixture
def t(request):
    """The truths, short: t.CONFIG_OK, t.KEY_STATE_TABLE_ADDRESS. In the session with the double, its
    scenario's probe's: the worker's shared session is not started for them."""
    return request.getfixturevalue("scenario").truths if with_double(request) else request.getfixturevalue("truths")


# ---------------------------------------------------------------- on failure, and notes


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    world = getattr(item, "funcargs", {}).get("scenario")
    if world is None or report.when != "call":
        return
    if report.failed:
        seen = evidence(world)
        report.sections.append(("what was seen", seen))
        # Kept in the folder too: a scenario that passes on its rerun shows its first failure only here.
        (world.folder / "failure.txt").write_text(f"{report.longreprtext}\n\n{seen}\n")
    for note in world.notes:
        report.user_properties.append(("note", note))


def evidence(world):
    """A screenshot, the visible windows, the programs' last output and the
    stand-in's log: kept and shown while the scenario's programs still run."""
    lines = [f"scenario folder: {world.folder}"]
    try:
        world.probe.settle()
        shot = world.screenshot("failure.png")
        lines.append(f"screenshot: {shot or 'could not be taken'}")
        windows = [json.dumps(w) for w in world.probe.ask("windows") if w["visible"]]
        (world.folder / "windows.txt").write_text("\n".join(windows) + "\n")
        lines += ["visible windows:"] + ["  " + w for w in windows]
    except (HarnessError, OSError) as error:
        lines.append(f"the probe could not look: {error}")
    for out in sorted(world.folder.glob("*.out")):
        text = [line for line in out.read_text(errors="replace").splitlines() if not line.startswith("ALSA lib")]
        if text:
            lines += [f"{out.name}, last lines:"] + ["  " + line for line in text[-5:]]
    log = world.folder / "game" / "standin.log"
    if log.exists():
        lines += [f"stand-in log ({log}), last lines:"] + ["  " + line for line in log.read_text().splitlines()[-15:]]
    else:
        lines.append("stand-in log: none (no stand-in in this scenario)")
    return "\n".join(lines)


def pytest_terminal_summary(terminalreporter):
    notes = []
    for reports in terminalreporter.stats.values():
        for report in reports:
            if getattr(report, "when", None) == "call":
                notes += [f"{report.nodeid.split('::')[-1]}: {value}"
                          for key, value in report.user_properties if key == "note"]
    if notes:
        terminalreporter.section("measured")
        for note in sorted(notes):
            terminalreporter.line(note)
