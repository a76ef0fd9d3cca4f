# The reliability builds: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzz targets under libFuzzer, and the Qt-free subset that also cross-compiles for 32-bit
# Windows. Included by the top-level CMakeLists.txt before any target exists, so the flags
# below reach every target.

option(BREVAST_QT_FREE_ONLY
       "Build only the Qt-free libraries (protocol, registration, connection, jobs, capture, matcher) and the fuzz targets"
       OFF)
option(BREVAST_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(BREVAST_FUZZ "Build the fuzz targets as libFuzzer programs (clang only; Qt-free)" OFF)
set(BREVAST_FUZZ_SECONDS 10 CACHE STRING
    "How long each fuzz target runs as its smoke test in a BREVAST_FUZZ build")

if(BREVAST_FUZZ AND BREVAST_SANITIZE)
    message(FATAL_ERROR "BREVAST_FUZZ already instruments with ASan and UBSan; drop BREVAST_SANITIZE")
endif()

# The fuzz build instruments only what the fuzz targets reach: nothing of Qt.
if(BREVAST_QT_FREE_ONLY OR BREVAST_FUZZ)
    set(BREVAST_WITH_QT OFF)
else()
    set(BREVAST_WITH_QT ON)
endif()

# A finding must fail the run that meets it: UBSan would otherwise print and carry on.
set(brevast_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)

if(BREVAST_SANITIZE)
    add_compile_options(${brevast_sanitizer_flags})
    add_link_options(-fsanitize=address,undefined)
endif()

if(BREVAST_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BREVAST_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Coverage feedback in the libraries too; only the fuzz programs link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link ${brevast_sanitizer_flags})
    add_link_options(-fsanitize=address,undefined)
endif()
