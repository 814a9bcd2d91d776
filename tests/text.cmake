# Texts for people: URLs shortened for messages, controls escaped for terminals.
qs_add_test(printable_text_test LIBS qs_base)
# JSON text written without QJsonObject, as QJsonDocument writes it.
qs_add_test(json_text_test LIBS qs_base)

# The manual page checked against the help the program prints.
qs_add_test(man_page_test LIBS qs_cli)
set_property(TEST man_page_test APPEND PROPERTY ENVIRONMENT
    "QUARRYSTONE_MAN_PAGE=${PROJECT_SOURCE_DIR}/data/quarrystone.1")
