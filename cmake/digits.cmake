# The handwritten training digits: the repository keeps them as one archive,
# unpacked into the build folder when it is configured, again only when the
# archive changes.  ZELK_DIGITS_DIR is the unpacked folder (D/NNNNN.pbm and
# manifest.csv) for the scripts and the tests.
set(ZELK_DIGITS_ARCHIVE ${CMAKE_SOURCE_DIR}/data/digits/mnist-train.tar.xz)
set(ZELK_DIGITS_DIR ${CMAKE_BINARY_DIR}/digits/mnist-train)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZELK_DIGITS_ARCHIVE})
file(SHA256 ${ZELK_DIGITS_ARCHIVE} digits_hash)
set(digits_stamp ${CMAKE_BINARY_DIR}/digits/unpacked.sha256)
set(unpacked_hash "")
if(EXISTS ${digits_stamp} AND EXISTS ${ZELK_DIGITS_DIR}/manifest.csv)
  file(READ ${digits_stamp} unpacked_hash)
endif()
if(NOT unpacked_hash STREQUAL digits_hash)
  file(REMOVE_RECURSE ${ZELK_DIGITS_DIR})
  file(ARCHIVE_EXTRACT INPUT ${ZELK_DIGITS_ARCHIVE} DESTINATION ${CMAKE_BINARY_DIR}/digits)
  file(WRITE ${digits_stamp} ${digits_hash})
endif()
