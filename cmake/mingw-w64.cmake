# Cross-compiling the command line for 64-bit Windows with Debian's
# MinGW-w64 (g++-mingw-w64-x86-64-posix: the POSIX thread model, which
# std::thread and thread_local need):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTRAV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRAV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRAV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRAV_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRAV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
