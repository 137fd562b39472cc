# Fails the build when an executable imports a DLL or a function outside the
# lists below, so that nothing new, a C runtime above all, slips in unnoticed;
# with -DWINDOWS_95=ON (the i686 build) also when it asks for a later Windows
# than 4.0 in its header. Windows 95 and NT 4.0 refuse to start a program with
# one import they lack, and Windows 95 takes nothing from KERNEL32 by ordinal.
# The build runs it after each link, scripts/check_package.sh on the
# executables it packs.
# Arguments: -DOBJDUMP=... -DEXE=... [-DWINDOWS_95=ON]

# The system's own DLLs, which Windows always takes from the system folder.
# No C runtime: the program links none (see CMakeLists.txt).
set(allowed_dlls KERNEL32 USER32 GDI32)

# Every function the program may import, by name: functions that Windows 95
# and Windows NT 4.0 both have. Anything newer is looked up at run time
# (platform/win32/win32_platform.cpp) and its absence handled.
#
# Where the knowledge comes from: each function's "Requirements" in the
# Platform SDK documentation of the MSDN Library (the editions of 1998 to
# 2003) name Windows 95 and Windows NT 3.1 as the first to have it, except
# GetVersionExA (NT 3.5) and FindWindowExA (Windows 95 and NT 4.0). The current
# pages start every one at Windows 2000 and tell nothing earlier. Neither
# those editions nor Microsoft's SDK headers are on the build machine: the
# lists were written from memory of them (docs/reliability.md, "What the
# claims about Windows 95 and NT 4.0 rest on"). Left out on purpose, and
# looked up at run time: IsDebuggerPresent (Windows 98, NT 4.0), FlashWindowEx
# (Windows 98, 2000), MoveFileExA (Windows NT only; 95, 98 and Me export a
# stub that fails with ERROR_CALL_NOT_IMPLEMENTED).
set(KERNEL32
  CloseHandle CreateFileA CreateMutexA DeleteFileA ExitProcess FlushFileBuffers FormatMessageA GetFileAttributesA
  GetLastError GetModuleHandleA GetProcAddress GetSystemDirectoryA GetVersionExA LoadLibraryExA LocalFree MoveFileA
  OpenProcess ReadFile ReadProcessMemory SetLastError Sleep WriteFile WriteProcessMemory)
set(USER32
  CheckDlgButton DialogBoxParamA EnableWindow EndDialog FindWindowA FindWindowExA FlashWindow GetAsyncKeyState
  GetClientRect GetDC GetDlgItem GetKeyNameTextA GetSystemMetrics GetWindowLongA GetWindowPlacement
  GetWindowRect GetWindowThreadProcessId IsDlgButtonChecked IsWindow KillTimer LoadIconA MapDialogRect MessageBoxA
  PostMessageA ReleaseDC SendMessageA SendMessageTimeoutA SetDlgItemTextA SetFocus SetTimer SetWindowLongA
  SetWindowPlacement SetWindowPos ShowWindow wsprintfA)
set(GDI32
  CreatePen CreateSolidBrush DeleteObject Ellipse SelectObject)
if(NOT WINDOWS_95)
  # Every 64-bit Windows exports these two; the 32-bit headers make them
  # macros for Get- and SetWindowLongA.
  list(APPEND USER32 GetWindowLongPtrA SetWindowLongPtrA)
endif()

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${EXE}")
endif()

# The import tables: a block per DLL (its name, a heading, one line per
# function, a blank line). List separators and brackets in objdump's other
# lines would confuse CMake's lists.
string(REGEX REPLACE "[][;]" "_" dump_lines "${dump}")
string(REPLACE "\n" ";" dump_lines "${dump_lines}")
set(dll "")
set(dlls "")
set(refused "")
set(imported 0)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "^\tDLL Name: *([^ ]+)$")
    set(dll_name "${CMAKE_MATCH_1}")
    list(APPEND dlls "${dll_name}")
    string(TOUPPER "${dll_name}" dll)
    string(REGEX REPLACE "\\.DLL$" "" dll "${dll}")
    # Loaded at start even when no function is taken from it.
    list(FIND allowed_dlls "${dll}" allowed)
    if(allowed EQUAL -1)
      list(APPEND refused "${dll_name}")
    endif()
  elseif(line STREQUAL "")
    set(dll "")
  elseif(NOT dll OR line MATCHES "^\tvma: +Hint/Ord Member-Name")
    # outside the import tables, or a block's heading
  elseif(line MATCHES "^\t[0-9a-fA-F]+\t +([0-9]+) +<none>$")
    math(EXPR imported "${imported} + 1")
    list(APPEND refused "${dll}!#${CMAKE_MATCH_1} (by ordinal)")
  elseif(line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+ +([^ ]+)$")
    math(EXPR imported "${imported} + 1")
    list(FIND ${dll} "${CMAKE_MATCH_1}" found)
    if(allowed EQUAL -1 OR found EQUAL -1)
      list(APPEND refused "${dll}!${CMAKE_MATCH_1}")
    endif()
  else()
    message(FATAL_ERROR "${EXE}: import line not understood in ${dll}: [${line}]")
  endif()
endforeach()
if(imported EQUAL 0)
  message(FATAL_ERROR "${EXE}: no imported functions found; objdump output not understood")
endif()
if(refused)
  string(REPLACE ";" ", " refused "${refused}")
  string(REPLACE ";" ", " dlls "${dlls}")
  string(REPLACE ";" ", " allowed_dlls "${allowed_dlls}")
  message(FATAL_ERROR "${EXE} imports ${refused}, not on the lists of what it may import "
          "(cmake/check_imports.cmake: only ${allowed_dlls}, only by name, only functions that Windows 95 and "
          "NT 4.0 have; it imports from ${dlls}). Look a newer function up at run time, or add it with where the "
          "knowledge comes from")
endif()

if(NOT WINDOWS_95)
  return()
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
