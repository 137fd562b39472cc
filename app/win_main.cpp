// The Windows entry point, the one file of app/ that includes <windows.h>
// and is built for Windows alone: installs the real platform and runs Beamlatch.
#include <windows.h>

#include "app/startup.h"
#include "platform/win32/win32_platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    installPlatform(&win32Platform());
    return runBeamlatch(reinterpret_cast<Hinstance>(instance));
}
