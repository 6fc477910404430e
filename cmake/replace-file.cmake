# Run by `cmake --install` and cpack: installs ZELK_SOURCE_FILE into the
# folder ZELK_DESTINATION (relative to the prefix, or absolute) by copying it
# to a new file beside the old one and renaming that over it.  A program that
# has the old file open or mapped keeps reading the old bytes; the name never
# shows a half-written file.
if(IS_ABSOLUTE "${ZELK_DESTINATION}")
  set(dir "$ENV{DESTDIR}${ZELK_DESTINATION}")
else()
  set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZELK_DESTINATION}")
endif()
get_filename_component(name "${ZELK_SOURCE_FILE}" NAME)
set(target "${dir}/${name}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
message(STATUS "Installing: ${target}")
file(MAKE_DIRECTORY "${dir}")
string(RANDOM LENGTH 12 suffix)
set(fresh "${dir}/.${name}.${suffix}")
file(COPY_FILE "${ZELK_SOURCE_FILE}" "${fresh}" RESULT failed)
if(NOT failed)
  file(CHMOD "${fresh}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${fresh}" "${target}" RESULT failed)
endif()
if(failed)
  file(REMOVE "${fresh}")
  message(FATAL_ERROR "Can't install ${target}: ${failed}")
endif()
