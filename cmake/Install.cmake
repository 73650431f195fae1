# Installing Rendalix under a prefix, and its Debian package.
include(GNUInstallDirs)

install(TARGETS rendalix rendalix-setup Rendalix_Sichern rendalix-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The help file beside the program's data; the program reads it from there
# (share/rendalix/help next to bin) before its built-in copy.
install(FILES resources/help/Ze-Rendalix.html DESTINATION ${CMAKE_INSTALL_DATADIR}/rendalix/help)
install(FILES resources/icons/rendalix.svg resources/icons/print.svg resources/icons/pdf.svg
              resources/icons/setup.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rendalix/icons)

# Desktop entry, icon theme and AppStream data.
install(FILES packaging/org.example.rendalix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(packaging/org.example.rendalix.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/org.example.rendalix.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.example.rendalix.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/rendalix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME org.example.rendalix.svg)

add_executable(render-icon tools/render-icon.cpp)
target_link_libraries(render-icon PRIVATE Qt6::Gui Qt6::Svg)
set(icon_pngs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}/org.example.rendalix.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}
    COMMAND render-icon ${PROJECT_SOURCE_DIR}/resources/icons/rendalix.svg ${size} ${png}
    DEPENDS render-icon ${PROJECT_SOURCE_DIR}/resources/icons/rendalix.svg
    COMMENT "Application icon ${size}x${size}")
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_target(rendalix_icons ALL DEPENDS ${icon_pngs})

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME rendalix)
set(CPACK_PACKAGE_VENDOR "Rendalix-Projekt")
set(CPACK_PACKAGE_CONTACT "Rendalix-Projekt <info@rendalix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quittungsbuch für kleine Betriebe")
set(CPACK_PACKAGE_DESCRIPTION
    "Erfasst Zahlungsquittungen mit Brutto, Netto und Mehrwertsteuer, schreibt den Betrag in\nWorten, druckt Quittungen und Quittungslisten und sichert die Tabellen.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.rendalix.example/")
# The shared libraries the programs link are found by dpkg-shlibdeps; what
# they load at run time is named here: Qt's platform plugins, the SVG image
# plugin for the pictures, and the fonts the window design names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
# A book on a server is backed up with PostgreSQL's own dump programs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client")
include(CPack)
