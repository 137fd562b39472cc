# The checks the Windows build runs after each link, on small programs linked
# as beamlatch.exe is (no C runtime): each must pass a program that keeps the
# rules and fail one that breaks them, naming what broke them.
# Arguments: -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_X86_64=... -DCXX_I686=...
#            -DOBJDUMP_X86_64=... -DOBJDUMP_I686=... -DDLLTOOL_I686=...
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

# The few system functions the programs call, declared here: <windows.h>
# would take most of the test's time to compile.
set(system_functions [=[
extern "C" {
[[noreturn]] __declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) unsigned long __stdcall GetTickCount();
__declspec(dllimport) int __stdcall IsDebuggerPresent();
__declspec(dllimport) long __stdcall GetWindowLongA(void* window, int index);
#ifdef _WIN64
__declspec(dllimport) long long __stdcall GetWindowLongPtrA(void* window, int index);
#else
#define GetWindowLongPtrA GetWindowLongA
#endif
}
]=])

# Compiles SOURCE for ARCH (x86_64, i686) into WORK_DIR/NAME.o and links it
# into NAME.exe, with NAME.map, followed by ARGN.
function(link_program name arch source)
  file(WRITE ${WORK_DIR}/${name}.cpp "${system_functions}${source}\n")
  if(arch STREQUAL "i686")
    set(entry _beamlatchEntry@0)
  else()
    set(entry beamlatchEntry)
  endif()
  string(TOUPPER "${arch}" ARCH)
  execute_process(COMMAND ${CXX_${ARCH}} -O2 -c ${name}.cpp -o ${name}.o
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    execute_process(COMMAND ${CXX_${ARCH}} -mwindows -nostdlib -Wl,-e,${entry} -Wl,--fatal-warnings
                            -Wl,-Map=${name}.map ${name}.o ${ARGN} -lkernel32 -luser32 -lgcc -o ${name}.exe
                    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not build the test program ${name}: ${out}")
  endif()
endfunction()

# Runs a check script with ARGN; EXPECTED is PASS, or a text its failure names.
function(expect what expected script)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${SOURCE_DIR}/cmake/${script}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")  # CMake wraps its messages
  if(expected STREQUAL "PASS")
    if(NOT status EQUAL 0)
      list(APPEND failures "${script}, ${what}: failed, should pass: ${out}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${script}, ${what}: passed, should fail naming ${expected}")
  else()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${script}, ${what}: failed without naming ${expected}: ${out}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(entry_point "extern \"C\" [[noreturn]] void __stdcall beamlatchEntry()")

# ---- Nothing to run before the entry point.
link_program(plain x86_64 "int counter = 3;\n${entry_point} { ExitProcess(counter); }")
expect("constant globals only" PASS check_no_constructors.cmake -DMAP=${WORK_DIR}/plain.map)
link_program(constructed x86_64
  "struct Counter { Counter() : value(GetTickCount()) {} unsigned long value; };\nCounter counter;\n${entry_point} { ExitProcess(counter.value); }")
expect("a global with a constructor" ".ctors of constructed.o" check_no_constructors.cmake
       -DMAP=${WORK_DIR}/constructed.map)
link_program(prioritised x86_64
  "unsigned long start;\n__attribute__((constructor(200))) void early() { start = GetTickCount(); }\n${entry_point} { ExitProcess(start); }")
expect("a constructor function with a priority" ".ctors.65335 of prioritised.o" check_no_constructors.cmake
       -DMAP=${WORK_DIR}/prioritised.map)
file(WRITE ${WORK_DIR}/empty.map "")
expect("a map without the lists" "not understood" check_no_constructors.cmake -DMAP=${WORK_DIR}/empty.map)

# ---- Only the system's DLLs, by name; on i686 only what Windows 95 and NT 4.0 have, asked for in the header.
link_program(system_only_64 x86_64 "${entry_point} { ExitProcess(GetWindowLongPtrA(nullptr, -21)); }")
expect("x86_64, system DLLs only" PASS check_imports.cmake -DOBJDUMP=${OBJDUMP_X86_64}
       -DEXE=${WORK_DIR}/system_only_64.exe)
link_program(c_runtime x86_64 "extern \"C\" int puts(const char*);\n${entry_point} { ExitProcess(puts(\"\")); }" -lmsvcrt)
expect("x86_64, a C runtime function" "msvcrt.dll, MSVCRT!puts" check_imports.cmake -DOBJDUMP=${OBJDUMP_X86_64}
       -DEXE=${WORK_DIR}/c_runtime.exe)

link_program(system_only_32 i686 "${entry_point} { ExitProcess(GetWindowLongPtrA(nullptr, -21)); }")
expect("i686, what Windows 95 has" PASS check_imports.cmake -DOBJDUMP=${OBJDUMP_I686}
       -DEXE=${WORK_DIR}/system_only_32.exe -DWINDOWS_95=ON)
link_program(newer i686 "${entry_point} { ExitProcess(IsDebuggerPresent()); }")
expect("i686, a function Windows 95 lacks" "KERNEL32!IsDebuggerPresent" check_imports.cmake
       -DOBJDUMP=${OBJDUMP_I686} -DEXE=${WORK_DIR}/newer.exe -DWINDOWS_95=ON)
file(WRITE ${WORK_DIR}/by_ordinal.def "LIBRARY KERNEL32.dll\nEXPORTS\nSleep@4 @16 NONAME\n")
execute_process(COMMAND ${DLLTOOL_I686} -d by_ordinal.def -l libby_ordinal.a WORKING_DIRECTORY ${WORK_DIR})
link_program(by_ordinal i686 "${entry_point} { Sleep(1); ExitProcess(0); }" libby_ordinal.a)
expect("i686, a function taken by ordinal" "KERNEL32!#16 (by ordinal)" check_imports.cmake
       -DOBJDUMP=${OBJDUMP_I686} -DEXE=${WORK_DIR}/by_ordinal.exe -DWINDOWS_95=ON)
link_program(later_windows i686 "${entry_point} { ExitProcess(0); }"
             -Wl,--major-subsystem-version,5,--minor-subsystem-version,1)
expect("i686, a header asking for Windows XP" "asks for Windows 5.1" check_imports.cmake
       -DOBJDUMP=${OBJDUMP_I686} -DEXE=${WORK_DIR}/later_windows.exe -DWINDOWS_95=ON)

if(failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "Build checks that do not hold:\n  ${failures}")
endif()
