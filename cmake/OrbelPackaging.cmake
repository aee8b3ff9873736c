# `cpack` in the build folder makes the Debian package of the desktop program.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessavik-orbel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessavik")
set(CPACK_PACKAGE_CONTACT "Tessavik <orbel@tessavik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "System dashboard: processor, graphics, memory and CPU temperature")
set(CPACK_PACKAGE_DESCRIPTION "A small desktop dashboard that reads /proc and /sys directly and shows\nthe machine's load, memory, processes, specifications and CPU temperature.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps works the library packages out from the program itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only the program and its desktop files go into the package.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
