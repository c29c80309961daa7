# Every C and C++ file of the project is formatted as .clang-format says.
# cmake -DSOURCE=... -DCLANG_FORMAT=... -P check_format.cmake
cmake_minimum_required(VERSION 3.25)
set(files "")
foreach(folder analysis bench console files formats instrument measure report resources statistics tests text
               win32_support window wording)
    file(GLOB_RECURSE found ${SOURCE}/${folder}/*.cpp ${SOURCE}/${folder}/*.h ${SOURCE}/${folder}/*.c)
    list(APPEND files ${found})
endforeach()
list(LENGTH files count)
if(count LESS 40)
    message(FATAL_ERROR "found only ${count} source files under ${SOURCE}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} RESULT_VARIABLE failed
                ERROR_VARIABLE complaints)
if(failed)
    message(FATAL_ERROR "not formatted as .clang-format says (run clang-format -i on them):\n${complaints}")
endif()
message(STATUS "${count} files formatted as .clang-format says")
