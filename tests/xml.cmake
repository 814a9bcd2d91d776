# The XML node layer, and the catalogue binding over it. The binding's test compiles uXML.cpp
# alone rather than linking qs_catalogue, so it does not depend on the fetch code's HTTP client.
qs_add_test(xml_document_test LIBS qs_xml)
qs_add_test(xml_binding_test LIBS qs_xml SOURCES ${PROJECT_SOURCE_DIR}/src/catalogue/uXML.cpp)
