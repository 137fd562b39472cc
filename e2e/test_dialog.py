"""The configuration dialog, by mouse and by keyboard alone."""
import time

import pytest

from harness.options_file import DEFAULT_HOTKEY, expect_options_file


def close_and_expect_file(beamlatch, hotkey, mode):
    placement = beamlatch.placement()
    beamlatch.click_close_button()
    beamlatch.expect_exit(0)
    expect_options_file(beamlatch.options_file, hotkey, placement, mode, "00 00 00")


def enter_confirms(beamlatch, user, dialog):
    """Enter, with the focus where it is: OK's command closes the dialog, and the status window waits again."""
    user.key("Return")
    beamlatch.expect_indicator("Waiting", within=5)
    assert not dialog.is_open(), "Enter confirms the dialog"


def expect_every_control_enabled(dialog, t):
    """No control of the dialog is left disabled once the wait for a key has ended."""
    for id_ in (t.CONFIG_OK, t.CONFIG_CANCEL, t.CONFIG_SET_HOTKEY, t.CONFIG_AUDIBLE, t.CONFIG_VISUAL, t.CONFIG_NONE,
                t.CONFIG_HOTKEY_LABEL, t.CONFIG_REMINDER_LABEL):
        dialog.expect(id_, enabled=1)


@pytest.mark.timeout(60)
def test_configure_hotkey_and_mode(beamlatch, user, t):
    """Hotkey and reminder chosen in the configuration dialog reach the file on close."""
    beamlatch.start_waiting()
    dialog = beamlatch.open_config_dialog()
    assert not beamlatch.status().visible, "the status window hides while the dialog is open"
    dialog.expect(t.CONFIG_VISUAL, checked=1)  # the default
    # The key's name, as the platform spells it.
    assert dialog.control(t.CONFIG_HOTKEY_NAME).text.lower() == "backspace", "the hotkey shows as Backspace"

    dialog.click(t.CONFIG_AUDIBLE)
    dialog.expect(t.CONFIG_AUDIBLE, checked=1)
    dialog.expect(t.CONFIG_VISUAL, checked=0)
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    dialog.expect(t.CONFIG_OK, enabled=0)
    # The key is taken on its release: held, the dialog still waits.
    user.key_down("F8")
    time.sleep(0.3)
    dialog.expect(t.CONFIG_HOTKEY_NAME, text="PRESS A KEY")
    user.key_up("F8")
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="F8")  # the released F8 becomes the hotkey
    dialog.expect(t.CONFIG_OK, enabled=1)
    dialog.click(t.CONFIG_OK)

    beamlatch.expect_indicator("Waiting", within=5)
    assert not dialog.is_open(), "OK closes the dialog"
    close_and_expect_file(beamlatch, "01 00 42 C0 77 00 00 00", "01")


@pytest.mark.timeout(60)
def test_dialog_enter_on_set_hotkey(beamlatch, user, t):
    """Tab to "Set hotkey" and Enter: the dialog waits for the next key, F6."""
    beamlatch.start_waiting()
    dialog = beamlatch.open_config_dialog()
    dialog.expect(t.CONFIG_OK, focus=1)  # OK, the first tab stop
    user.key("Tab", "Tab")
    dialog.expect(t.CONFIG_SET_HOTKEY, within=2, focus=1)
    user.key("Return")
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    # Enter's release has come and gone: the dialog still waits.
    time.sleep(0.5)
    dialog.expect(t.CONFIG_HOTKEY_NAME, text="PRESS A KEY")
    dialog.expect(t.CONFIG_OK, enabled=0)
    user.key("F6")
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="F6")
    dialog.expect(t.CONFIG_OK, enabled=1)
    # The focus stays on the dialog, where Enter is OK.
    enter_confirms(beamlatch, user, dialog)
    close_and_expect_file(beamlatch, "01 00 40 C0 75 00 00 00", "00")


