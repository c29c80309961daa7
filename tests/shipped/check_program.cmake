# Checks a built Windows program (SleepAccuracy.exe, sleep-accuracy-cli.exe):
# a Windows 2000 program of the given subsystem that imports
# only functions on the Windows 2000 allow-list, never winmm.dll (bound at run
# time).
# cmake -DPROGRAM=... -DOBJDUMP=... [-DSUBSYSTEM=2|3] -P check_program.cmake
# (subsystem 2: a window program, the default; 3: a console program)
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()

if(NOT SUBSYSTEM)
    set(SUBSYSTEM 2)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/windows2000_imports.cmake)

# The import tables: a "DLL Name:" line, then one line per function.
set(problems "")
string(REPLACE ";" "," headers_text "${headers}")
string(REPLACE "\n" ";" lines "${headers_text}")
set(dll "")
set(dlls "")
set(count 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
        string(STRIP "${CMAKE_MATCH_1}" dll)
        string(TOUPPER "${dll}" dll)
        list(APPEND dlls ${dll})
        set(functions_${dll} 0)
        if(NOT DEFINED windows2000_${dll})
            list(APPEND problems "imports ${dll}, which is not a system DLL on the allow-list")
        endif()
    elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([A-Za-z0-9_@?$]+)$")
        math(EXPR count "${count} + 1")
        math(EXPR functions_${dll} "${functions_${dll}} + 1")
        if(NOT CMAKE_MATCH_1 IN_LIST windows2000_${dll})
            list(APPEND problems "imports ${dll} ${CMAKE_MATCH_1}, not on the Windows 2000 allow-list")
        endif()
    elseif(line STREQUAL "")
        set(dll "")
    endif()
endforeach()
# One line per DLL, which the benchmarks read too.
foreach(dll IN LISTS dlls)
    message(STATUS "imports ${dll}: ${functions_${dll}} functions")
endforeach()
message(STATUS "imported: ${count} functions from ${dlls}")
if(count EQUAL 0)
    list(APPEND problems "no imported functions found (objdump's format changed?)")
endif()

foreach(field "MajorSubsystemVersion[ \t]+5\n" "MinorSubsystemVersion[ \t]+0\n"
              "MajorOSystemVersion[ \t]+5\n" "Subsystem[ \t]+0000000${SUBSYSTEM}")
    if(NOT headers MATCHES "${field}")
        list(APPEND problems "header lacks '${field}'")
    endif()
endforeach()
if(NOT headers MATCHES "Magic[ \t]+010b")
    list(APPEND problems "not a 32-bit (PE32) image")
endif()

file(SIZE ${PROGRAM} size)
message(STATUS "size: ${size} bytes")

if(problems)
    list(JOIN problems "; " text)
    message(FATAL_ERROR "${PROGRAM}: ${text}")
endif()
