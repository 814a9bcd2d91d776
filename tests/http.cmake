qs_add_test(http_charset_test LIBS qs_http)
qs_add_test(http_cookie_test LIBS qs_http)
qs_add_test(http_client_test LIBS qs_http)
qs_add_test(http_request_error_test LIBS qs_http)
qs_add_test(net_test LIBS qs_net)
qs_add_test(catalogue_fetch_test LIBS qs_catalogue)
qs_add_test(catalogue_address_test LIBS qs_catalogue)
target_compile_definitions(catalogue_fetch_test PRIVATE
    QUARRYSTONE_CATALOGUE_URL_FOR_TEST="${QUARRYSTONE_CATALOGUE_URL}")
