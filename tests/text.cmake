# Texts for people: URLs shortened for messages, controls escaped for terminals.
qs_add_test(printable_text_test LIBS qs_base)