@pytest.mark.timeout(60)
@pytest.mark.parametrize("keys", [
    pytest.param(["Escape"], id="Escape"),
    # Wine's default handling of the close sends Cancel's command, Cancel disabled or not.
    pytest.param(["--clearmodifiers", "alt+F4"], id="alt_F4"),
])
def test_dialog_escape_while_capturing(beamlatch, user, t, keys):
    """Escape (or Alt+F4) while "Set hotkey" waits ends the wait, not the dialog; OK keeps the other change."""
    beamlatch.start_waiting()
    dialog = beamlatch.open_config_dialog()
    name = dialog.control(t.CONFIG_HOTKEY_NAME).text  # as the platform spells it
    dialog.click(t.CONFIG_AUDIBLE)
    dialog.expect(t.CONFIG_AUDIBLE, checked=1)
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    user.key(*keys)
    time.sleep(0.5)
    assert dialog.is_open(), f"the dialog stays open after {keys[-1]}"
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text=name)
    expect_every_control_enabled(dialog, t)
    dialog.expect(t.CONFIG_AUDIBLE, checked=1)
    dialog.click(t.CONFIG_OK)
    beamlatch.expect_indicator("Waiting", within=5)
    close_and_expect_file(beamlatch, DEFAULT_HOTKEY, "01")


# The keys the dialog manager keeps for itself when the dialog does not want
# them (to move the focus, for the default button, for Cancel) or leaves to
# the focused control: xdotool's name, or a virtual-key code that the probe
# presses by SendInput, and the options file's hotkey for it as Wine delivers
# the release: key data, then virtual key.
NAVIGATION_KEYS = [
    pytest.param("Left", "01 00 4B C1 25 00 00 00", id="Left"),
    pytest.param("Right", "01 00 4D C1 27 00 00 00", id="Right"),
    pytest.param("Up", "01 00 48 C1 26 00 00 00", id="Up"),
    pytest.param("Down", "01 00 50 C1 28 00 00 00", id="Down"),
    pytest.param("Home", "01 00 47 C1 24 00 00 00", id="Home"),
    pytest.param("End", "01 00 4F C1 23 00 00 00", id="End"),
    pytest.param("Prior", "01 00 49 C1 21 00 00 00", id="Prior"),
    pytest.param("Next", "01 00 51 C1 22 00 00 00", id="Next"),
    pytest.param("Tab", "01 00 0F C0 09 00 00 00", id="Tab"),
    pytest.param("Return", "01 00 1C C0 0D 00 00 00", id="Return"),
    # Ctrl+Break, which the dialog manager takes as Escape. Xvfb's keyboard has
    # no key that Wine reads as it, so the probe presses VK_CANCEL.
    pytest.param(0x03, "01 00 68 C0 03 00 00 00", id="Cancel"),
]


@pytest.mark.timeout(60)
@pytest.mark.parametrize("key, hotkey", NAVIGATION_KEYS)
def test_dialog_navigation_key_as_hotkey(beamlatch, user, probe, scenario, t, key, hotkey):
    """A key the dialog manager navigates with, after a click on "Set hotkey", becomes the hotkey like any other."""
    beamlatch.start_waiting()
    dialog = beamlatch.open_config_dialog()
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    if isinstance(key, int):
        user.press_by_send_input(key)
    else:
        user.key(key)
    shown = dialog.wait_for(t.CONFIG_HOTKEY_NAME, lambda c: c.text != "PRESS A KEY", within=2,
                            expected=f"the released {key} becomes the hotkey")
    scenario.note(f'the dialog names {key} "{shown.text}"')
    key_data = int("".join(reversed(hotkey.split()[:4])), 16)
    assert shown.text and shown.text == probe.ask("key-name", key_data)["name"], \
        "the field shows the key's name as the system spells it"
    expect_every_control_enabled(dialog, t)
    assert not [c for c in dialog.controls() if c.focus], "the focus stays on the dialog itself"
    dialog.click(t.CONFIG_OK)
    beamlatch.expect_indicator("Waiting", within=5)
    assert not dialog.is_open(), "OK closes the dialog"
    close_and_expect_file(beamlatch, hotkey, "00")


# Keys that come as system keys (WM_SYSKEYUP): F10, Alt alone, a key let go
# while Alt is held. The xdotool commands, and the options file's hotkey for
# the key whose release ends the wait, as Wine delivers that release: key data,
# then virtual key.
SYSTEM_KEYS = [
    pytest.param([["key", "F10"]], "01 00 44 C0 79 00 00 00", id="F10"),
    pytest.param([["key", "Alt_L"]], "01 00 38 C0 12 00 00 00", id="Alt"),
    # A let go while Alt is held: A, with the Alt bit of its key data.
    pytest.param([["keydown", "Alt_L"], ["keydown", "a"], ["keyup", "a"], ["keyup", "Alt_L"]],
                 "01 00 1E E0 41 00 00 00", id="Alt_A"),
    # xdotool's alt+a lets Alt go first, after A went down: Alt, whose
    # release then comes as WM_KEYUP.
    pytest.param([["key", "alt+a"]], "01 00 38 C0 12 00 00 00", id="alt_plus_a"),
]


