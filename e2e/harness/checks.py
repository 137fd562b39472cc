"""What the scenarios expect, and how a miss reads: expected, then actual."""
import subprocess


class Mismatch(AssertionError):
    def __init__(self, expected, actual):
        super().__init__(f"expected: {expected}\n  actual:   {actual}")


def expect(condition, expected, actual):
    if not condition:
        raise Mismatch(expected, actual() if callable(actual) else actual)


def ms(seconds):
    return int(seconds * 1000)


def expect_exit(process, code, within, who):
    """A process ends with CODE (as Wine reports it: -1 becomes 255) within the time."""
    try:
        got = process.wait(timeout=within)
    except subprocess.TimeoutExpired:
        raise Mismatch(f"{who} ends with exit code {code} within {within} s", "it is still running") from None
    expect(got == code, f"{who} ends with exit code {code}", f"exit code {got}")
