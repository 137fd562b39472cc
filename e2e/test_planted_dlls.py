"""Which DLLs Beamlatch loads: users run it from wherever they saved it, often
a downloads folder, where a DLL of a system name may lie beside it."""
import re
import shutil
import time

import pytest

from harness import wait_until

# Planted beside beamlatch.exe: winmm.dll, which it needs for its sounds, and
# the audio drivers that Wine's winmm loads by name when a sound first plays
# (on Windows these are wdmaud.drv and its kin). Overridden as native first,
# Wine looks for each in the program's folder before the system folder, as
# Windows does for a DLL that is not one of its known DLLs.
PLANTED_DLLS = ["winmm.dll", "winepulse.drv", "winealsa.drv", "wineoss.drv"]
NATIVE_FIRST = "winmm,winepulse.drv,winealsa.drv,wineoss.drv=n,b"

# The start-up clicks, waves 105 and 107, asynchronous from the resources.
STARTUP_WAVES = ["69", "6B"]


def planted_loaded(folder):
    """A planted DLL leaves planted-NAME.loaded beside itself, naming the program that loaded it."""
    return {marker.name[len("planted-"):-len(".loaded")]: marker.read_text().strip()
            for marker in folder.glob("planted-*.loaded")}


@pytest.mark.timeout(60)
def test_planted_dlls(scenario, beamlatch_in, probe, build):
    """DLLs planted beside beamlatch.exe are never loaded; the clicks reach the system's PlaySoundA."""
    downloads = scenario.folder / "downloads"
    downloads.mkdir()
    shutil.copy(build / "beamlatch.exe", downloads)
    shutil.copy(build / "e2e" / "probe" / "probe.exe", downloads)
    for name in PLANTED_DLLS:
        shutil.copy(build / "e2e" / "probe" / "planted.dll", downloads / name)
    overrides = scenario.session.env["WINEDLLOVERRIDES"] + ";" + NATIVE_FIRST

    # The plants work: a program in that folder that asks for one by name gets it.
    for name in PLANTED_DLLS:
        loader = scenario.session.start_program(downloads / "probe.exe", ["load-library", name],
                                                env={"WINEDLLOVERRIDES": overrides})
        loader.wait(timeout=30)
        assert name in planted_loaded(downloads), f"a program that loads {name} by name from its folder gets the plant"
        (downloads / f"planted-{name}.loaded").unlink()

    # Wine's own winmm traces each PlaySound it is asked for, with the sound's resource id.
    beamlatch = beamlatch_in("beamlatch", exe=downloads / "beamlatch.exe",
                             env={"WINEDLLOVERRIDES": overrides, "WINEDEBUG": "-all,trace+winmm"})
    beamlatch.start_waiting()
    assert planted_loaded(downloads) == {}, "no planted DLL is ever loaded"
    for wave in STARTUP_WAVES:
        asked = re.compile(rf"PlaySound.*pszSound='?0*{wave}'? .*fdwSound=0*40005", re.IGNORECASE)
        assert wait_until(lambda: asked.search(beamlatch.output.read_text(errors="replace")), 5, every=0.1), \
            f"the system's PlaySound is asked for wave 0x{wave}"
    time.sleep(1)  # past the sounds' own thread opening the audio device
    assert planted_loaded(downloads) == {}, "no planted DLL is ever loaded"

    # No module at all comes from the program's folder but the program itself.
    modules = probe.ask("modules", beamlatch.pid)
    (scenario.folder / "modules.txt").write_text("\n".join(modules) + "\n")
    others = [m for m in modules if not m.lower().startswith("c:\\windows\\system32\\")
              and not m.lower().endswith("\\downloads\\beamlatch.exe")]
    assert others == [], "every DLL Beamlatch holds comes from the system folder"
    scenario.note(f"modules of Beamlatch: {len(modules)}, all from the system folder; no planted DLL loaded")

    beamlatch.click_close_button()
    beamlatch.expect_exit(0, within=5)
    assert planted_loaded(downloads) == {}, "no planted DLL is ever loaded"
