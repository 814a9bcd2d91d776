qs_add_test(http_charset_test LIBS qs_http)
qs_add_test(http_cookie_test LIBS qs_http)
qs_add_test(http_client_test LIBS qs_http)
qs_add_test(catalogue_fetch_test LIBS qs_catalogue)
