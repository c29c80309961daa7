# GoogleTest built from Debian's sources, so the same tests also build as
# Windows programs.
set(SLEEP_ACCURACY_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${SLEEP_ACCURACY_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${SLEEP_ACCURACY_GOOGLETEST_SOURCE}; "
                        "run scripts/install-deps.sh")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${SLEEP_ACCURACY_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
# Its own warnings are not ours to fix; our tests keep every warning.
foreach(target gtest gtest_main)
    target_compile_options(${target} PRIVATE -w)
endforeach()
