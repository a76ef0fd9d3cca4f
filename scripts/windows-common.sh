# Sourced by windows.sh and windows-test.sh: where the Windows build keeps what it reuses,
# the Qt for Windows it builds against, and the libraries it compiles from Debian source for
# MinGW into one folder (deps_prefix), each a small function and a line in build_dependencies.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Kept between runs and between clones: the unpacked Qt, the Debian sources and what was
# built from them.
cache=${BREVAST_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brevast-windows}
mingw=x86_64-w64-mingw32
toolchain=$repo/cmake/$mingw.cmake
qt_archive_name=qt-6.4.2-mingw-x86_64.tar.xz
qt_prefix=$cache/qt6-mingw-x86_64
deps_prefix=$cache/$mingw
# Wine: only its 64-bit loader runs on these machines.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

sudo_=""
[ "$(id -u)" -ne 0 ] && sudo_="sudo"

# The prebuilt Qt archive, first found of: $BREVAST_WINDOWS_QT (the archive, or the folder
# holding it), ../shared/windows/ beside the repository, /work/shared/windows/.
find_qt_archive() {
    local candidate
    for candidate in "${BREVAST_WINDOWS_QT:-}" "${BREVAST_WINDOWS_QT:-}/$qt_archive_name" \
        "$repo/../shared/windows/$qt_archive_name" "/work/shared/windows/$qt_archive_name"; do
        if [ -n "$candidate" ] && [ -f "$candidate" ]; then
            (cd "$(dirname "$candidate")" && echo "$PWD/$(basename "$candidate")")
            return 0
        fi
    done
    return 1
}

# True when a Qt for Windows is at hand without building one: an archive, or the prefix
# unpacked or built by an earlier run.
qt_at_hand() {
    find_qt_archive >/dev/null || [ -f "$qt_prefix/.brevast-ready" ]
}

# Makes $qt_prefix ready: unpacked once from the archive (again only when the archive
# changes), or built from Debian's qt6-base source when there is neither archive nor prefix.
prepare_qt() {
    local archive stamp
    if archive=$(find_qt_archive); then
        stamp="$archive $(stat -c '%s %Y' "$archive")"
        if [ "$(cat "$qt_prefix/.brevast-ready" 2>/dev/null)" != "$stamp" ]; then
            echo "Qt for Windows: unpacking $archive into $cache"
            rm -rf "$qt_prefix"
            mkdir -p "$cache"
            tar -xJf "$archive" -C "$cache"
            echo "$stamp" >"$qt_prefix/.brevast-ready"
        fi
        echo "Qt for Windows: $qt_prefix (from $archive)"
    elif [ -f "$qt_prefix/.brevast-ready" ]; then
        echo "Qt for Windows: $qt_prefix (unpacked or built by an earlier run)"
    else
        echo "Qt for Windows: no $qt_archive_name found (BREVAST_WINDOWS_QT," \
            "../shared/windows/ or /work/shared/windows/), so Qt is built from Debian's" \
            "qt6-base source into $qt_prefix. This takes long: about an hour on two cores."
        "$repo/scripts/build-qt-mingw.sh" "$qt_prefix" "$cache/qt-build"
        echo "built from Debian's qt6-base source" >"$qt_prefix/.brevast-ready"
    fi
}

# apt-get source reads deb-src lines. Where the machine has none, they are made from its own
# deb lines (same archive, same suites), in a file of their own.
enable_debian_sources() {
    grep -rqs '^ *deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ &&
        return 0
    echo "Enabling Debian source packages (/etc/apt/sources.list.d/brevast-src.*)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo_ tee /etc/apt/sources.list.d/brevast-src.sources >/dev/null
    else
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            $sudo_ tee /etc/apt/sources.list.d/brevast-src.list >/dev/null
    fi
    $sudo_ apt-get update -qq
}

