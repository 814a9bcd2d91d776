# The pack author's tools (catalogue make and check) in-process; the end-to-end runs of the
# program, signed catalogues included, are in cli_catalogue_test.
qs_add_test(catalogue_tools_test LIBS qs_cli)

qs_add_test(cli_catalogue_test LIBS Qt6::Core)
add_dependencies(cli_catalogue_test quarrystone)
