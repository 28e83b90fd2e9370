# The libraries of the Windows build, as the imported targets the rest of the build names. Header-only
# libraries come from one include folder of the prefix that holds nothing else of the native system.
set(_p "${KAVOR_WINDOWS_PREFIXE}")

find_package(Threads REQUIRED)
find_package(GTest REQUIRED CONFIG)

function(kavor_cible_importee nom)
  cmake_parse_arguments(A "" "LIB" "DEFS;LIENS" ${ARGN})
  if(A_LIB)
    add_library(${nom} STATIC IMPORTED GLOBAL)
    set_target_properties(${nom} PROPERTIES IMPORTED_LOCATION "${_p}/lib/${A_LIB}")
  else()
    add_library(${nom} INTERFACE IMPORTED GLOBAL)
  endif()
  set_target_properties(${nom} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_p}/include"
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFS}" INTERFACE_LINK_LIBRARIES "${A_LIENS}")
endfunction()

kavor_cible_importee(Boost::headers)
kavor_cible_importee(nlohmann_json::nlohmann_json)
kavor_cible_importee(fmt::fmt DEFS FMT_HEADER_ONLY=1)
kavor_cible_importee(spdlog::spdlog DEFS SPDLOG_FMT_EXTERNAL LIENS fmt::fmt)
kavor_cible_importee(OpenSSL::Crypto LIB libcrypto.a LIENS ws2_32 crypt32 user32 advapi32 bcrypt)
kavor_cible_importee(OpenSSL::SSL LIB libssl.a LIENS OpenSSL::Crypto)
kavor_cible_importee(SQLite::SQLite3 LIB libsqlite3.a)
kavor_cible_importee(CURL::libcurl LIB libcurl.a DEFS CURL_STATICLIB LIENS ws2_32 crypt32 secur32 bcrypt advapi32)
kavor_cible_importee(ICU::data LIB libsicudt.a)
kavor_cible_importee(ICU::uc LIB libsicuuc.a DEFS U_STATIC_IMPLEMENTATION LIENS ICU::data)
# Nothing of ICU's i18n library is called: the name stands for the common one.
kavor_cible_importee(ICU::i18n LIENS ICU::uc)

# Windows 10 API, wide calls, no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# One executable needs no DLL beside it. GCC 12's static libstdc++ defines std::type_info::operator== in two
# objects when built for C++23.
add_link_options(-static -Wl,--allow-multiple-definition)
enable_language(RC)
