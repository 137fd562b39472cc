# Fails the build when an executable imports a DLL outside the allowed set,
# so a new runtime dependency cannot slip in unnoticed; with -DWINDOWS_95=ON
# (the i686 build) also when it imports a function that Windows 95 or NT 4.0
# lacks, or asks for a later Windows in its header: one such import and
# Windows refuses to start the program at all. The build runs it after each
# link, scripts/check_package.sh on the executables it packs.
# Arguments: -DOBJDUMP=... -DEXE=... [-DWINDOWS_95=ON]

# DLLs that Windows always takes from the system folder.
set(ALLOWED KERNEL32.dll USER32.dll GDI32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${EXE}: no imports found; objdump output not understood")
endif()
string(TOUPPER "${ALLOWED}" allowed_upper)
foreach(line ${lines})
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" dll_upper)
  list(FIND allowed_upper "${dll_upper}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a system DLL it may use (allowed: ${ALLOWED})")
  endif()
endforeach()

if(NOT WINDOWS_95)
  return()
endif()

# Every function imported must be on these lists: functions that Windows 95
# and Windows NT 4.0 both have. Anything newer is looked up at run time
# (platform/win32/win32_platform.cpp) and its absence handled.
#
# KERNEL32, USER32, GDI32: the "Requirements" of each function in Microsoft's
# Platform SDK documentation (the MSDN Library of 1998 to 2003), which names
# Windows 95 and Windows NT 3.1 as the first (GetVersionExA: NT 3.5;
# FindWindowExA: Windows 95 and NT 4.0). The current pages start every one of
# them at Windows 2000 and tell nothing earlier. Left out on purpose:
# IsDebuggerPresent (Windows 98, NT 4.0), FlashWindowEx (Windows 98, 2000),
# MoveFileExA (Windows NT only; 95, 98 and Me export a stub that fails with
# ERROR_CALL_NOT_IMPLEMENTED).
set(windows_95_KERNEL32
  CloseHandle CreateFileA CreateMutexA DeleteCriticalSection DeleteFileA EnterCriticalSection FlushFileBuffers
  FormatMessageA FreeLibrary GetFileAttributesA GetLastError GetModuleHandleA GetProcAddress GetStartupInfoA
  GetSystemDirectoryA GetVersionExA InitializeCriticalSection LeaveCriticalSection LoadLibraryA LoadLibraryExA
  LocalFree MoveFileA OpenProcess ReadFile ReadProcessMemory SetLastError SetUnhandledExceptionFilter Sleep
  TlsGetValue VirtualProtect VirtualQuery WriteFile WriteProcessMemory)
set(windows_95_USER32
  CheckRadioButton DialogBoxParamA EnableWindow EndDialog FindWindowA FindWindowExA FlashWindow GetAsyncKeyState
  GetClientRect GetDC GetDlgItem GetKeyNameTextA GetSystemMetrics GetWindowLongA GetWindowPlacement
  GetWindowRect GetWindowThreadProcessId IsDlgButtonChecked IsWindow KillTimer LoadIconA MapDialogRect MessageBoxA
  PostMessageA ReleaseDC SendMessageA SendMessageTimeoutA SetDlgItemTextA SetFocus SetTimer SetWindowLongA
  SetWindowPlacement SetWindowPos ShowWindow wsprintfA)
set(windows_95_GDI32
  CreatePen CreateSolidBrush DeleteObject Ellipse SelectObject)
# msvcrt.dll, for the C runtime's start-up and what libgcc and libstdc++ use:
# only functions that msvcrt20.dll (Visual C++ 2.0, 1994) already exported, as
# the import library mingw-w64 ships for it (libmsvcrt20.a) lists them, so
# that every msvcrt.dll has them (Visual C++ 4.2 on; Windows 95 OSR2 and its
# updates, NT 4.0). The DLL itself may be missing from the first Windows 95
# release.
set(windows_95_MSVCRT
  __getmainargs __initenv __p__acmdln __p__commode __p__fmode __set_app_type __setusermatherr _amsg_exit
  _cexit _initterm _iob _onexit abort calloc exit fprintf free fwrite malloc memcpy signal strcmp strlen
  strncmp vfprintf)

# The import tables, one "DLL!function" per imported function. List
# separators and brackets in objdump's other lines would confuse CMake's lists.
string(REGEX REPLACE "[][;]" "_" dump_lines "${dump}")
string(REPLACE "\n" ";" dump_lines "${dump_lines}")
set(dll "")
set(lacking "")
set(imported 0)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "DLL Name: *([^ ]+)")
    string(TOUPPER "${CMAKE_MATCH_1}" dll)
    string(REGEX REPLACE "\\.DLL$" "" dll "${dll}")
  elseif(line STREQUAL "")
    set(dll "")
  elseif(dll AND line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+ +([^ ]+)")
    math(EXPR imported "${imported} + 1")
    list(FIND windows_95_${dll} "${CMAKE_MATCH_1}" found)
    if(found EQUAL -1)
      list(APPEND lacking "${dll}!${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(imported EQUAL 0)
  message(FATAL_ERROR "${EXE}: no imported functions found; objdump output not understood")
endif()
if(lacking)
  string(REPLACE ";" ", " lacking "${lacking}")
  message(FATAL_ERROR "${EXE} imports ${lacking}, not on the list of functions Windows 95 and NT 4.0 have "
          "(cmake/check_imports.cmake): look it up at run time, or add it with where the knowledge comes from")
endif()

# Both systems refuse an executable that asks for a later version of Windows.
foreach(field OSystem Subsystem)
  if(NOT dump MATCHES "Major${field}Version[ \t]+([0-9]+)\nMinor${field}Version[ \t]+([0-9]+)")
    message(FATAL_ERROR "${EXE}: no ${field} version found; objdump output not understood")
  endif()
  if(CMAKE_MATCH_1 GREATER 4 OR (CMAKE_MATCH_1 EQUAL 4 AND CMAKE_MATCH_2 GREATER 0))
    message(FATAL_ERROR "${EXE} asks for Windows ${CMAKE_MATCH_1}.${CMAKE_MATCH_2} (its ${field} version); "
            "Windows 95 and NT 4.0 need 4.0 at most")
  endif()
endforeach()
