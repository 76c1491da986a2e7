# Dependencies of the Windows build. Debian ships no mingw packages of fmt,
# nlohmann json or the capture library; the first two are header-only and
# the third is loaded at run time, needing only its headers. The build uses
# the host's headers through a folder of links in the build tree that holds
# only them (the rest of the host's include folder is glibc's and must stay
# out of sight).
set(KORVANE_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${KORVANE_HOST_HEADERS})
foreach(h fmt nlohmann httplib.h pcap)
  if(NOT EXISTS /usr/include/${h})
    message(FATAL_ERROR "/usr/include/${h} is missing: install the host's development package")
  endif()
  file(CREATE_LINK /usr/include/${h} ${KORVANE_HOST_HEADERS}/${h} SYMBOLIC)
endforeach()

add_library(korvane_host_headers INTERFACE)
target_include_directories(korvane_host_headers SYSTEM INTERFACE ${KORVANE_HOST_HEADERS})

add_library(fmt::fmt INTERFACE IMPORTED)
target_link_libraries(fmt::fmt INTERFACE korvane_host_headers)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_link_libraries(nlohmann_json::nlohmann_json INTERFACE korvane_host_headers)

# The Win32 API in its wide-character form, Windows 10 and later.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)

# libgcrypt (Debian's mingw build), linked statically: SHA-256 and Ed25519.
find_library(KORVANE_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
find_library(KORVANE_GPG_ERROR_LIB NAMES libgpg-error.a REQUIRED)
add_library(korvane_gcrypt INTERFACE)
target_link_libraries(korvane_gcrypt INTERFACE ${KORVANE_GCRYPT_LIB} ${KORVANE_GPG_ERROR_LIB} ws2_32)
