# Finding the instances the launchers keep on this machine.
qs_add_test(instance_finder_test LIBS qs_run)

# The command line's side: instances, --instance by name or relative path, the remembered pack.
qs_add_test(cli_instances_test LIBS Qt6::Core)
add_dependencies(cli_instances_test quarrystone)
