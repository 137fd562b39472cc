# Runs the generator into SCRATCH and compares every output with the committed one in COMMITTED.
set(outputs
  icons/app.ico icons/lights_off.ico icons/lights_on.ico icons/waiting.ico icons/found.ico
  waves/lights_on.wav waves/lights_off.wav waves/reminder.wav)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/icons ${SCRATCH}/waves)
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
set(stale "")
foreach(output IN LISTS outputs)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${output} ${COMMITTED}/${output}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${output})
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "not what the generator makes (run resources/generate/generate.sh): ${stale}")
endif()
