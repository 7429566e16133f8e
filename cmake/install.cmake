# An installed copy, laid out as an installer lays it out: the launcher and vkt-disc in one folder
# with installed.txt (which makes the launcher keep its data in the per-user folder), a desktop
# entry and an icon.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/installed.txt
              ${PROJECT_SOURCE_DIR}/packaging/velmoor-quenra.svg
        DESTINATION .)
# The entry names the launcher by its installed path, known only when installing.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/velmoor-quenra.desktop.in\" entry)
  string(REPLACE \"@EXEC@\" \"\\\"\${prefix}/velmoor-quenra\\\"\" entry \"\${entry}\")
  string(REPLACE \"@DIR@\" \"\${prefix}\" entry \"\${entry}\")
  string(REPLACE \"@ICON@\" \"\${prefix}/velmoor-quenra.svg\" entry \"\${entry}\")
  file(WRITE \"\$ENV{DESTDIR}\${prefix}/velmoor-quenra.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${prefix}/velmoor-quenra.desktop\")
")
