# packwiz packs: turned into this program's catalogue, fetched with their index and metafiles,
# installed; the program's own word on a pack it cannot read.
qs_add_test(packwiz_install_test LIBS qs_run qs_install qs_packs)
add_dependencies(packwiz_install_test quarrystone)
qs_add_test(packwiz_window_test WIDGETS LIBS quarrystone_gui)
