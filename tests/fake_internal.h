// Small helpers shared by the pieces of the fake platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace fake {

// The code under test used the fake as Windows would not allow (a handle
// closed twice, say): a failure of the running test, or a crash under the
// fuzzer. Each program that links the fake defines it.
void reportMisuse(const std::string& what);

// fake::misuse() << "text" << value; reports when the statement ends.
class Misuse {
public:
    Misuse() = default;
    Misuse(const Misuse&) = delete;
    Misuse& operator=(const Misuse&) = delete;
    ~Misuse() { reportMisuse(text.str()); }
    template <typename T>
    Misuse& operator<<(const T& value) {
        text << value;
        return *this;
    }

private:
    std::ostringstream text;
};
inline Misuse misuse() { return {}; }

inline std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Windows' MulDiv: a * b / c in 64 bits, rounded to the nearest, halves away from zero.
inline int mulDiv(int a, int b, int c) {
    std::int64_t n = std::int64_t{a} * b;
    return static_cast<int>((n >= 0 ? n + c / 2 : n - c / 2) / c);
}

inline std::uintptr_t idOf(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

inline const char* messageName(std::uint32_t message) {
    switch (message) {
    case WmNull: return "WM_NULL";
    case WmClose: return "WM_CLOSE";
    case WmQueryEndSession: return "WM_QUERYENDSESSION";
    case WmEndSession: return "WM_ENDSESSION";
    case WmSetIcon: return "WM_SETICON";
    case WmGetDlgCode: return "WM_GETDLGCODE";
    case WmKeyDown: return "WM_KEYDOWN";
    case WmKeyUp: return "WM_KEYUP";
    case WmSysKeyUp: return "WM_SYSKEYUP";
    case WmInitDialog: return "WM_INITDIALOG";
    case WmCommand: return "WM_COMMAND";
    case WmTimer: return "WM_TIMER";
    case WmLButtonDblClk: return "WM_LBUTTONDBLCLK";
    default: return "WM_?";
    }
}

}  // namespace fake
