# The files a desktop reads when the program is installed, checked by the desktop's own tools,
# and an install into a fresh prefix.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
add_test(NAME Packaging.DesktopEntryPassesDesktopFileValidate
    COMMAND ${DESKTOP_FILE_VALIDATE} ${QUARRYSTONE_DESKTOP_ENTRY})
# It reports hints and warnings but fails only on errors: none of them is let through.
set_tests_properties(Packaging.DesktopEntryPassesDesktopFileValidate PROPERTIES
    FAIL_REGULAR_EXPRESSION "error|warning|hint")
add_test(NAME Packaging.MetainfoPassesAppstreamValidate
    COMMAND ${APPSTREAMCLI} validate --no-net ${QUARRYSTONE_METAINFO})
set(window_module_check "")
if(QUARRYSTONE_WINDOW_MODULE)
    set(window_module_check
        -DWINDOW_MODULE=${QUARRYSTONE_WINDOW_MODULE_DIR}/$<TARGET_FILE_NAME:quarrystone_window>)
endif()
add_test(NAME Packaging.InstallLaysOutTheFilesAndTheProgramKeepsSettingsPerUser
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
            -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check -DAPP_ID=${QUARRYSTONE_APP_ID}
            ${window_module_check}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/support/check_install.cmake)
