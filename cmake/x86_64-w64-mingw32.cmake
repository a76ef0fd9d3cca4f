# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 against a Qt built for it
# (scripts/windows.sh finds or builds one). CMAKE_PREFIX_PATH names that Qt and the folder of
# the libraries built from Debian source for MinGW (SQLite, GoogleTest); CMake searches them
# and MinGW's own root for packages, libraries and headers, never the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(brevast_mingw x86_64-w64-mingw32)
# The POSIX thread model has the whole of the C++ standard library's threading, and is the
# model the Qt for Windows was built with.
find_program(CMAKE_C_COMPILER NAMES ${brevast_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${brevast_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${brevast_mingw}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${brevast_mingw} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's code generators (moc, uic, rcc) are the build machine's own, from Debian's qt6-base-dev
# of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(Qt6HostInfo_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo CACHE PATH "")
