# The job base: its worker thread, failures of the work, and destroying a running job.
qs_add_test(job_test LIBS qs_job qs_http)
set_target_properties(job_test PROPERTIES AUTOMOC ON) # job_test.moc
