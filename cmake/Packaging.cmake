# Installing the program as a desktop application, and its Debian package.
#   cmake --install build/release --prefix /usr/local      (DESTDIR is honoured)
#   cd build/release && cpack -G DEB
# The desktop-file ID, the application icon's name, the AppStream ID and the Wayland app_id
# (QGuiApplication::desktopFileName) are one identifier: the program's bundle ID.

include(GNUInstallDirs)

set(TONEWARDEN_APP_ID "app.tonewarden.host")
set(TONEWARDEN_RELEASE_DATE "2026-12-14" CACHE STRING "Release date of this version (AppStream metainfo)")

install(TARGETS tonewarden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Resources/${TONEWARDEN_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/Resources/${TONEWARDEN_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The symbolic icons a status area and a menu the desktop draws load by name and recolour: the
# status item's glyph and the Whisper Mode glyph.
install(FILES ${PROJECT_SOURCE_DIR}/Resources/${TONEWARDEN_APP_ID}-symbolic.svg
  ${PROJECT_SOURCE_DIR}/Resources/${TONEWARDEN_APP_ID}-whisper-symbolic.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
configure_file(${PROJECT_SOURCE_DIR}/Resources/${TONEWARDEN_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/${TONEWARDEN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${TONEWARDEN_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonewarden)
set(CPACK_PACKAGE_VENDOR "The Tonewarden developers")
set(CPACK_PACKAGE_CONTACT "The Tonewarden developers <feedback@tonewarden.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Per-application volume mixer for the Linux desktop")
# Debian's extended description: lines under 80 columns (CPack indents each one).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tonewarden gives each application that plays sound its own volume, mute and"
  "output device, from the status area or its main window, over PipeWire. It keeps"
  "saved volume layouts, lowers music during calls, has a one-click whisper mode,"
  "a sleep timer and a focus timer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TONEWARDEN_BUILD_NUMBER})
# The libraries the binary links are found by dpkg-shlibdeps; these are what it needs at run
# time besides them: the session manager that moves streams, the icon and sound themes it
# names, the hicolor theme its icon goes into, and Qt's Wayland platform plugin so that a
# Wayland session without XWayland starts it too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "wireplumber, adwaita-icon-theme, sound-theme-freedesktop, hicolor-icon-theme, qt6-wayland")
include(CPack)
