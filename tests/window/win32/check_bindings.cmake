# Which functions SleepAccuracy.exe binds by name, and in which order, seen
# from outside through Wine's relay trace of GetProcAddress while the
# end-to-end test makes an unchecked run, then a checked one.
# cmake -DRUNNER=... -DPREFIX=... -DTESTS=... -DPROGRAM=... -P check_bindings.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all,+relay SLEEP_ACCURACY_PROGRAM=${PROGRAM}
            ${RUNNER} ${PREFIX} ${TESTS} --gtest_filter=SleepAccuracyProgram.EnterRightAfterStart*
    OUTPUT_VARIABLE output ERROR_VARIABLE trace RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the end-to-end run failed:\n${output}")
endif()

string(REGEX MATCHALL "GetProcAddress\\([0-9a-fA-F]+,[0-9a-fA-F]+ \"[A-Za-z0-9_]+\"\\)" lookups "${trace}")
set(bound "")
foreach(lookup IN LISTS lookups)
    string(REGEX REPLACE ".*\"([A-Za-z0-9_]+)\".*" "\\1" name "${lookup}")
    if(name MATCHES "^(DisableProcessWindowsGhosting|SetProcessInformation|Sleep|GetTickCount|timeBeginPeriod|timeEndPeriod)$")
        list(APPEND bound ${name})
    endif()
endforeach()
message(STATUS "bound by name, in order: ${bound}")

# At start, before any run: ghosting off. Then the unchecked run binds only
# the kernel32 pair; the checked run opts out of timer throttling once, just
# before it binds its first timeBeginPeriod.
set(expected DisableProcessWindowsGhosting GetTickCount Sleep SetProcessInformation timeBeginPeriod
             timeEndPeriod)
if(NOT bound STREQUAL expected)
    message(FATAL_ERROR "expected the bindings ${expected}, saw ${bound}")
endif()
