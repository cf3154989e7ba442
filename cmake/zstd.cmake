# zstd, for compressed files and patches: the system's library on Linux; for Windows Debian's
# own sources (scripts/setup.sh windows fetches them), built here, decompression only, static.
if(WIN32)
    set(CORVANE_ZSTD_SOURCE "" CACHE PATH "Debian's zstd source tree (apt-get source zstd)")
    if(NOT EXISTS "${CORVANE_ZSTD_SOURCE}/lib/zstd.h")
        message(FATAL_ERROR "CORVANE_ZSTD_SOURCE must name Debian's zstd sources; scripts/build-windows.sh sets it")
    endif()
    enable_language(C)
    file(GLOB CORVANE_ZSTD_FILES
        "${CORVANE_ZSTD_SOURCE}/lib/common/*.c"
        "${CORVANE_ZSTD_SOURCE}/lib/decompress/*.c")
    add_library(corvane_zstd STATIC ${CORVANE_ZSTD_FILES})
    # No assembly (MinGW's assembler takes no ELF directives), no legacy formats, no threads.
    target_compile_definitions(corvane_zstd PRIVATE ZSTD_DISABLE_ASM ZSTD_LEGACY_SUPPORT=0
        ZSTD_MULTITHREAD=0 DEBUGLEVEL=0 XXH_NAMESPACE=ZSTD_)
    target_compile_options(corvane_zstd PRIVATE -O2)
    target_include_directories(corvane_zstd SYSTEM INTERFACE "${CORVANE_ZSTD_SOURCE}/lib")
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
    add_library(corvane_zstd INTERFACE)
    target_link_libraries(corvane_zstd INTERFACE PkgConfig::ZSTD)
endif()
