"""The configuration dialog, by mouse and by keyboard alone."""
import time

import pytest

from harness.options_file import DEFAULT_HOTKEY, expect_options_file


def close_and_expect_file(beamlatch, hotkey, mode):
    placement = beamlatch.placement()
    beamlatch.click_close_button()
    beamlatch.expect_exit(0, within=5)
    expect_options_file(beamlatch.options_file, hotkey, placement, mode, "00 00 00")


@pytest.mark.timeout(60)
def test_configure_hotkey_and_mode(beamlatch, user, t):
    """Hotkey and reminder chosen in the configuration dialog reach the file on close."""
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
    dialog = beamlatch.open_config_dialog()
    assert not beamlatch.status().visible, "the status window hides while the dialog is open"
    dialog.expect(t.CONFIG_VISUAL, checked=1)  # the default
    # The key's name, as the platform spells it.
    assert dialog.control(t.CONFIG_HOTKEY_NAME).text.lower() == "backspace", "the hotkey shows as Backspace"

    dialog.click(t.CONFIG_AUDIBLE)
    dialog.expect(t.CONFIG_AUDIBLE, checked=1)
    dialog.expect(t.CONFIG_VISUAL, checked=0)
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, text="PRESS A KEY")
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
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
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
    user.key("Return")
    beamlatch.expect_indicator("Waiting", within=5)
    assert not dialog.is_open(), "Enter confirms the dialog"
    close_and_expect_file(beamlatch, "01 00 40 C0 75 00 00 00", "00")


@pytest.mark.timeout(60)
def test_dialog_escape_while_capturing(beamlatch, user, t):
    """Escape while "Set hotkey" waits ends the wait, not the dialog; OK keeps the other change."""
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
    dialog = beamlatch.open_config_dialog()
    name = dialog.control(t.CONFIG_HOTKEY_NAME).text  # as the platform spells it
    dialog.click(t.CONFIG_AUDIBLE)
    dialog.expect(t.CONFIG_AUDIBLE, checked=1)
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="PRESS A KEY")
    user.key("Escape")
    time.sleep(0.5)
    assert dialog.is_open(), "the dialog stays open after Escape"
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text=name)
    for id_ in (t.CONFIG_OK, t.CONFIG_CANCEL, t.CONFIG_SET_HOTKEY, t.CONFIG_AUDIBLE, t.CONFIG_VISUAL, t.CONFIG_NONE,
                t.CONFIG_HOTKEY_LABEL, t.CONFIG_REMINDER_LABEL):
        dialog.expect(id_, enabled=1)
    dialog.expect(t.CONFIG_AUDIBLE, checked=1)
    dialog.click(t.CONFIG_OK)
    beamlatch.expect_indicator("Waiting", within=5)
    close_and_expect_file(beamlatch, DEFAULT_HOTKEY, "01")


@pytest.mark.timeout(60)
def test_close_while_the_dialog_is_open(beamlatch, user, t):
    """Another program closes the hidden status window while the configuration dialog is open: Beamlatch
    ends once the dialog has, and the options file holds what OK confirmed there."""
    beamlatch.start()
    beamlatch.expect_indicator("Waiting", within=10)
    placement = beamlatch.placement()
    dialog = beamlatch.open_config_dialog()
    beamlatch.close()
    time.sleep(0.5)  # what must not happen meanwhile: Beamlatch ending under the dialog
    assert beamlatch.running() and dialog.is_open(), "the close waits for the dialog"
    dialog.click(t.CONFIG_AUDIBLE)
    dialog.click(t.CONFIG_SET_HOTKEY)
    dialog.expect(t.CONFIG_HOTKEY_NAME, text="PRESS A KEY")
    user.key("F7")
    dialog.expect(t.CONFIG_HOTKEY_NAME, within=2, text="F7")
    dialog.click(t.CONFIG_OK)
    beamlatch.expect_exit(0, within=5)
    expect_options_file(beamlatch.options_file, "01 00 41 C0 76 00 00 00", placement, "01", "00 00 00")
