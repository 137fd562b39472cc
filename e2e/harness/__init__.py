"""The end-to-end harness: a piece a module.

    session      the Wine session: Xvfb, wineserver, prefix; processes stopped by id
    probe        the probe's client, its answers, and the truths from Beamlatch's headers
    scenario     a scenario's world: its folder, what it starts and stops, its notes
    beamlatch    Beamlatch, its status window, and waiting for what it shows
    standin      the stand-in game; standin_log reads its log
    dialog       the configuration dialog and its controls
    user         the user's keys and clicks
    checks       expected against actual
    options_file the options file, in hex
    controller   game controllers: the WINMM double, installed in a session of its own

The names a scenario uses are here too: `from harness import connect`.
"""
from .beamlatch import Beamlatch, Status, connect, connect_with_lights_on, press_as_found
from .checks import Mismatch, expect
from .controller import Controller, WinmmDouble, install_winmm_double
from .dialog import Control, Dialog
from .probe import Probe, probe_lines
from .scenario import Scenario, results_folder, scenario_folder, scenario_session
from .session import HarnessError, WineSession, private_session, wait_until
from .standin import Standin
from .standin_log import StandinLog, unpaired_keys
from .user import User

__all__ = ["Beamlatch", "Control", "Controller", "Dialog", "HarnessError", "Mismatch", "Probe", "Scenario", "Standin",
           "StandinLog", "Status", "User", "WineSession", "WinmmDouble", "connect", "connect_with_lights_on", "expect",
           "install_winmm_double", "press_as_found", "private_session", "probe_lines", "results_folder",
           "scenario_folder", "scenario_session", "unpaired_keys", "wait_until"]
