# CPack: the Debian package (the "package" preset) and the Windows .zip
# (the "windows" preset); tools/make-packages builds both.
set(CPACK_PACKAGE_NAME comb)
set(CPACK_PACKAGE_VENDOR "the comb developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "which k of n random numbers add up to m")
# The project has no mailing address of its own yet, and it may not borrow
# anyone else's: a name under the reserved top-level domain .invalid says so.
set(CPACK_PACKAGE_CONTACT "comb developers <comb-developers@comb.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The extended description; CPack puts the summary before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "comb asks at the console for four whole numbers: an upper bound max, a count
n, a number of terms k and a target m. It draws n pseudo-random numbers
between 1 and max from a generator seeded with the clock, lists them, and
prints every choice of k positions whose values add up to m, in
lexicographic order, with the number of choices and the number of matching
sums. Its time follows the size of the answer, not the number of choices.

The same answer goes to the report file comb.txt in the working directory,
with Russian captions, in Windows-1251 with CR LF line ends, byte for byte
as the Windows build writes it.")

if(WIN32)
  set(CPACK_SYSTEM_NAME windows-x86_64)
endif()
include(CPack)
