// The Windows entry point, the one file of app/ that includes <windows.h>
// and is built for Windows alone: installs the real platform and runs Beamlatch.
//
// The program links no C runtime, so the loader calls this function itself,
// with nothing run before it: no start-up code, no constructors of globals
// (the build fails if one appears, cmake/check_no_constructors.cmake).
#include <windows.h>

#include "app/startup.h"
#include "platform/win32/win32_platform.h"

extern "C" [[noreturn]] void WINAPI beamlatchEntry() {
    installPlatform(&startWin32Platform());
    int exitCode = runBeamlatch(reinterpret_cast<Hinstance>(GetModuleHandleA(nullptr)));
    // Returning would end only this thread: the process lives on while any
    // other does, such as the thread the system's sound playing leaves behind.
    ExitProcess(static_cast<UINT>(exitCode));
}
