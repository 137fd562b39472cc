# Fails the build when anything in the executable waits to be run before the
# entry point: the constructors of globals (and the destructors they would
# register), in the compiler's lists or the runtime's initialiser tables. The
# program links no C runtime, and only a runtime's start-up code runs those:
# without it they are silently never run, and a global left unconstructed.
# Reads the link map, which names every input section with its size and the
# object it comes from. The build runs it after each link.
# Arguments: -DMAP=<the link map>
file(READ ${MAP} map)
if(NOT map MATCHES "__CTOR_LIST__")
  message(FATAL_ERROR "${MAP}: no list of constructors found; link map not understood")
endif()
# An input section's line: its name, then (on the next line when the name is
# long) its address, size and object.
string(REGEX MATCHALL
       "\n (\\.ctors|\\.ctor|\\.dtors|\\.dtor|\\.init_array|\\.fini_array|\\.CRT\\$X)[^ \n]*[ \n]+0x[0-9a-f]+ +0x[0-9a-f]+ +[^\n]+"
       sections "${map}")
set(found "")
foreach(section IN LISTS sections)
  string(REGEX MATCH "^\n ([^ \n]+)[ \n]+0x[0-9a-f]+ +0x([0-9a-f]+) +([^\n]+)" parsed "${section}")
  set(name "${CMAKE_MATCH_1}")
  set(object "${CMAKE_MATCH_3}")
  if(NOT CMAKE_MATCH_2 MATCHES "^0+$")
    list(APPEND found "${name} of ${object}")
  endif()
endforeach()
if(found)
  string(REPLACE ";" ", " found "${found}")
  message(FATAL_ERROR "Code to run before the entry point, which nothing runs in a program without a C runtime: "
          "${found}. Make the global constant-initialised (an aggregate's `{}`, constexpr constructors) "
          "or build it in the entry point")
endif()
