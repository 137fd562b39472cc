"""The status window at the display's DPI. Wine takes the DPI (LogPixels)
from the registry as each program starts, and it would reach every program
started after it: these scenarios run in a Wine session no other shares."""
import pytest

from harness.options_file import SAVED_HOTKEY, expect_options_file, write_hex
from harness import private_session, results_folder, scenario_folder, scenario_session

# A saved window at 900,150, 38 x 57 as it has always been at 96 DPI: right
# of the stand-in's window, which would cover it once clicked (Wine on a
# display without a window manager keeps no window above one the user clicks).
SAVED_RECT = [900, 150, 938, 207]
SAVED_PLACEMENT = ("2C 00 00 00 00 00 00 00 01 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                   "84 03 00 00 96 00 00 00 AA 03 00 00 CF 00 00 00")


@pytest.fixture(scope="module")
def dpi_wine(build, worker_id):
    """A Wine session for this file's scenarios alone."""
    with private_session(f"dpi-{worker_id}", results_folder(build) / f"session-dpi-{worker_id}") as session:
        yield session


@pytest.fixture
def scenario(request, dpi_wine, build, dpi):
    """The scenario's folder and what it starts, as elsewhere, in the session
    of this file at the scenario's DPI, with a probe started at that DPI."""
    dpi_wine.set_dpi(dpi)
    with scenario_session(dpi_wine, build, scenario_folder(build, request.node.name), own_session=False) as world:
        yield world


def inside(rect, area):
    return rect is not None and area[0] <= rect[0] and area[1] <= rect[1] and rect[2] <= area[2] and rect[3] <= area[3]


@pytest.mark.timeout(150)
@pytest.mark.parametrize("dpi", [96, 120, 144, 192])
def test_status_window_at_dpi(dpi, scenario, beamlatch, standin, user):
    """The status window opens at its saved place with the indicator whole,
    the magnifying glass and then the lit bulb, and the options file keeps the
    size it gave; at 96 DPI the window is exactly as it always was."""
    write_hex(beamlatch.options_file, SAVED_HOTKEY, SAVED_PLACEMENT, "02", "AB CD EF")  # F8, None
    # The first program of a freshly started Wine session takes longer on a busy machine.
    beamlatch.start_waiting(within=20)
    display = scenario.probe.ask("display")
    assert display["dpi"] == dpi, f"the programs of the scenario run at {dpi} DPI ({display})"
    icon_width, icon_height = display["icon_width"], display["icon_height"]
    window = beamlatch.status().rect
    client = beamlatch.client_area()
    indicators = beamlatch.indicator_rects()
    scenario.screenshot(f"waiting-{dpi}.png")
    scenario.note(f"{dpi} DPI: window {window}, client area {list(client)}, "
                  f"waiting indicator {list(indicators['Waiting'])}, icons {icon_width} x {icon_height}")
    assert window[:2] == SAVED_RECT[:2], "the window opens at its saved place"
    assert client[2] - client[0] >= icon_width and client[3] - client[1] >= icon_height, \
        f"the client area {client} has room for an icon of {icon_width} x {icon_height}"
    if dpi == 96:
        # Wine's dialog font makes the centred indicators 3 pixels wider than
        # this client area, with nothing but background past its edge.
        assert window == SAVED_RECT, "at 96 DPI the window has the size it always had"
        assert beamlatch.placement() == SAVED_PLACEMENT, "at 96 DPI the placement is the saved one"
    else:
        for name, rect in indicators.items():
            assert inside(rect, client), f"the {name} indicator {rect} lies inside the client area {client}"

    # The lit bulb, which the window used to cut in half.
    standin.start()
    beamlatch.expect_indicator("LightsOff", within=10)
    standin.click_window()
    user.key("F8")
    beamlatch.expect_indicator("LightsOn", within=2)
    lit, client = beamlatch.indicator_rects()["LightsOn"], beamlatch.client_area()
    scenario.screenshot(f"lights-on-{dpi}.png")
    assert inside(lit, client), f"the lit bulb {lit} lies inside the client area {client}"

    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    expect_options_file(beamlatch.options_file, SAVED_HOTKEY, SAVED_PLACEMENT, "02", "AB CD EF")
