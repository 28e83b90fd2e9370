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
    target_link_libraries(${t} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${t} PRIVATE
      KAVOR_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      KAVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    include(GoogleTest)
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
      gtest_discover_tests(${t} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300 ${verrou})
    else()
      gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endfunction()
