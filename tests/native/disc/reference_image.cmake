# The project's reference disc, made once per build from tools/reference-disc on the build
# machine (the Windows build's tests read it too): `reference_image` names the file, the target
# disc_reference_image makes it.
set(reference_dir ${PROJECT_SOURCE_DIR}/tools/reference-disc)
set(reference_image ${CMAKE_CURRENT_BINARY_DIR}/reference.iso)
add_custom_command(OUTPUT ${reference_image}
  COMMAND ${reference_dir}/make-iso ${reference_image}
  DEPENDS ${reference_dir}/make-iso ${reference_dir}/make-files
  COMMENT "Making the reference disc image")
add_custom_target(disc_reference_image DEPENDS ${reference_image})
