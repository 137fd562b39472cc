// What a C and C++ runtime would otherwise give the program, which links
// neither: the memory and string functions the compiler emits calls to, and
// what ends the program on a programming error. The stack probe and, on i686,
// 64-bit division come from libgcc, linked statically.
//
// Built without the rewriting of loops into library calls
// (-fno-tree-loop-distribute-patterns), or memcpy's loop would become a call
// to memcpy.
#include <cstddef>

#include "platform/win32/byte_functions.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
    byte_functions::copyBytes(destination, source, size);
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
    byte_functions::moveBytes(destination, source, size);
    return destination;
}

void* memset(void* destination, int value, std::size_t size) {
    byte_functions::fillBytes(destination, value, size);
    return destination;
}

int memcmp(const void* first, const void* second, std::size_t size) {
    return byte_functions::compareBytes(first, second, size);
}

std::size_t strlen(const char* text) { return byte_functions::textLength(text); }

// std::abort (behaviour code run without a platform) and a call of a pure
// virtual function (one made during construction or destruction) are
// programming errors. Either ends the program at once with an illegal
// instruction, which the system reports with its address, and at which a
// debugger stops.
[[noreturn]] void abort() { __builtin_trap(); }
[[noreturn]] void __cxa_pure_virtual() { __builtin_trap(); }

}  // extern "C"
