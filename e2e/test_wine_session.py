"""The Wine session the scenarios run in: whenever a scenario starts its first
program, the session's desktop is there for it."""
import pytest

from harness import expect, private_session, results_folder, scenario_folder, scenario_session, wait_until


@pytest.fixture
def scenario(request, build, worker_id):
    """A session of the scenario's own whose probe starts only once the boot's
    desktop has closed, as it does by chance on a busy machine: the desktop
    closes about a second after the boot ends, and starting a program in Wine
    can take longer than that there."""
    keep = results_folder(build) / f"session-late-probe-{worker_id}"
    with private_session(f"late-probe-{worker_id}", keep) as session:
        expect(wait_until(lambda: not session.program_pids("explorer.exe"), 30, every=0.1),
               "the boot's desktop closes within 30 s, with no program in the session",
               lambda: f"its explorer still runs: {session.program_pids('explorer.exe')}")
        with scenario_session(session, build, scenario_folder(build, request.node.name), own_session=False) as world:
            yield world


@pytest.mark.timeout(120)
def test_first_program_after_the_desktop_closed(scenario, beamlatch):
    """The probe makes the desktop again before its first answer, so the first program a scenario starts
    waits for nothing: no explorer is started for its window, which shows as soon as anywhere else. Before,
    Beamlatch started that explorer itself and waited 10 s for it, since the session's boot had started
    Wine's services twice and the second service manager made the explorer's start of RpcSs fail after 10 s."""
    session = scenario.session
    desktop = session.program_pids("explorer.exe")
    assert len(desktop) == 1, "the probe has made the session's desktop again (one explorer) before its first answer"
    assert len(scenario.probe.pids("services.exe")) == 1, "the session's boot started Wine's services once"
    beamlatch.start_waiting()
    assert session.program_pids("explorer.exe") == desktop, "no explorer was started for Beamlatch's window"
