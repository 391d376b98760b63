# Speex and the CELT layer of Opus, built from the Debian source packages with
# the engine's patches (third_party/patches/) into static, position-independent
# libraries that are linked into libtessaline.so with their symbols hidden.
#
# The sources are fetched and patched at configure time into
# ${CMAKE_BINARY_DIR}/codec-src by scripts/fetch-codec-sources.sh; the result
# is cached there, so a rebuild needs no download. Nothing of it is committed.

set(TESSALINE_CODEC_SRC ${CMAKE_BINARY_DIR}/codec-src)
set(TESSALINE_CODEC_CFG ${CMAKE_BINARY_DIR}/codec-config)
set(TESSALINE_CODEC_PATCHES ${CMAKE_SOURCE_DIR}/third_party/patches)
set(TESSALINE_CODEC_FETCH ${CMAKE_SOURCE_DIR}/scripts/fetch-codec-sources.sh)

file(GLOB_RECURSE TESSALINE_CODEC_PATCH_FILES CONFIGURE_DEPENDS ${TESSALINE_CODEC_PATCHES}/*.patch)
# Patches or the fetch script changing re-run the configure step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${TESSALINE_CODEC_FETCH} ${TESSALINE_CODEC_PATCH_FILES})

execute_process(
  COMMAND bash ${TESSALINE_CODEC_FETCH} ${TESSALINE_CODEC_SRC} ${TESSALINE_CODEC_PATCHES}
  RESULT_VARIABLE _codec_fetch_rc)
if(NOT _codec_fetch_rc EQUAL 0)
  message(FATAL_ERROR "codecs: fetching or patching the speex/opus sources failed (${_codec_fetch_rc})")
endif()

set(SPEEX_DIR ${TESSALINE_CODEC_SRC}/speex)
set(OPUS_DIR ${TESSALINE_CODEC_SRC}/opus)

# Warnings of the codec sources are theirs, not ours; no -Werror here.
set(TESSALINE_CODEC_COPTS -w -fvisibility=hidden)
# Both codecs shift negative values left on purpose (their fixed-point
# idiom, also in the float build's bit allocation); the sanitized build
# keeps every other check on them.
if(TESSALINE_SANITIZE)
  list(APPEND TESSALINE_CODEC_COPTS -fno-sanitize=shift-base)
endif()

# ---------------------------------------------------------------- Speex
file(STRINGS ${SPEEX_DIR}/configure.ac _speex_ver REGEX "^AC_INIT\\(")
string(REGEX MATCH "\\[([0-9][0-9.a-z]*)\\]" _ "${_speex_ver}")
set(TESSALINE_SPEEX_VERSION ${CMAKE_MATCH_1})
foreach(_part MAJOR MINOR MICRO)
  file(STRINGS ${SPEEX_DIR}/configure.ac _line REGEX "^SPEEX_${_part}_VERSION=")
  string(REGEX REPLACE "^SPEEX_${_part}_VERSION=" "" SPEEX_${_part} "${_line}")
endforeach()

# Float build as Debian configures it on this architecture: configure turns
# SSE on wherever it compiles without extra flags (x86-64, where SSE is part
# of the base instruction set), so the decoder output matches the packaged
# library's sample for sample.
set(_speex_sse "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_speex_sse "#define _USE_SSE 1")
endif()
file(CONFIGURE OUTPUT ${TESSALINE_CODEC_CFG}/speex/config.h CONTENT "\
/* Written by cmake/codecs.cmake */
#define FLOATING_POINT 1
#define VAR_ARRAYS 1
#define HAVE_ALLOCA_H 1
#define EXPORT
${_speex_sse}
#define SPEEX_VERSION \"${TESSALINE_SPEEX_VERSION}\"
#define SPEEX_MAJOR_VERSION ${SPEEX_MAJOR}
#define SPEEX_MINOR_VERSION ${SPEEX_MINOR}
#define SPEEX_MICRO_VERSION ${SPEEX_MICRO}
#define SPEEX_EXTRA_VERSION \"\"
")
file(CONFIGURE OUTPUT ${TESSALINE_CODEC_CFG}/speex/speex_config_types.h CONTENT "\
#ifndef __SPEEX_TYPES_H__
#define __SPEEX_TYPES_H__
#include <stdint.h>
typedef int16_t spx_int16_t;
typedef uint16_t spx_uint16_t;
typedef int32_t spx_int32_t;
typedef uint32_t spx_uint32_t;
#endif
")

set(_speex_sources
  cb_search.c exc_10_32_table.c exc_8_128_table.c filters.c gain_table.c
  hexc_table.c high_lsp_tables.c lsp.c ltp.c speex.c stereo.c vbr.c vq.c
  bits.c exc_10_16_table.c exc_20_32_table.c exc_5_256_table.c exc_5_64_table.c
  gain_table_lbr.c hexc_10_32_table.c lpc.c lsp_tables_nb.c modes.c modes_wb.c
  nb_celp.c quant_lsp.c sb_celp.c speex_callbacks.c speex_header.c window.c)
list(TRANSFORM _speex_sources PREPEND ${SPEEX_DIR}/libspeex/)

add_library(tess_speex STATIC ${_speex_sources})
target_include_directories(tess_speex
  PRIVATE ${TESSALINE_CODEC_CFG}/speex ${SPEEX_DIR}/libspeex
  PUBLIC ${SPEEX_DIR}/include ${TESSALINE_CODEC_CFG}/speex)
target_compile_definitions(tess_speex PRIVATE HAVE_CONFIG_H)
target_compile_options(tess_speex PRIVATE ${TESSALINE_CODEC_COPTS})
set_target_properties(tess_speex PROPERTIES
  POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
target_link_libraries(tess_speex PRIVATE m)

# ---------------------------------------------------------------- CELT (Opus)
file(STRINGS ${OPUS_DIR}/package_version _opus_ver REGEX "PACKAGE_VERSION")
string(REGEX MATCH "\"([^\"]*)\"" _ "${_opus_ver}")
set(TESSALINE_OPUS_VERSION ${CMAKE_MATCH_1})

# Float build of the CELT layer alone, custom modes on, plain C (no run-time
# CPU dispatch), pitch pre-/post-filter off.
file(CONFIGURE OUTPUT ${TESSALINE_CODEC_CFG}/opus/config.h CONTENT "\
/* Written by cmake/codecs.cmake */
#define OPUS_BUILD 1
#define CUSTOM_MODES 1
#define VAR_ARRAYS 1
#define HAVE_LRINT 1
#define HAVE_LRINTF 1
#define DISABLE_PITCH_FILTER 1
#define PACKAGE_VERSION \"${TESSALINE_OPUS_VERSION}\"
")

set(_celt_sources
  bands.c celt.c celt_encoder.c celt_decoder.c cwrs.c entcode.c entdec.c
  entenc.c kiss_fft.c laplace.c mathops.c mdct.c modes.c pitch.c celt_lpc.c
  quant_bands.c rate.c vq.c)
list(TRANSFORM _celt_sources PREPEND ${OPUS_DIR}/celt/)

add_library(tess_celt STATIC ${_celt_sources})
target_include_directories(tess_celt
  PRIVATE ${TESSALINE_CODEC_CFG}/opus ${OPUS_DIR}/celt
  PUBLIC ${OPUS_DIR}/include)
target_compile_definitions(tess_celt PRIVATE HAVE_CONFIG_H "OPUS_EXPORT=")
target_compile_options(tess_celt PRIVATE ${TESSALINE_CODEC_COPTS})
set_target_properties(tess_celt PROPERTIES
  POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
target_link_libraries(tess_celt PRIVATE m)

# ---------------------------------------------------------------- engine
# The engine's code sees the public headers of both (PUBLIC include dirs
# above) and the patched libraries; the export map keeps them all local.
target_link_libraries(tessaline PRIVATE tess_speex tess_celt)
target_include_directories(tessaline PUBLIC ${SPEEX_DIR}/include ${TESSALINE_CODEC_CFG}/speex ${OPUS_DIR}/include)

# ---------------------------------------------------------------- tests
# Two codec test programs need more than the library (tests.cmake creates
# them after this file runs, hence the deferred call):
#  - test_compression_capture calls the codecs' internal operations, which
#    libtessaline.so keeps hidden, from its own static copy of the codecs;
#  - test_compression_system compares with the system's shared libspeex and
#    libopus (the library's copies are hidden, so the two never clash).
function(tessaline_codec_test_links)
  if(TARGET test_compression_capture)
    target_link_libraries(test_compression_capture PRIVATE tess_speex tess_celt)
  endif()
  if(TARGET test_compression_system)
    pkg_check_modules(SYSTEM_SPEEX REQUIRED IMPORTED_TARGET speex)
    pkg_check_modules(SYSTEM_OPUS REQUIRED IMPORTED_TARGET opus)
    target_link_libraries(test_compression_system PRIVATE PkgConfig::SYSTEM_SPEEX PkgConfig::SYSTEM_OPUS)
  endif()
endfunction()
cmake_language(DEFER CALL tessaline_codec_test_links)
