# The PDF engine: MuPDF 1.25.1 built from Debian's source package into this
# build tree (third_party/mupdf/build.sh), linked statically against the
# system's libraries. Gives the imported target korvane::mupdf and, for the
# benchmarks, KORVANE_MUTOOL (the engine's own command-line tool).
#
# KORVANE_MUPDF_CFLAGS passes extra compiler flags to the engine's build (the
# sanitizer and fuzzing builds instrument the engine too).

include(ExternalProject)

set(KORVANE_MUPDF_DIR ${CMAKE_BINARY_DIR}/_deps/mupdf)
set(_mupdf_src ${KORVANE_MUPDF_DIR}/mupdf-1.25.1+ds1)
set(_mupdf_out ${_mupdf_src}/build/release)
set(KORVANE_MUTOOL ${_mupdf_out}/mutool)
set(KORVANE_MUPDF_CFLAGS "" CACHE STRING "Extra C flags for the engine's build")
# The engine's own tool (mutool) serves only the benchmarks: it is made
# whenever they are on, also in a tree first configured without them (the
# cached choice alone would keep saying "libs", and the benchmarks would run
# without their baseline).
set(KORVANE_MUPDF_TARGETS "libs" CACHE STRING "What the engine's build makes (tools are added for the benchmarks)")
set(_mupdf_targets "${KORVANE_MUPDF_TARGETS}")
if(KORVANE_BUILD_BENCH AND KORVANE_BUILD_TESTS AND NOT _mupdf_targets MATCHES "tools")
  string(APPEND _mupdf_targets " tools")
endif()

ExternalProject_Add(mupdf_engine
  PREFIX ${KORVANE_MUPDF_DIR}/ep
  DOWNLOAD_COMMAND ""
  CONFIGURE_COMMAND ""
  BUILD_COMMAND sh ${PROJECT_SOURCE_DIR}/third_party/mupdf/build.sh ${KORVANE_MUPDF_DIR}
                ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} "${KORVANE_MUPDF_CFLAGS}" "${_mupdf_targets}"
  INSTALL_COMMAND ""
  # build.sh keeps its own stamps and make is incremental: running it at every
  # build costs a second and picks up a change of our patches.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_mupdf_out}/libmupdf.a ${_mupdf_out}/libmupdf-third.a
  USES_TERMINAL_BUILD ON
)

pkg_check_modules(MUPDF_SYSTEM_DEPS REQUIRED IMPORTED_TARGET
  freetype2 harfbuzz libjpeg libopenjp2 jbig2dec gumbo zlib)

# The include folder appears when the engine is unpacked; it must exist when
# the build system is generated.
file(MAKE_DIRECTORY ${_mupdf_src}/include)

add_library(korvane_mupdf_third STATIC IMPORTED GLOBAL)
set_target_properties(korvane_mupdf_third PROPERTIES
  IMPORTED_LOCATION ${_mupdf_out}/libmupdf-third.a)
add_library(korvane::mupdf STATIC IMPORTED GLOBAL)
set_target_properties(korvane::mupdf PROPERTIES
  IMPORTED_LOCATION ${_mupdf_out}/libmupdf.a
  INTERFACE_INCLUDE_DIRECTORIES ${_mupdf_src}/include)
target_link_libraries(korvane::mupdf INTERFACE korvane_mupdf_third
  PkgConfig::MUPDF_SYSTEM_DEPS m Threads::Threads)
add_dependencies(korvane::mupdf mupdf_engine)
