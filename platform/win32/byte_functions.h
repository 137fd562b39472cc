// The memory and string functions a C runtime would supply, which the
// compiler calls for copies, fills and comparisons it does not inline. The
// Windows program has no C runtime: platform/win32/runtime_support.cpp gives
// them their C names. Plain loops: the program copies a few hundred bytes at
// most.
#pragma once

#include <cstddef>

namespace byte_functions {

inline void copyBytes(void* destination, const void* source, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
}

// As copyBytes, but the two may overlap: a destination that starts inside the
// source is filled from its end, before the copy reaches what it overwrites.
inline void moveBytes(void* destination, const void* source, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    if (to <= from || to >= from + size) {
        copyBytes(destination, source, size);
        return;
    }
    for (std::size_t i = size; i > 0; --i) to[i - 1] = from[i - 1];
}

// The value is taken as an unsigned char, as memset does.
inline void fillBytes(void* destination, int value, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < size; ++i) to[i] = static_cast<unsigned char>(value);
}

// The first differing bytes decide, compared as unsigned chars, as memcmp does.
inline int compareBytes(const void* first, const void* second, std::size_t size) {
    auto* a = static_cast<const unsigned char*>(first);
    auto* b = static_cast<const unsigned char*>(second);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

inline std::size_t textLength(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}  // namespace byte_functions
