# Shared build rules. Sources are collected by folder so that adding a file needs no edit here.

# -Wno-mismatched-new-delete: g++ 12 flags Asio's coroutine frame allocator (aligned_alloc paired with
# its own operator delete) wherever a coroutine body is inlined; a false positive.
set(KAVOR_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers
  -Wno-mismatched-new-delete)

function(kavor_warnings target)
  target_compile_options(${target} PRIVATE ${KAVOR_WARNINGS})
endfunction()

# kavor_sources(VAR dir...) : every .cpp under the folders, tests and tool mains left out.
function(kavor_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "/tests/")
  list(FILTER all EXCLUDE REGEX "/outil_[^/]*\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# On Windows every executable carries the manifest that makes the narrow C library calls UTF-8.
if(WIN32)
  set(KAVOR_MANIFESTE ${CMAKE_SOURCE_DIR}/cmake/windows/kavor.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/kavor.rc.in ${CMAKE_BINARY_DIR}/kavor.rc @ONLY)
endif()
function(kavor_executable target)
  if(WIN32)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/kavor.rc)
  endif()
endfunction()

# kavor_programme(target) : a deliverable; on Windows a GUI-subsystem process without a window, whose
# console output, when it has one, is diagnostic.
function(kavor_programme target)
  kavor_executable(${target})
  if(WIN32)
    target_link_options(${target} PRIVATE -mwindows)
  endif()
endfunction()

# kavor_test_suites(prefix tests_dir libs...) : one test executable per sub-folder of tests_dir
# (files directly in tests_dir form <prefix>_racine). Files under a posix/ folder are built only for POSIX,
# under a windows/ folder only for Windows.
function(kavor_test_suites prefix dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "/posix/[^/]*$")
  else()
    list(FILTER files EXCLUDE REGEX "/windows/[^/]*$")
  endif()
  set(groups)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${dir} ${f})
    string(REPLACE "/" ";" parts ${rel})
    list(LENGTH parts n)
    if(n GREATER 1)
      list(GET parts 0 g)
    else()
      set(g racine)
    endif()
    list(APPEND groups ${g})
    list(APPEND files_${g} ${f})
  endforeach()
  if(groups)
    list(REMOVE_DUPLICATES groups)
  endif()
  foreach(g ${groups})
    set(t ${prefix}_${g})
    add_executable(${t} ${files_${g}})
    kavor_warnings(${t})
    kavor_executable(${t})
    # GoogleTest macros name their own parameters like the lambdas written inside them.
    target_compile_options(${t} PRIVATE -Wno-shadow)
    kavor_code_essai(${t})
    target_link_libraries(${t} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${t} PRIVATE
      KAVOR_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      KAVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    include(GoogleTest)
    # NO_PRETTY_VALUES: a case without a name of its own is known by its index, not by its parameter's raw
    # bytes (pointers among them, so the name changed with every build).
    if(CMAKE_CROSSCOMPILING)
      # Windows pipe names belong to the whole machine, where POSIX sockets live in each test's own runtime
      # folder: the tests that serve a program's pipe take turns.
      set(verrou "")
      if(t MATCHES "^tests_trading_(bout_en_bout|aiguilleur_strategie|ipc)$")
        set(verrou RESOURCE_LOCK tube_kavoria_core)
      elseif(t MATCHES "^tests_ia_(hote|liaison_page_connexion)$")
        set(verrou RESOURCE_LOCK tube_kavoria_ia)
      elseif(t MATCHES "^tests_plateforme_tube$")
        set(verrou RESOURCE_LOCK tubes_de_test)
      endif()
      # Listed when ctest runs, under the emulator, not at every link.
      gtest_discover_tests(${t} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 ${verrou})
      # Included after the listing above, so that it can set the properties of single tests.
      if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/windows/${t}.cmake)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_SOURCE_DIR}/cmake/windows/${t}.cmake)
      endif()
    else()
      gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 LABELS ${t})
    endif()
  endforeach()
endfunction()

# Test code is built for a quick compile, not for speed: the code under test keeps the build's own
# optimisation. Benchmarks and the shipped programs are never built this way.
set(KAVOR_OPTIONS_ESSAIS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
function(kavor_code_essai target)
  target_compile_options(${target} PRIVATE ${KAVOR_OPTIONS_ESSAIS})
  set_property(TARGET ${target} PROPERTY KAVOR_ESSAI ON)
endfunction()

# Heavy external headers parsed once per build instead of once per unit: one set for the libraries and
# programs, kept by kavor_commun, the same with GoogleTest for the tests and their support, kept by
# kavor_banc_essai. GCC takes a precompiled header only when the flags and definitions it saw match the
# unit's (-Winvalid-pch says when they do not): every user links the keeper and so gets its definitions.
# Benchmarks, built at -O2 with GoogleTest's definitions, match neither and go without.
option(KAVOR_ENTETES_PRECOMPILEES "Précompiler les en-têtes externes lourds" ON)
set(KAVOR_ENTETES
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <expected> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <string> <string_view> <system_error> <thread> <variant> <vector>
  <spdlog/logger.h> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/this_coro.hpp>
  <boost/asio/thread_pool.hpp> <boost/asio/detached.hpp> <boost/asio/use_future.hpp>
  "${CMAKE_SOURCE_DIR}/commun/journal/format_externe.hpp")

function(_kavor_cibles dossier sortie)
  get_property(cibles DIRECTORY ${dossier} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(sous DIRECTORY ${dossier} PROPERTY SUBDIRECTORIES)
  foreach(s ${sous})
    _kavor_cibles(${s} encore)
    list(APPEND cibles ${encore})
  endforeach()
  set(${sortie} ${cibles} PARENT_SCOPE)
endfunction()

# Called once every target is declared. Not for mingw: there a unit that uses a precompiled header emits
# four times the inline code it does without (header-only spdlog and fmt), twice the time in all.
function(kavor_entetes_precompilees)
  if(NOT KAVOR_ENTETES_PRECOMPILEES OR WIN32)
    return()
  endif()
  target_precompile_headers(kavor_commun PRIVATE ${KAVOR_ENTETES})
  if(TARGET kavor_banc_essai)
    target_precompile_headers(kavor_banc_essai PRIVATE ${KAVOR_ENTETES} <gtest/gtest.h>)
  endif()
  _kavor_cibles(${CMAKE_SOURCE_DIR} cibles)
  foreach(c ${cibles})
    get_target_property(type ${c} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$"
       OR c MATCHES "^kavor_(asio|couverture_gcc|commun|banc_essai)$")
      continue()
    endif()
    get_target_property(essai ${c} KAVOR_ESSAI)
    get_target_property(liens ${c} LINK_LIBRARIES)
    if(NOT liens)
      continue()
    elseif(essai)
      target_precompile_headers(${c} REUSE_FROM kavor_banc_essai)
    elseif(NOT liens MATCHES "kavor_banc_essai|GTest::")
      target_precompile_headers(${c} REUSE_FROM kavor_commun)
    endif()
  endforeach()
endfunction()
