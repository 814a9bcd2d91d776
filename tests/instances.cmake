# Finding the instances the launchers keep on this machine.
qs_add_test(instance_finder_test LIBS qs_run)
