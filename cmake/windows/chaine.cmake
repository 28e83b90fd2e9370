# Cross-build for Windows x86-64 with Debian's mingw-w64 (POSIX threads, for std::thread and std::mutex).
# The libraries come from the prefix scripts/windows/dependances builds from Debian sources; the tests run
# under wine through scripts/windows/sous_wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

get_filename_component(_kavor_racine "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT KAVOR_WINDOWS_PREFIXE AND DEFINED ENV{KAVOR_WINDOWS_PREFIXE})
  set(KAVOR_WINDOWS_PREFIXE "$ENV{KAVOR_WINDOWS_PREFIXE}")
endif()
if(NOT KAVOR_WINDOWS_PREFIXE)
  execute_process(COMMAND "${_kavor_racine}/scripts/windows/dependances"
    OUTPUT_VARIABLE _sortie RESULT_VARIABLE _code OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _code EQUAL 0)
    message(FATAL_ERROR "Les bibliothèques Windows n'ont pas pu être construites (scripts/windows/dependances)")
  endif()
  string(REGEX REPLACE ".*\n" "" _sortie "${_sortie}")
  set(KAVOR_WINDOWS_PREFIXE "${_sortie}" CACHE PATH "Bibliothèques Windows construites depuis les sources Debian")
endif()
# try_compile runs this file again in its own project: hand the prefix over.
set(ENV{KAVOR_WINDOWS_PREFIXE} "${KAVOR_WINDOWS_PREFIXE}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVOR_WINDOWS_PREFIXE)

set(CMAKE_FIND_ROOT_PATH "${KAVOR_WINDOWS_PREFIXE}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${_kavor_racine}/scripts/windows/sous_wine")
