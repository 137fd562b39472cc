// The fixture of the behaviour tests: a fresh fake platform and a fresh run's
// record for every test.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/run.h"
#include "game/game_link.h"
#include "game/game_memory_map.h"
#include "game/game_state.h"
#include "game/in_game_messages.h"
#include "lights/light_switch.h"
#include "lights/reminder.h"
#include "settings/hotkey.h"
#include "settings/settings.h"
#include "tests/fake_platform.h"

// Whether the run has found a supported game (and not ended).
inline bool gameConnectedNow() { return gameConnected(run.connection); }

// Rectangles compared and shown whole in the tests.
inline bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const Rect& box, std::ostream* out) {
    *out << "(" << box.left << ", " << box.top << ") to (" << box.right << ", " << box.bottom << ")";
}

// The status window's four indicators.
constexpr int Indicators[] = {IndicatorLightsOn, IndicatorLightsOff, IndicatorWaiting, IndicatorFound};

// The run's record as a fresh process has it: built anew in place, since the
// button's press flag (an atomic) cannot be assigned.
inline void resetProcessRecords() { ::new (static_cast<void*>(&run)) Run{}; }

// A settings record as the options file holds it.
inline std::vector<std::uint8_t> bytesOf(const Settings& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return std::vector<std::uint8_t>(p, p + sizeof record);
}

class BeamlatchTest : public ::testing::Test {
protected:
    BeamlatchTest() {
        installPlatform(&fake);
        resetProcessRecords();
    }
    ~BeamlatchTest() override { installPlatform(nullptr); }

    // The status window as the entry point opens it.
    Hwnd openStatusWindow() {
        return fake.createDialog(IDD_MAIN_WINDOW, mainWindowProc, reinterpret_cast<LParam>(instance));
    }
    // The status window open on a desktop of its own, for one case of a table;
    // the test puts its own fake back afterwards.
    Hwnd openStatusWindowOn(FakePlatform& desktop) {
        installPlatform(&desktop);
        resetProcessRecords();
        return desktop.createDialog(IDD_MAIN_WINDOW, mainWindowProc, reinterpret_cast<LParam>(instance));
    }
    // Past the first poll that finds a game, the welcome's wait and its three lines.
    void waitForWelcome() { fake.advance(PollIntervalMs + WelcomeDelayMs + 3 * InGameLinePauseMs); }
    void closeWindow(Hwnd window) { mainWindowProc(window, WmClose, 0, 0); }
    bool ended(Hwnd window) { return fake.window(window).ended; }
    // The one indicator that shows, or 0 when none or several do.
    int visibleIndicator(Hwnd window) {
        int shown = 0;
        for (int id : Indicators) {
            if (!fake.isVisible(window, id)) continue;
            if (shown != 0) return 0;
            shown = id;
        }
        return shown;
    }

    // Each prefix matches a recorded call after the previous match, starting at `from`.
    ::testing::AssertionResult callsInOrder(const std::vector<std::string>& prefixes, std::size_t from = 0) {
        std::size_t at = from;
        for (const std::string& prefix : prefixes) {
            std::size_t found = fake.indexOf(prefix, at);
            if (found == std::string::npos) {
                std::string record;
                for (std::size_t i = from; i < fake.calls.size(); ++i) record += "\n  " + fake.calls[i];
                return ::testing::AssertionFailure() << "no call \"" << prefix << "\" in order; calls:" << record;
            }
            at = found + 1;
        }
        return ::testing::AssertionSuccess();
    }

    FakePlatform fake;
    Hinstance instance = reinterpret_cast<Hinstance>(static_cast<std::uintptr_t>(0x400000));
};
