# Packs from elsewhere: the ZIP reader, and the readers of the formats players have.
qs_add_test(zip_test LIBS qs_zip PkgConfig::LIBZIP ZLIB::ZLIB)
qs_add_test(pack_path_test LIBS qs_packs)
qs_add_test(modrinth_pack_test LIBS qs_packs PkgConfig::LIBZIP ZLIB::ZLIB)
qs_add_test(packwiz_pack_test LIBS qs_packs)
qs_add_test(pack_format_test LIBS qs_packs PkgConfig::LIBZIP ZLIB::ZLIB)
