# Catalogue signatures: minisign's format (signatures made by the minisign program in the
# test) and the signed catalogue fetch.
qs_add_test(signature_test LIBS qs_catalogue)
