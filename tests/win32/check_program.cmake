cmake_minimum_required(VERSION 3.25)
# Checks the built SleepAccuracy.exe: a Windows 2000 GUI program that links
# only system DLLs and never winmm.dll (bound at run time), with its resources.
# cmake -DPROGRAM=... -DOBJDUMP=... -P check_program.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()

set(problems "")
string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${headers}")
set(allowed KERNEL32.DLL USER32.DLL GDI32.DLL COMCTL32.DLL MSVCRT.DLL)
foreach(line IN LISTS dll_lines)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOUPPER "${dll}" dll)
    list(APPEND dlls ${dll})
    if(NOT dll IN_LIST allowed)
        list(APPEND problems "imports ${dll}")
    endif()
endforeach()
message(STATUS "imported DLLs: ${dlls}")

# Functions Windows 2000 does not have, that a runtime could pull in.
foreach(newer GetTickCount64 AddVectoredExceptionHandler RemoveVectoredExceptionHandler
              InitializeConditionVariable InitOnceExecuteOnce AcquireSRWLockExclusive
              GetCurrentProcessorNumber FlsAlloc InitializeCriticalSectionEx)
    if(headers MATCHES "[ \t]${newer}\n")
        list(APPEND problems "imports ${newer}")
    endif()
endforeach()

foreach(field "MajorSubsystemVersion[ \t]+5\n" "MinorSubsystemVersion[ \t]+0\n"
              "MajorOSystemVersion[ \t]+5\n" "Subsystem[ \t]+00000002")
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
