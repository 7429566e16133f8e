# What the Windows cross build needs beside the compiler.
#
# nlohmann/json is header-only: its Debian headers are used through a folder holding only them,
# since the host's /usr/include must never be searched by the Windows compiler.
set(vkt_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${vkt_host_headers})
file(CREATE_LINK /usr/include/nlohmann ${vkt_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${vkt_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# zlib from Debian's mingw-w64 package, linked into the programs like the runtime.
set(ZLIB_USE_STATIC_LIBS ON)

# Unicode names for every Windows call, and no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

# Tests run under Wine, in a prefix of the build's own (made on first use), with Wine's own
# messages off. One wineserver stays up between test programs (see cmake/wine-run).
if(CMAKE_CROSSCOMPILING)
  find_program(VKT_WINE wine REQUIRED)
  set(VKT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
