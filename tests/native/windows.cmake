# The Windows build's tests, run under Wine: GoogleTest built for the target from Debian's
# sources, and one ctest test per program (not per case), since every Wine start costs time.
set(INSTALL_GTEST OFF)
set(BUILD_GMOCK OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

add_library(vkt_test_support STATIC support/temp_dir.cpp support/env.cpp support/zip_maker.cpp
  support/child_process_win32.cpp support/wine_linux.cpp)
target_include_directories(vkt_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vkt_test_support PUBLIC vkt_settings vkt_disc nlohmann_json::nlohmann_json gtest
  PRIVATE ZLIB::ZLIB)
target_compile_definitions(vkt_test_support PUBLIC
  VKT_STAND_IN_GAME="$<TARGET_FILE:stand-in-game>"
  VKT_DISC_TOOL="$<TARGET_FILE:vkt-disc>"
  VKT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# vkt_test(NAME SOURCES... [LABELS label...]): one GoogleTest program, run whole under Wine.
function(vkt_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE vkt_test_support gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "wine;${T_LABELS}")
endfunction()

# The shared text helpers.
vkt_test(common_tests common/text_test.cpp common/address_test.cpp)

# The settings table and file; the page's JSON of them comes from the launcher.
vkt_test(settings_tests settings/table_test.cpp settings/ini_test.cpp)
target_link_libraries(settings_tests PRIVATE vkt_launcher)

# The disc reader and vkt-disc; the reference disc is made on the build machine.
include(${CMAKE_CURRENT_SOURCE_DIR}/disc/reference_image.cmake)

add_library(vkt_disc_test_images STATIC disc/disc_images.cpp)
target_link_libraries(vkt_disc_test_images PUBLIC vkt_test_support vkt_disc)
target_compile_definitions(vkt_disc_test_images PUBLIC VKT_REFERENCE_IMAGE="${reference_image}"
  VKT_REFERENCE_DISC_TOOL="$<TARGET_FILE:vkt-disc-reference>")
add_dependencies(vkt_disc_test_images disc_reference_image vkt-disc-reference vkt-disc)

vkt_test(disc_reader_tests disc/verdict_test.cpp disc/walk_test.cpp disc/fingerprint_test.cpp)
target_link_libraries(disc_reader_tests PRIVATE vkt_disc_test_images vkt_disc_reference)
vkt_test(disc_tool_tests disc/tool_test.cpp)
target_link_libraries(disc_tool_tests PRIVATE vkt_disc_test_images vkt_disc_reference)

# The platform services with the real stand-in game as a child.
vkt_test(platform_tests platform/files_test.cpp platform/process_test.cpp)
add_dependencies(platform_tests stand-in-game)

# The settings file under Windows rules: saves keep every other byte, and a saver ended at any
# moment leaves one whole version (200 kills, each a Wine start: label slow).
add_executable(settings_saver settings/saver.cpp)
target_link_libraries(settings_saver PRIVATE vkt_settings)
vkt_test(settings_file_tests settings/save_test.cpp)
vkt_test(settings_crash_tests settings/crash_test.cpp LABELS slow TIMEOUT 1200)
target_compile_definitions(settings_crash_tests PRIVATE
  VKT_SETTINGS_SAVER="$<TARGET_FILE:settings_saver>")
add_dependencies(settings_crash_tests settings_saver)

# The ZIP reader (hand-made archives; Info-ZIP's are read on Linux only).
vkt_test(zip_tests zip/zip_reader_test.cpp)
target_link_libraries(zip_tests PRIVATE vkt_zip ZLIB::ZLIB)

# The HTTP client on WinHTTP against loopback servers: httplib over Winsock (the server side of
# it defined here, as Debian compiles it for Linux only), with a Linux socat speaking TLS in front
# of it for HTTPS (httplib's TLS needs OpenSSL, which this build lacks).
file(CREATE_LINK /usr/include/httplib.h ${vkt_host_headers}/httplib.h SYMBOLIC)
add_library(vkt_test_loopback STATIC support/loopback.cpp support/httplib_win32.cpp)
target_include_directories(vkt_test_loopback PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(vkt_test_loopback PUBLIC vkt_test_support vkt_sha256 ws2_32)
vkt_test(net_tests net/http_test.cpp)
target_link_libraries(net_tests PRIVATE vkt_test_loopback vkt_net)
# Every kind of request giving up on a server that goes silent, before the answer's head or inside
# its body (20 s of waiting).
vkt_test(net_stall_tests net/stall_test.cpp LABELS slow)
target_link_libraries(net_stall_tests PRIVATE vkt_test_loopback vkt_update vkt_online)

# The update against loopback servers: the release check, and installs into temporary game
# folders (packages made by the shared archive maker, a running stand-in game as the file in use,
# the uninstall entry's version in the prefix's registry). One program: each Wine start costs.
vkt_test(update_tests update/check_test.cpp update/install_test.cpp update/download_test.cpp
  update/unpack_test.cpp)
target_link_libraries(update_tests PRIVATE vkt_test_loopback vkt_update)
target_compile_definitions(update_tests PRIVATE VKT_INSTALLER_ID="${VKT_INSTALLER_ID}")
add_dependencies(update_tests stand-in-game)
# Tests that write the uninstall entry take turns.
set_tests_properties(update_tests PROPERTIES RESOURCE_LOCK uninstall-entry)

# The launcher's headless side: the real velmoor-quenra.exe driven through its standard streams
# (support/stdio_client, its child processes made by CreateProcessW), with the stand-in game as
# vkt.exe; the play time and run report tables in this process; the installed copy's version in
# the registry of the build's own Wine prefix. (The launcher run through Wine is Linux's alone.)
add_library(vkt_test_host STATIC support/stdio_client.cpp)
target_link_libraries(vkt_test_host PUBLIC vkt_test_support vkt_launcher)
target_compile_definitions(vkt_test_host PUBLIC VKT_LAUNCHER_EXE="$<TARGET_FILE:velmoor-quenra>")
add_dependencies(vkt_test_host velmoor-quenra stand-in-game)

vkt_test(game_run_tests launcher/game_run_test.cpp launcher/play_time_test.cpp
  launcher/run_report_test.cpp LABELS slow)
target_link_libraries(game_run_tests PRIVATE vkt_test_host vkt_disc_test_images)
target_compile_definitions(game_run_tests PRIVATE
  VKT_REFERENCE_LAUNCHER="$<TARGET_FILE:velmoor-quenra-reference>")
add_dependencies(game_run_tests velmoor-quenra-reference)
vkt_test(stdio_host_tests shell/stdio/stdio_host_test.cpp)
target_link_libraries(stdio_host_tests PRIVATE vkt_test_host)
vkt_test(registry_tests platform/registry_test.cpp)
target_compile_definitions(registry_tests PRIVATE VKT_INSTALLER_ID="${VKT_INSTALLER_ID}")
set_tests_properties(registry_tests PROPERTIES RESOURCE_LOCK uninstall-entry)

# The race server's status against loopback servers.
vkt_test(server_status_tests online/server_status_test.cpp)
target_link_libraries(server_status_tests PRIVATE vkt_test_loopback vkt_online)