@pytest.mark.timeout(60)
@pytest.mark.parametrize("commands, hotkey", SYSTEM_KEYS)
def test_dialog_system_key_as_hotkey(beamlatch, user, probe, t, commands, hotkey):
    """F10, Alt alone or Alt+A after "Set hotkey": the key whose release ends the wait becomes the hotkey,
    named as the system names it; no menu's loop takes the keyboard, and Tab and Enter work on in the dialog."""
    beamlatch.start_waiting()
    dialog = beamlatch.open_config_dialog()
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    for command in commands:
        user.xdotool(*command)
    key_data = int("".join(reversed(hotkey.split()[:4])), 16)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text=probe.ask("key-name", key_data)["name"])
    expect_every_control_enabled(dialog, t)
    dialog.expect_focus(None)
    user.key("Tab")
    dialog.expect_focus(t.CONFIG_OK)
    enter_confirms(beamlatch, user, dialog)
    close_and_expect_file(beamlatch, hotkey, "00")


@pytest.mark.timeout(60)
def test_dialog_arrows_and_tab(beamlatch, user, t):
    """The arrow keys move the focus among the push buttons, and among the radio buttons (checking each as it
    comes), never onto a label; Tab and Shift+Tab go from tab stop to tab stop, the radio buttons one stop at the
    checked one; Enter then confirms the reminder the arrows chose."""
    beamlatch.start_waiting()
    dialog = beamlatch.open_config_dialog()
    dialog.expect_focus(t.CONFIG_OK)
    radios = (t.CONFIG_AUDIBLE, t.CONFIG_VISUAL, t.CONFIG_NONE)
    # The key, the control that then has the focus, the radio button then checked.
    steps = [
        ("Right", t.CONFIG_CANCEL, t.CONFIG_VISUAL), ("Right", t.CONFIG_SET_HOTKEY, t.CONFIG_VISUAL),
        ("Right", t.CONFIG_OK, t.CONFIG_VISUAL), ("Left", t.CONFIG_SET_HOTKEY, t.CONFIG_VISUAL),
        ("Down", t.CONFIG_OK, t.CONFIG_VISUAL), ("Up", t.CONFIG_SET_HOTKEY, t.CONFIG_VISUAL),
        # The radio buttons are one tab stop, at the checked one.
        ("Tab", t.CONFIG_VISUAL, t.CONFIG_VISUAL), ("Down", t.CONFIG_NONE, t.CONFIG_NONE),
        ("Right", t.CONFIG_AUDIBLE, t.CONFIG_AUDIBLE), ("Left", t.CONFIG_NONE, t.CONFIG_NONE),
        ("Up", t.CONFIG_VISUAL, t.CONFIG_VISUAL), ("Up", t.CONFIG_AUDIBLE, t.CONFIG_AUDIBLE),
        ("Tab", t.CONFIG_OK, t.CONFIG_AUDIBLE), ("shift+Tab", t.CONFIG_AUDIBLE, t.CONFIG_AUDIBLE),
        ("shift+Tab", t.CONFIG_SET_HOTKEY, t.CONFIG_AUDIBLE), ("Tab", t.CONFIG_AUDIBLE, t.CONFIG_AUDIBLE),
    ]
    for key, focused, checked in steps:
        user.key(key)
        dialog.expect_focus(focused)
        for radio in radios:
            dialog.expect(radio, checked=int(radio == checked))
    enter_confirms(beamlatch, user, dialog)
    close_and_expect_file(beamlatch, DEFAULT_HOTKEY, "01")


@pytest.mark.timeout(60)
def test_close_while_the_dialog_is_open(beamlatch, user, t):
    """Another program closes the hidden status window while the configuration dialog is open: Beamlatch
    ends once the dialog has, and the options file holds what OK confirmed there."""
    beamlatch.start_waiting()
    placement = beamlatch.placement()
    dialog = beamlatch.open_config_dialog()
    beamlatch.close()
    time.sleep(0.5)  # what must not happen meanwhile: Beamlatch ending under the dialog
    assert beamlatch.running() and dialog.is_open(), "the close waits for the dialog"
    dialog.click(t.CONFIG_AUDIBLE)
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    user.key("F7")
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="F7")
    dialog.click(t.CONFIG_OK)
    beamlatch.expect_exit(0)
    expect_options_file(beamlatch.options_file, "01 00 41 C0 76 00 00 00", placement, "01", "00 00 00")
