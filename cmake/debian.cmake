# SPDX-License-Identifier: MIT
# The Debian packages that `cpack -G DEB` makes from a build:
#   libzezurir1     the shared library (component "runtime")
#   libzezurir-dev  headers, the .so link, the CMake package and the
#                   pkg-config file (component "development")
# Configure with CMAKE_INSTALL_PREFIX=/usr (the "package" preset does), so
# that the library goes to Debian's multiarch directory.
set(CPACK_PACKAGE_NAME zezurir)
set(CPACK_PACKAGE_VENDOR "zezurir")
set(CPACK_PACKAGE_CONTACT "zezurir developers <zezurir@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEB_COMPONENT_INSTALL ON)
# The packages carry stripped binaries; the debug information goes into a
# libzezurir1-dbgsym package of its own, as Debian's do.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# A shlibs file for the shared library, and ldconfig after installing it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Programs built against this version run with any later one of the same
# SONAME, which keeps the ABI.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzezurir${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# CPack puts the project's description first, as the synopsis.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "The shared library of zezurir, the untyped core of a signals-and-slots
library for C++17: reference-counted objects, scoped objects that tell their
handles to let go, intrusive lists, slot records, connection handles and the
signal core.")
# The library needs the C++ runtime and nothing else.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libstdc++6, libgcc-s1, libc6")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzezurir-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "The development files of zezurir: the headers, among them the typed
template layer that callers compile into their own code, the CMake package
and the pkg-config file.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libzezurir${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")

# Each package carries the licence as Debian wants it, in
# /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME} COMPONENT development)

include(CPack)
