# 32-bit x86 Windows (Windows 2000 and later) with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 5.0)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The program is built with the win32-thread compilers: the posix-thread
# runtime (winpthreads) imports functions Windows 2000 lacks (GetTickCount64,
# AddVectoredExceptionHandler). GoogleTest needs std::mutex, which only the
# posix-thread compilers have, so the tests are a build of their own.
if(NOT DEFINED SLEEP_ACCURACY_MINGW_THREADS)
    set(SLEEP_ACCURACY_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SLEEP_ACCURACY_MINGW_THREADS)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${SLEEP_ACCURACY_MINGW_THREADS})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${SLEEP_ACCURACY_MINGW_THREADS})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0500 -DWINVER=0x0500 -march=i686")
# One self-contained .exe: the C++ runtime and winpthreads linked in, and a PE
# header that Windows 2000 (NT 5.0) accepts.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--major-subsystem-version,5,--minor-subsystem-version,0,--major-os-version,5,--minor-os-version,0")

# Tests and the program run under Wine, in a prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
