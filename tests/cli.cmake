# The command line: its pure parts in-process, and the built executable end to end.
qs_add_test(cli_output_test LIBS qs_cli)

qs_add_test(cli_test SHARDS 2 LIBS qs_cli Qt6::Network)
add_dependencies(cli_test quarrystone)

# Offline installs: the saved catalogue and the file cache, the program end to end.
qs_add_test(cli_offline_test LIBS Qt6::Core)
add_dependencies(cli_offline_test quarrystone)

# What install and undo may touch: nothing outside the instance, no link followed out of the
# program's own folder; a killed undo finished by the next run.
qs_add_test(cli_instance_bounds_test SHARDS 2 LIBS Qt6::Core)
add_dependencies(cli_instance_bounds_test quarrystone)
