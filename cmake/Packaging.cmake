# The Debian package, made by CPack (`make package`, or the `package` target of a build folder).
# Its dependencies are computed from the executable by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qel-ip-configurator")
set(CPACK_PACKAGE_VENDOR "QEL")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find QEL devices on the local network and set their network settings")
set(CPACK_PACKAGE_DESCRIPTION
  "The QEL IP Configurator finds the maker's Ethernet devices on the local network without knowing their addresses and writes new network settings to one of them, from its window or from the command line. The package also carries qel-terminal, a terminal on a serial port, a TCP connection or a USB HID-to-SMBus bridge.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QEL <info@qel.cz>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.qel.cz/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A desktop Qt program needs a platform plugin at run time, which no library link shows.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
