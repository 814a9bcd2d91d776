# Freshness of signed catalogues: the decision and the state file in-process, the pack author's
# stamp in-process, and the program end to end with catalogues signed by the real minisign.
qs_add_test(freshness_test LIBS qs_catalogue)
qs_add_test(catalogue_stamp_test LIBS qs_cli)

qs_add_test(cli_freshness_test LIBS Qt6::Core)
add_dependencies(cli_freshness_test quarrystone)
