"""The options file as the scenarios write and check it: 56 bytes, in hex."""
from pathlib import Path

from .checks import expect

SIZE = 56

# The default hotkey (Backspace) as the file holds it: key data, then virtual key.
DEFAULT_HOTKEY = "01 00 0E C0 08 00 00 00"

# A saved options file of a user's: F8 as hotkey, the window at 200,150 (38 x 57).
SAVED_HOTKEY = "01 00 42 C0 77 00 00 00"
SAVED_PLACEMENT = ("2C 00 00 00 00 00 00 00 01 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                   "C8 00 00 00 96 00 00 00 EE 00 00 00 CF 00 00 00")


def hex_bytes(path):
    return " ".join(f"{b:02X}" for b in Path(path).read_bytes())


def write_hex(path, *parts):
    """Writes the bytes that the hex parts ("01 AB", ...) spell, in order."""
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(bytes.fromhex(" ".join(parts)))


def expect_options_file(path, hotkey, placement, mode, reserved):
    """The file is 56 bytes holding exactly these (hex, spaced)."""
    path = Path(path)
    expect(path.exists(), f"an options file {path}", "none")
    got = hex_bytes(path)
    expect(path.stat().st_size == SIZE, f"a {SIZE}-byte options file", f"{path.stat().st_size} bytes: {got}")
    want = " ".join((hotkey, placement, mode, reserved))
    expect(got == want, f"the options file holds: {want}", got)
