# Modrinth packs installed: the conversion into our catalogue, and the program end to end from
# the loopback server and from a file.
qs_add_test(modrinth_catalogue_test LIBS qs_packs qs_install PkgConfig::LIBZIP ZLIB::ZLIB)

qs_add_test(cli_modrinth_test LIBS Qt6::Core PkgConfig::LIBZIP ZLIB::ZLIB)
add_dependencies(cli_modrinth_test quarrystone)

qs_add_test(pack_archive_source_test LIBS qs_install PkgConfig::LIBZIP ZLIB::ZLIB)

qs_add_test(window_pack_test WIDGETS LIBS quarrystone_gui PkgConfig::LIBZIP ZLIB::ZLIB)
