# Installation into /usr and one Debian package "kvtio" with the three programs,
# the desktop entry, icons, metainfo, manual pages and shell completion.
include(GNUInstallDirs)

set(KVTIO_PKG_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS kvtio kvtio-cli kvtio-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KVTIO_PKG_DIR}/org.kvtio.kvtio.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KVTIO_PKG_DIR}/org.kvtio.kvtio.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KVTIO_PKG_DIR}/icons/kvtio.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${KVTIO_PKG_DIR}/icons/hicolor/${size}x${size}/apps/kvtio.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${KVTIO_PKG_DIR}/kvtio-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kvtio-cli)
install(FILES ${KVTIO_PKG_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages: kvtio's is written by hand, the others are made from the
# programs' own --help at build time, so they never fall behind.
set(KVTIO_MAN_DIR ${PROJECT_BINARY_DIR}/man)
find_program(GZIP_PROGRAM gzip REQUIRED)
find_program(HELP2MAN_PROGRAM help2man)
set(KVTIO_MAN_PAGES)
add_custom_command(
  OUTPUT ${KVTIO_MAN_DIR}/kvtio.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KVTIO_MAN_DIR}
  COMMAND ${GZIP_PROGRAM} -9n -c ${KVTIO_PKG_DIR}/kvtio.1 > ${KVTIO_MAN_DIR}/kvtio.1.gz
  DEPENDS ${KVTIO_PKG_DIR}/kvtio.1
  VERBATIM)
list(APPEND KVTIO_MAN_PAGES ${KVTIO_MAN_DIR}/kvtio.1.gz)
add_custom_command(
  OUTPUT ${KVTIO_MAN_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KVTIO_MAN_DIR}
  COMMAND ${GZIP_PROGRAM} -9n -c ${KVTIO_PKG_DIR}/changelog > ${KVTIO_MAN_DIR}/changelog.gz
  DEPENDS ${KVTIO_PKG_DIR}/changelog
  VERBATIM)
if(HELP2MAN_PROGRAM)
  foreach(prog kvtio-cli kvtio-sim)
    if(prog STREQUAL "kvtio-cli")
      set(desc "talk Modbus RTU to KVT IO modules from scripts")
    else()
      set(desc "simulate a KVT IO module for demos and tests")
    endif()
    add_custom_command(
      OUTPUT ${KVTIO_MAN_DIR}/${prog}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KVTIO_MAN_DIR}
      COMMAND ${HELP2MAN_PROGRAM} --no-info --no-discard-stderr
              --version-string=${PROJECT_VERSION} --name=${desc}
              --include=${KVTIO_PKG_DIR}/${prog}.h2m
              --output=${KVTIO_MAN_DIR}/${prog}.1 $<TARGET_FILE:${prog}>
      COMMAND ${GZIP_PROGRAM} -9nf ${KVTIO_MAN_DIR}/${prog}.1
      DEPENDS ${prog} ${KVTIO_PKG_DIR}/${prog}.h2m
      VERBATIM)
    list(APPEND KVTIO_MAN_PAGES ${KVTIO_MAN_DIR}/${prog}.1.gz)
  endforeach()
else()
  message(WARNING "help2man not found: the package will lack the kvtio-cli and kvtio-sim manual pages")
endif()
add_custom_target(kvtio_docs ALL DEPENDS ${KVTIO_MAN_PAGES} ${KVTIO_MAN_DIR}/changelog.gz)
install(FILES ${KVTIO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KVTIO_MAN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvtio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kvtio developers")
# The maintainer field names whoever builds and ships the package.
set(KVTIO_MAINTAINER "The kvtio developers <kvtio@kvtio.example>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KVTIO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and watch KVT IO controller modules over Modbus RTU")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kvtio configures and watches the KVT family of IO controller modules
(ALPHA-NET, ALPHA-CELL, BETAT-NET, BETAT-CELL, GAMMA-NET, GAMMA-CELL,
DELTA-CELL, DELTA-RF, DELTA-RF-C, EPSILON) over a serial line or as Modbus
RTU frames over TCP: it scans device ids, reads every parameter into a grid,
shows and switches the IO live and logs every frame.

The package holds the desktop program kvtio, the command-line front end
kvtio-cli for scripts and batches over many modules, and the module
simulator kvtio-sim.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
