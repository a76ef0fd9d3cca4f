# Cross-compiling for 32-bit Windows with Debian's MinGW-w64, the target that can load the
# vendor's 32-bit __stdcall comparison library. Used with BREVAST_QT_FREE_ONLY: Qt for Windows
# is not a Debian package.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(brevast_mingw i686-w64-mingw32)
# The POSIX thread model has the whole of the C++ standard library's threading.
find_program(CMAKE_CXX_COMPILER NAMES ${brevast_mingw}-g++-posix ${brevast_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${brevast_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${brevast_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run on a Windows machine without MinGW's runtime DLLs (libgcc, libstdc++,
# winpthread) beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
