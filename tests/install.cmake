# Installing into an instance: the per-entry plan, the instance record and the install job.
qs_add_test(install_plan_test LIBS qs_install)
qs_add_test(instance_record_test LIBS qs_install)
qs_add_test(install_job_test SHARDS 2 LIBS qs_install)
qs_add_test(install_safety_test LIBS qs_install)
qs_add_test(dry_run_test LIBS qs_install)
qs_add_test(pack_choices_test LIBS qs_install qs_catalogue quarrystone_gui)
qs_add_test(undo_test LIBS qs_install)
