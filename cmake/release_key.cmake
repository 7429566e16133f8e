# Checks VKT_RELEASE_PUBLIC_KEY: empty, or the base64 text of 32 bytes (44 characters, the last
# before "=" carrying no unused bits). Included by CMakeLists.txt; tests run it alone with -P.
string(LENGTH "${VKT_RELEASE_PUBLIC_KEY}" vkt_key_length)
if(NOT VKT_RELEASE_PUBLIC_KEY STREQUAL "" AND (NOT vkt_key_length EQUAL 44 OR
   NOT VKT_RELEASE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$"))
  message(FATAL_ERROR "VKT_RELEASE_PUBLIC_KEY \"${VKT_RELEASE_PUBLIC_KEY}\" is not the base64 text of a "
    "32-byte Ed25519 public key (44 characters ending in \"=\"; README: Signed releases)")
endif()
