# Installing like any Linux desktop program (cmake --install): the program, its desktop entry,
# its icon in the hicolor theme, AppStream metainfo, a man page for the command line and the
# licence. `make package` (cpack) wraps the same files in a .deb.
include(GNUInstallDirs)

set(QUARRYSTONE_APP_ID "io.github.quarrystone.Quarrystone")
set(data ${PROJECT_SOURCE_DIR}/data)

configure_file(${data}/${QUARRYSTONE_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${QUARRYSTONE_APP_ID}.metainfo.xml @ONLY)
set(QUARRYSTONE_METAINFO ${PROJECT_BINARY_DIR}/${QUARRYSTONE_APP_ID}.metainfo.xml)
set(QUARRYSTONE_DESKTOP_ENTRY ${data}/${QUARRYSTONE_APP_ID}.desktop)

# Man pages are installed compressed, as Debian's policy asks.
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/quarrystone.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${data}/quarrystone.1 > ${PROJECT_BINARY_DIR}/quarrystone.1.gz
    DEPENDS ${data}/quarrystone.1
    VERBATIM)
add_custom_target(man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/quarrystone.1.gz)

install(TARGETS quarrystone
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    BUNDLE DESTINATION .)
if(QUARRYSTONE_WINDOW_MODULE)
    install(TARGETS quarrystone_window LIBRARY DESTINATION ${QUARRYSTONE_WINDOW_MODULE_DIR})
endif()
install(FILES ${QUARRYSTONE_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUARRYSTONE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/src/app/resources/quarrystone.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${QUARRYSTONE_APP_ID}.svg)
install(FILES ${PROJECT_BINARY_DIR}/quarrystone.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarrystone RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarrystone)
set(CPACK_PACKAGE_VENDOR "The Quarrystone developers")
set(CPACK_PACKAGE_CONTACT "The Quarrystone developers <quarrystone@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install the mods of a mod catalogue into a Minecraft instance")
set(CPACK_PACKAGE_DESCRIPTION
    "Quarrystone fetches a published XML mod catalogue, lists its mods and downloads every\n\
listed file into the folder of a Minecraft instance that its type selects. It has a\n\
window and a command line for machines without a display.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # quarrystone_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the Qt, libcurl and pugixml libraries it links
# The SVG pictures load through a Qt plugin, which no linked library names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
