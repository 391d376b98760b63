# Test targets, found by name:
#   tests/test_*.cpp         one GoogleTest executable each
#   tests/support/*.cpp      shared fixtures, linked into every test
#   tests/python/test_*.py   pytest files run by Debian's python3 (ctypes on the library)
#   tests/fuzz/fuzz_*.cpp    libFuzzer targets, run for a bounded time
#   bench/bench_*.cpp        Google Benchmark programs (built, not run as tests)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(tess_test_support STATIC ${TEST_SUPPORT_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(tess_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tess_test_support PUBLIC tessaline GTest::gtest Threads::Threads)

file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_*.cpp)
foreach(src ${TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE tess_test_support GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSALINE_PYTHON=${TESSALINE_PYTHON}")
endforeach()

# The wave-file tests read files back through libsndfile as an outside reader.
pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
if(SNDFILE_FOUND AND TARGET test_waveio)
  target_link_libraries(test_waveio PRIVATE PkgConfig::SNDFILE)
  target_compile_definitions(test_waveio PRIVATE TESSALINE_HAVE_SNDFILE=1)
endif()

# The drivers' stage chain is tested with stand-in steps, so its (hidden)
# source is compiled into the test itself.
if(TARGET test_synth_chain)
  target_sources(test_synth_chain PRIVATE ${CMAKE_SOURCE_DIR}/src/synth/synth_chain.cpp)
endif()

# The module driver's modification step (held at the buffer's done count)
# is library-internal: the tests of the hold-back compile the modification
# engine in (without the driver, which needs the hidden stage chain).
set(TESS_PMOD_ENGINE_SOURCES ${TESSALINE_PMOD_SOURCES})
list(REMOVE_ITEM TESS_PMOD_ENGINE_SOURCES ${CMAKE_SOURCE_DIR}/pmod/KLMRPMOD_app.cpp)
foreach(name test_pmod_edges test_pmod_random test_pmod_volume test_synth_pmod_hold)
  if(TARGET ${name})
    target_sources(${name} PRIVATE ${TESS_PMOD_ENGINE_SOURCES})
    target_link_libraries(${name} PRIVATE PkgConfig::SOUNDTOUCH PkgConfig::FFTW3)
  endif()
endforeach()

# The join arithmetic of the audio step is library-internal: its test
# compiles the pure sample functions in.
if(TARGET test_concat_dsp)
  target_sources(test_concat_dsp PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/concat_dsp.cpp)
endif()

# The rendered-wave conversions of the track methods are library-internal.
if(TARGET test_concat_methods)
  target_sources(test_concat_methods PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/concat_wave16.cpp)
endif()

# The transcription-mark test also drives the audio step's internal entry
# points (hidden in the library), so it compiles their source in.
if(TARGET test_trans_marks)
  target_sources(test_trans_marks PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/trans_marks.cpp)
endif()

# The tokenizer test checks its declaration matcher against PCRE2 itself.
if(TARGET test_tpxml)
  target_link_libraries(test_tpxml PRIVATE PkgConfig::PCRE2)
endif()

# Python tests load libtessaline.so through ctypes; a sanitized library needs
# the sanitizer runtime preloaded into the interpreter.
set(PY_TEST_ENV "TESSALINE_LIB=$<TARGET_FILE:tessaline>;TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
# The Python modules (cmake/python.cmake) import from the build tree.
if(DEFINED TESSALINE_PYTHON_DIR)
  list(APPEND PY_TEST_ENV "PYTHONPATH=${TESSALINE_PYTHON_DIR}"
    "TESSALINE_BUILD_DIR=${CMAKE_BINARY_DIR}" "TESSALINE_PYTHON_SITEARCH=${TESSALINE_PYTHON_SITEARCH}")
endif()
if(TESSALINE_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
      OUTPUT_VARIABLE ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  list(APPEND PY_TEST_ENV "LD_PRELOAD=${ASAN_RUNTIME}" "ASAN_OPTIONS=detect_leaks=0")
  # A C program linked to the sanitized library links the runtimes too
  # (clang's C driver leaves out the C++ parts that the library's checks use).
  set(_san_link "-fsanitize=address,undefined")
  if(CMAKE_C_COMPILER_ID STREQUAL "Clang")
    string(APPEND _san_link " -fsanitize-link-c++-runtime -lstdc++")
  endif()
  list(APPEND PY_TEST_ENV "TESSALINE_SANITIZER_LINK=${_san_link}")
endif()
# The install test installs this build folder into a scratch prefix and
# builds a C program against it.
list(APPEND PY_TEST_ENV "TESSALINE_CMAKE=${CMAKE_COMMAND}" "TESSALINE_C_COMPILER=${CMAKE_C_COMPILER}")

# The shared test voice as voice files, for the Python tests and examples.
add_executable(tess_write_test_voices ${CMAKE_SOURCE_DIR}/tests/tools/write_test_voices.cpp)
target_link_libraries(tess_write_test_voices PRIVATE tess_test_support)
list(APPEND PY_TEST_ENV "TESSALINE_VOICE_WRITER=$<TARGET_FILE:tess_write_test_voices>")

file(GLOB PY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/python/test_*.py)
foreach(py ${PY_TESTS})
  get_filename_component(name ${py} NAME_WE)
  add_test(NAME py_${name}
    COMMAND ${TESSALINE_PYTHON} -m pytest -q -p no:cacheprovider ${py})
  set_tests_properties(py_${name} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "${PY_TEST_ENV}")
endforeach()

if(TESSALINE_FUZZ)
  file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
  foreach(src ${FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE tessaline)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${name})
    set(seed_dirs)
    if(IS_DIRECTORY ${seeds})
      set(seed_dirs ${seeds})
    endif()
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${TESSALINE_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 ${corpus} ${seed_dirs})
    set_tests_properties(${name} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TIMEOUT 600)
  endforeach()
  # The voice-part readers are exercised on the test fixtures' voices.
  if(TARGET fuzz_voice_parts)
    target_link_libraries(fuzz_voice_parts PRIVATE tess_test_support)
  endif()
  # The loader is fuzzed around the complete test voice's image.
  if(TARGET fuzz_voice_load)
    target_link_libraries(fuzz_voice_load PRIVATE tess_test_support)
  endif()
  # The request stage is driven through the request-test fixture.
  if(TARGET fuzz_pmdreq)
    target_link_libraries(fuzz_pmdreq PRIVATE tess_test_support)
  endif()
endif()

find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
  foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE tessaline tess_test_support benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endif()

# The partial decode is library-internal (the audio step calls it inside the
# library).  The tests of the partial decode and of the LSP rendering of its capture
# compile the decode source in to reach it.
foreach(_t test_audmgr_decode test_lsp_track)
  if(TARGET ${_t})
    target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/src/audio/audmgr_partial.cpp)
  endif()
endforeach()
