qs_add_test(loopback_server_test LIBS Qt6::Network)
