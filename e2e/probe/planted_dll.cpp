// A DLL of a system name (winmm.dll, an audio driver) as someone might leave it
// beside beamlatch.exe in a downloads folder. Once loaded it leaves
// planted-NAME.loaded beside itself, naming the program that loaded it.
#define WIN32_LEAN_AND_MEAN  // no mmsystem.h: this file defines PlaySoundA itself
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    // NAME in lower case: the loader gives it in whatever case it was asked for.
    char marker[MAX_PATH + 32];
    DWORD length = GetModuleFileNameA(self, marker, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    DWORD name = length;
    while (name > 0 && marker[name - 1] != '\\') --name;
    char own[MAX_PATH];
    lstrcpyA(own, marker + name);
    for (char* c = own; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    lstrcpyA(marker + name, "planted-");
    lstrcatA(marker, own);
    lstrcatA(marker, ".loaded");
    char program[MAX_PATH] = "?";
    DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, program, programLength, &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}

// What a program importing winmm for its sounds needs, so that it still starts.
extern "C" __declspec(dllexport) BOOL WINAPI PlaySoundA(LPCSTR, HMODULE, DWORD) { return FALSE; }
