# cmake -DBUILD=<build folder> -DPREFIX=<fresh folder> -DAPP_ID=<id> [-DWINDOW_MODULE=<path>]
#       -P check_install.cmake
#
# Installs the build into PREFIX and checks that every file a desktop looks for is where it
# looks. Then runs the installed program: as an installed copy it keeps its settings in the
# user's configuration folder, even though this user could write beside it. With
# WINDOW_MODULE (the window module's path under PREFIX), the installed program must find and
# load it: asked for a Qt platform that does not exist, the window's QApplication says so.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(file
        bin/quarrystone
        share/applications/${APP_ID}.desktop
        share/metainfo/${APP_ID}.metainfo.xml
        share/icons/hicolor/scalable/apps/${APP_ID}.svg
        share/man/man1/quarrystone.1.gz
        share/doc/quarrystone/copyright)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${PREFIX}/config
            ${PREFIX}/bin/quarrystone --help
    RESULT_VARIABLE status OUTPUT_VARIABLE help)
string(FIND "${help}" "\n  ${PREFIX}/config/quarrystone/Settings.ini\n" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the installed program does not name its settings file in the "
                        "configuration folder (exit ${status}):\n${help}")
endif()
if(WINDOW_MODULE)
    if(NOT EXISTS ${PREFIX}/${WINDOW_MODULE})
        message(FATAL_ERROR "not installed: ${WINDOW_MODULE}")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${PREFIX}/config
                QT_QPA_PLATFORM=quarrystone-no-such-platform ${PREFIX}/bin/quarrystone
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE window)
    string(FIND "${window}" "no Qt platform plugin could be initialized" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the installed program did not load its window (${status}):\n"
                            "${window}")
    endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
