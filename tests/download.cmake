# The download batch, the install folders and the progress window.
qs_add_test(download_text_test LIBS qs_download)
qs_add_test(download_test LIBS qs_download Qt6::Network)
qs_add_test(hash_test LIBS qs_hash)
qs_add_test(install_test LIBS qs_install)
qs_add_test(install_retry_test LIBS qs_install)
qs_add_test(batch_progress_test LIBS qs_install)
qs_add_test(mod_entry_test LIBS qs_install)
qs_add_test(progress_window_test LIBS quarrystone_gui)
