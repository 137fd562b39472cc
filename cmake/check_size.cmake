# Fails the build when the release executable grows past its size limit, and
# when it carries debug sections, which the limit would otherwise hide only
# until the next runtime update.
# Arguments: -DOBJDUMP=... -DEXE=... -DLIMIT=<bytes>
file(SIZE ${EXE} size)
execute_process(COMMAND ${OBJDUMP} -h ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${EXE}")
endif()
string(REGEX MATCHALL "\\.debug_[a-z_]+" debug_sections "${dump}")
if(debug_sections)
  list(REMOVE_DUPLICATES debug_sections)
  message(FATAL_ERROR "${EXE} carries debug sections (${debug_sections}); release builds are stripped")
endif()
if(size GREATER LIMIT)
  message(FATAL_ERROR "${EXE} is ${size} bytes, over its limit of ${LIMIT}; the link map beside it shows what grew")
endif()
