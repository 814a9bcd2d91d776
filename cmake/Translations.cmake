# Translations. The build writes the template of every text people see,
# translations/quarrystone.ts in the build folder, with lupdate (Debian: qt6-l10n-tools); a
# translator starts from a copy named quarrystone_<locale>.ts in translations/ of the sources.
# Each such file is compiled with lrelease to translations/quarrystone_<locale>.qm beside the
# program and installed into share/quarrystone/translations, where the program looks for the
# system locale's.
find_program(QUARRYSTONE_LUPDATE NAMES lupdate lupdate-qt6
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}"
          /usr/lib/qt6/bin)
find_program(QUARRYSTONE_LRELEASE NAMES lrelease lrelease-qt6
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}"
          /usr/lib/qt6/bin)
if(NOT QUARRYSTONE_LUPDATE OR NOT QUARRYSTONE_LRELEASE)
    message(FATAL_ERROR "lupdate and lrelease are missing: install qt6-l10n-tools (scripts/install-deps)")
endif()

set(QUARRYSTONE_TRANSLATIONS_DIR ${PROJECT_BINARY_DIR}/translations)
file(GLOB_RECURSE quarrystone_text_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
set(quarrystone_template ${QUARRYSTONE_TRANSLATIONS_DIR}/quarrystone.ts)
add_custom_command(OUTPUT ${quarrystone_template}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARRYSTONE_TRANSLATIONS_DIR}
    COMMAND ${QUARRYSTONE_LUPDATE} -silent -no-obsolete -locations relative
            -source-language en ${quarrystone_text_sources} -ts ${quarrystone_template}
    DEPENDS ${quarrystone_text_sources}
    COMMENT "Writing the translation template translations/quarrystone.ts"
    VERBATIM)

file(GLOB quarrystone_ts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/quarrystone_*.ts)
set(quarrystone_qm)
foreach(ts ${quarrystone_ts})
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${QUARRYSTONE_TRANSLATIONS_DIR}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARRYSTONE_TRANSLATIONS_DIR}
        COMMAND ${QUARRYSTONE_LRELEASE} -silent ${ts} -qm ${qm}
        DEPENDS ${ts} VERBATIM)
    list(APPEND quarrystone_qm ${qm})
endforeach()
add_custom_target(translations ALL DEPENDS ${quarrystone_template} ${quarrystone_qm})
if(quarrystone_qm)
    install(FILES ${quarrystone_qm} DESTINATION ${CMAKE_INSTALL_DATADIR}/quarrystone/translations)
endif()
