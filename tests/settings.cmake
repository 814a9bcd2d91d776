# The settings file and the folder helpers.
qs_add_test(ini_file_test LIBS qs_ini)
qs_add_test(fs_test LIBS qs_fs)
qs_add_test(settings_location_test LIBS qs_fs)