# The unpacked source of Debian source package $1 at version $2, Debian's patches applied;
# fetched once into the cache. Prints its folder.
debian_source() {
    local package=$1 version=$2
    local folder=$cache/source/$package-$version
    if [ ! -f "$folder/.brevast-ready" ]; then
        enable_debian_sources >&2
        rm -rf "$folder" "$cache/source/download-$package"
        mkdir -p "$cache/source/download-$package"
        (cd "$cache/source/download-$package" &&
            apt-get source --download-only -qq "$package=$version" >&2 &&
            dpkg-source --no-check -x ./*.dsc "$folder" >/dev/null)
        rm -rf "$cache/source/download-$package"
        touch "$folder/.brevast-ready"
    fi
    echo "$folder"
}

# The Debian version of the source package a binary package was built from, as installed.
installed_source_version() {
    dpkg-query -W -f='${source:Version}' "$1"
}

# A library compiled by hand from Debian's source package $2, at the version installed with the
# binary package $3, once per version: $1 names it, and `$4 SOURCE WORK` compiles it in the
# scratch folder WORK and installs it into deps_prefix.
build_from_debian_source() {
    local name=$1 package=$2 installed=$3 compile=$4 version source work
    version=$(installed_source_version "$installed")
    [ -f "$deps_prefix/.$name-$version" ] && return 0
    echo "$name $version for Windows, from Debian's $package source"
    source=$(debian_source "$package" "$version")
    work=$cache/work/$name
    rm -rf "$work" && mkdir -p "$work" "$deps_prefix/include" "$deps_prefix/lib"
    "$compile" "$source" "$work"
    rm -rf "$work"
    touch "$deps_prefix/.$name-$version"
}

# SQLite for the journal: the amalgamation made from Debian's sqlite3 source (its tools need
# tclsh), compiled for MinGW into a static library, so the programs carry it.
compile_sqlite() {
    local source=$1 work=$2
    (cd "$work" && "$source/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
    ccache $mingw-gcc-posix -O2 -DSQLITE_OMIT_LOAD_EXTENSION -c "$work/sqlite3.c" \
        -o "$work/sqlite3.o"
    rm -f "$deps_prefix/lib/libsqlite3.a"
    $mingw-ar rcs "$deps_prefix/lib/libsqlite3.a" "$work/sqlite3.o"
    cp "$work/sqlite3.h" "$deps_prefix/include/"
}

# A CMake project's source in $2, built for MinGW and installed into deps_prefix; $1 names it
# and its version for the stamp; further arguments go to its configuration.
build_cmake_project() {
    local name=$1 source=$2
    shift 2
    [ -f "$deps_prefix/.$name" ] && return 0
    echo "$name for Windows"
    local work=$cache/work/$name
    rm -rf "$work"
    cmake -S "$source" -B "$work" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
    cmake --build "$work" >/dev/null
    cmake --install "$work" >/dev/null
    rm -rf "$work"
    touch "$deps_prefix/.$name"
}

# GoogleTest for the tests that run under Wine: Debian's googletest sources as installed in
# /usr/src/googletest. Win32 threads, as GoogleTest uses on Windows.
build_googletest() {
    build_cmake_project "googletest-$(installed_source_version googletest)" /usr/src/googletest \
        -Dgtest_disable_pthreads=ON
}

# zlib, which the .xlsx libraries compress with: Debian's zlib source compiled into a static
# library by hand (its CMake build insists on a DLL, and the win32 makefile is not in Debian's
# source).
compile_zlib() {
    local source=$1 work=$2 file
    for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
        inflate inftrees trees uncompr zutil; do
        ccache $mingw-gcc-posix -O2 -c "$source/$file.c" -o "$work/$file.o"
    done
    rm -f "$deps_prefix/lib/libz.a"
    $mingw-ar rcs "$deps_prefix/lib/libz.a" "$work"/*.o
    cp "$source/zlib.h" "$source/zconf.h" "$deps_prefix/include/"
}

# The .xlsx libraries from Debian's source, static: libxlsxwriter writes (with the minizip it
# carries), libzip reads; both on the zlib above, and nothing else of libzip's options.
build_xlsx_libraries() {
    local zlib=(-DZLIB_INCLUDE_DIR="$deps_prefix/include" -DZLIB_LIBRARY="$deps_prefix/lib/libz.a")
    local version
    version=$(installed_source_version libxlsxwriter-dev)
    build_cmake_project "libxlsxwriter-$version" "$(debian_source libxlsxwriter "$version")" \
        -DBUILD_SHARED_LIBS=OFF "${zlib[@]}"
    version=$(installed_source_version libzip-dev)
    build_cmake_project "libzip-$version" "$(debian_source libzip "$version")" \
        -DBUILD_SHARED_LIBS=OFF "${zlib[@]}" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# Every library the Windows build links that Debian does not ship for MinGW; CMake's
# find_package and find_library then find them in deps_prefix as on Linux.
build_dependencies() {
    build_from_debian_source sqlite3 sqlite3 libsqlite3-dev compile_sqlite
    build_googletest
    build_from_debian_source zlib zlib zlib1g-dev compile_zlib
    build_xlsx_libraries
}

# Configures BUILD_DIR ($1) with the preset "windows" against the Qt and libraries above.
configure_windows() {
    BREVAST_WINDOWS_PREFIXES="$qt_prefix;$deps_prefix" \
        cmake --preset windows -B "$1" >/dev/null
}
