# Texts for people: URLs shortened for messages, controls escaped for terminals.
qs_add_test(printable_text_test LIBS qs_base)
# JSON text written without QJsonObject, as QJsonDocument writes it.
qs_add_test(json_text_test LIBS qs_base)
