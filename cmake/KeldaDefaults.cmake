# Shared build settings: warnings, sanitizers, ccache, and helpers for tests.

# The installed folders (cmake/Install.cmake). The provider plug-ins go to a
# folder of the system's own inside the library folder; the dispatcher looks
# for them there, relative to its own library.
include(GNUInstallDirs)
set(KELDA_PLUGIN_FOLDER keldamobile)

find_program(KELDA_CCACHE ccache)
if(KELDA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KELDA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KELDA_CCACHE})
endif()

if(KELDA_SANITIZE AND KELDA_TSAN)
  message(FATAL_ERROR "KELDA_SANITIZE and KELDA_TSAN cannot be combined")
endif()

if(KELDA_THREAD_SAFETY AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KELDA_THREAD_SAFETY needs clang (CC=clang CXX=clang++)")
endif()

set(KELDA_SANITIZER_FLAGS "")
if(KELDA_SANITIZE)
  set(KELDA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(KELDA_TSAN)
  set(KELDA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(KELDA_FUZZ)
  list(APPEND KELDA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()
add_compile_options(${KELDA_SANITIZER_FLAGS})
add_link_options(${KELDA_SANITIZER_FLAGS})

# With KELDA_UNITY (CI's ThreadSanitizer, optimised and fuzz builds) the sources of
# every library and program are compiled up to eight at a time as one
# translation unit, as the test programs' always are (see kelda_add_test):
# most of a source's compile time goes to the headers, read once a batch this
# way. A source whose file-scope names clash with another's of its target is
# compiled apart (KELDA_SOURCES_APART). A build without it (a developer's, and
# CI's ASan build, which compiles each product source on its own) shows a
# source that leans on what another file of its batch included.
if(KELDA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# Warnings apply to our own targets only (third-party headers are system includes).
function(kelda_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # g++ 12 at -O2/-O3 reports impossible overlaps and sizes inside libstdc++'s
  # own string code (false positives of its flow analysis).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
  if(KELDA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KELDA_THREAD_SAFETY)
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
  # (A deferred call reads its arguments when it runs: the name goes in now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kelda_sources_apart [[${target}]])")
endfunction()

# Sources compiled on their own rather than in their target's batches (see
# kelda_add_test and KELDA_UNITY). The files of a batch share one
# translation unit, so every file-scope helper (function, constant, type,
# alias) of a target has a name no other file of that target defines: two
# alike would clash or, worse, overload each other. A source stays here only
# where a batch cannot take it: national.cpp asks for OpenSSL's engine calls
# before its includes, and qt_ui.cpp's QtUi::Impl holds a backend of a type
# in the file's anonymous namespace, which g++ reports (-Wsubobject-linkage)
# in any batch.
set(KELDA_SOURCES_APART
  crypto/sigprov/toolkit/src/national.cpp
  platform/qt/src/qt_ui.cpp
)
function(kelda_sources_apart target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    if(relative IN_LIST KELDA_SOURCES_APART)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# kelda_add_test(name SOURCES ... LIBS ... [LABELS ...] [SHARDS n] [TIMEOUT s])
# One test program per module concern; every gtest case runs in a fresh
# temporary folder of its own (see tests/support/test_main.cpp).
# Without SHARDS each gtest case becomes a CTest test and runs in a process of
# its own: for programs whose cases need one (a library bound once a process,
# a setting read once a process, a whole terminal session), and for a few long
# cases that are better spread over the cores one by one.
# With SHARDS the program's cases run together in n processes, gtest's shards
# (a case goes to shard <its index> modulo n), each shard a CTest test named
# <name>/<i>of<n> (<name> alone for one): a sanitised process's start and its
# leak check at exit then cost once a shard rather than once a case. The
# output names every failed case ("[  FAILED  ] Suite.Case"), and the last
# "[ RUN      ]" line names the case a crash or a time-out stopped in. Only
# programs whose cases pass together, in any order (--gtest_shuffle), take
# SHARDS; one that starts itself again for a case (the child inherits the
# shard's variables) takes SHARDS 1. Under ThreadSanitizer too, where the
# stage repeats each shard (and each case of a program without SHARDS).
# TIMEOUT gives each of the program's cases (without SHARDS) more than the
# run's default time (ctest --timeout): for cases that drive whole programs
# through a real X server, which take minutes on a loaded machine.
function(kelda_add_test name)
  if(NOT KELDA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "SHARDS;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(KELDA_TEST_PROGRAMS_IN_ALL)
    add_executable(${name} ${T_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  kelda_target_defaults(${name})
  # The program's sources are compiled up to eight at a time as one
  # translation unit: much of a test file's compile time goes to the standard
  # library's, gtest's and the project's headers, read once a batch this way.
  # The files of a batch share their anonymous namespace, so a file whose
  # own helpers carry a name another file of its program also uses is
  # compiled apart (KELDA_SOURCES_APART, applied by kelda_target_defaults),
  # also the sources added to the program after this call.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # g++ takes every file of a batch for a header and warns of a fixture in an
  # anonymous namespace as if a header defined it (it does not in a .cpp).
  # The option is for C++ sources only: gcc refuses it for a program's C
  # source when it has something else to say about that source.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  # Tests reach into guarded state on purpose (from one thread, or to check
  # what a lock protects): the lock analysis covers the product code only.
  if(KELDA_THREAD_SAFETY)
    target_compile_options(${name} PRIVATE -Wno-thread-safety)
  endif()
  target_link_libraries(${name} PRIVATE kelda_test_main ${T_LIBS})
  if(KELDA_TEST_PCH)
    kelda_test_pch(${name})
  endif()
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY KELDA_THREADS_TESTS ${name})
  endif()
  # Discovery flattens property values, so ENVIRONMENT holds one variable
  # (test_main.cpp sets QT_QPA_PLATFORM itself), and LABELS is passed only
  # when there are labels (an empty value would take the next word).
  set(test_properties ENVIRONMENT "KELDA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  if(T_LABELS)
    list(APPEND test_properties LABELS "${T_LABELS}")
  endif()
  if(T_TIMEOUT)
    if(T_SHARDS)
      message(FATAL_ERROR "kelda_add_test(${name}): TIMEOUT is for a program without SHARDS")
    endif()
    list(APPEND test_properties TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_SHARDS)
    if(NOT T_SHARDS MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "kelda_add_test(${name}): SHARDS takes a count, not \"${T_SHARDS}\"")
    endif()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(index RANGE ${last})
      if(T_SHARDS EQUAL 1)
        set(test_name ${name})
      else()
        math(EXPR number "${index} + 1")
        set(test_name ${name}/${number}of${T_SHARDS})
      endif()
      add_test(NAME ${test_name} COMMAND ${name})
      set_tests_properties(${test_name} PROPERTIES
        ENVIRONMENT "KELDA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      if(T_LABELS)
        set_tests_properties(${test_name} PROPERTIES LABELS "${T_LABELS}")
      endif()
    endforeach()
    return()
  endif()
  # Listing a sanitised Qt test program can take seconds on a loaded machine:
  # give discovery far more than its default five seconds.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${test_properties})
endfunction()

# kelda_test_pch(name): with KELDA_TEST_PCH (CI's ASan build) the test
# program's C++ sources start from one precompiled header of gtest and gmock,
# built once for every test program (by kelda_test_pch_holder, a program of
# no sources of its own, which is never run), with its templates' instances
# compiled once into it (clang): those headers and their instances cost a
# sanitised test batch about six seconds of processor time each. The program
# is compiled as position-independent code (-fPIC, as a program linking Qt is
# anyway), so that every test program's options match the header's.
function(kelda_test_pch name)
  if(NOT TARGET kelda_test_pch_holder)
    set(holder_source ${CMAKE_BINARY_DIR}/kelda_test_pch_holder.cpp)
    file(CONFIGURE OUTPUT ${holder_source} CONTENT "int main() { return 0; }\n")
    # A C source as well: a program with C sources takes a C header too
    # (a standard one).
    set(holder_c_source ${CMAKE_BINARY_DIR}/kelda_test_pch_holder_c.c)
    file(CONFIGURE OUTPUT ${holder_c_source} CONTENT "int kelda_test_pch_holder_c;\n")
    add_executable(kelda_test_pch_holder EXCLUDE_FROM_ALL ${holder_source} ${holder_c_source})
    kelda_target_defaults(kelda_test_pch_holder)
    # No time stamps of its headers in the precompiled header (CMake 3.25,
    # Debian's, leaves them in, and a fresh configure writes cmake_pch.hxx
    # anew): a fresh build's header is then the same bytes as the last, and
    # the compiler cache takes the test programs' compiles that read it.
    target_compile_options(kelda_test_pch_holder PRIVATE -fPIC "SHELL:-Xclang -fno-pch-timestamp")
    if(KELDA_THREAD_SAFETY)
      target_compile_options(kelda_test_pch_holder PRIVATE -Wno-thread-safety)
    endif()
    target_link_libraries(kelda_test_pch_holder PRIVATE kelda_test_main)
    target_precompile_headers(kelda_test_pch_holder PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>" "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>"
      "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
  endif()
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM kelda_test_pch_holder)
endfunction()

# kelda_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target with a seed corpus
# in fuzz/corpus/<name>.
function(kelda_add_fuzzer name)
  if(NOT KELDA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  kelda_target_defaults(${name})
  # A fuzz target drives a library's internals from its one thread, as the
  # tests do: the lock analysis covers the product code only.
  if(KELDA_THREAD_SAFETY)
    target_compile_options(${name} PRIVATE -Wno-thread-safety)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KELDA_FUZZERS ${name})
endfunction()

# kelda_add_bench(name SOURCES ... LIBS ...): listed in benches.txt, which
# scripts/test reads for the benchmarks' smoke run.
function(kelda_add_bench name)
  if(NOT KELDA_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  kelda_target_defaults(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
  set_property(GLOBAL APPEND PROPERTY KELDA_BENCHES ${name})
endfunction()

# kelda_export_only(target PATTERN...): the shared library exports exactly the
# names matching the patterns (shell globs, e.g. "zn_tcp_*"); everything else,
# including the standard library's template instances, stays inside.
# These libraries are linked by import and keep process-lifetime state (their
# threads may outlive any caller), so they are never unmapped: a dlclose of one
# loaded by name leaves it in place (-z nodelete).
function(kelda_export_only target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN ARGN "; " patterns)
  # Written only when its text changes: a new time stamp at every configure
  # would relink the library each time.
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${patterns};\n  local: *;\n};\n" @ONLY)
  target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,-z,nodelete)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
