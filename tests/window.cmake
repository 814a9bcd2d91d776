# The main window: layout, lifecycle, settings, and the three commands against a loopback server.
qs_add_test(window_test WIDGETS LIBS quarrystone_gui)
qs_add_test(window_fetch_test WIDGETS LIBS quarrystone_gui)
qs_add_test(window_download_test WIDGETS LIBS quarrystone_gui Qt6::Network)
qs_add_test(window_grid_test WIDGETS LIBS quarrystone_gui)
qs_add_test(window_signature_test WIDGETS LIBS quarrystone_gui)
qs_add_test(window_catalogue_address_test WIDGETS LIBS quarrystone_gui)
qs_add_test(window_choices_test WIDGETS LIBS quarrystone_gui Qt6::Network)
qs_add_test(window_instances_test WIDGETS LIBS quarrystone_gui)
qs_add_test(update_plan_test WIDGETS LIBS quarrystone_gui)
# What the window tells: a batch's status bar, outcome panel and box, and its progress lines.
qs_add_test(window_text_test LIBS quarrystone_gui)

# A small German translation, compiled as the build compiles the real ones.
set(test_translations ${CMAKE_CURRENT_BINARY_DIR}/test-translations)
add_custom_command(OUTPUT ${test_translations}/quarrystone_de.qm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${test_translations}
    COMMAND ${QUARRYSTONE_LRELEASE} -silent ${CMAKE_CURRENT_SOURCE_DIR}/data/translations/quarrystone_de.ts
            -qm ${test_translations}/quarrystone_de.qm
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/translations/quarrystone_de.ts VERBATIM)
add_custom_target(test_translations DEPENDS ${test_translations}/quarrystone_de.qm)
qs_add_test(translations_test WIDGETS LIBS quarrystone_gui)
add_dependencies(translations_test test_translations translations)

# The window's place once more on a screen of scale 2: it is kept in device-independent pixels.
add_test(NAME window_placement_scaled
    COMMAND window_test --gtest_filter=WindowTest.*Place*)
set_tests_properties(window_placement_scaled PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/data/offscreen-scale2.json;QS_TEST_SCALE=2"
    TIMEOUT 120)

# A first start on a 1366 x 768 screen at scale 2 (683 x 384 to place the window on).
add_test(NAME window_first_start_small_scaled
    COMMAND window_test --gtest_filter=WindowTest.AFirstStartFitsTheScreen)
set_tests_properties(window_first_start_small_scaled PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/data/offscreen-small-scale2.json"
    TIMEOUT 120)

# The window and the command line start a run alike.
qs_add_test(front_ends_test WIDGETS LIBS quarrystone_gui qs_cli)
