# The main window: layout, lifecycle, settings, and the three commands against a loopback server.
qs_add_test(window_test LIBS quarrystone_gui)
qs_add_test(window_fetch_test LIBS quarrystone_gui)
qs_add_test(window_download_test LIBS quarrystone_gui Qt6::Network)
qs_add_test(window_grid_test LIBS quarrystone_gui)
