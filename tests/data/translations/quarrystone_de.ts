<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>qs::TfrmQuarrystone</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Get Mod Info</source>
        <translation>&amp;Mod-Infos holen</translation>
    </message>
</context>
<context>
    <name>qs::grid</name>
    <message>
        <source>Version</source>
        <translation>Fassung</translation>
    </message>
</context>
</TS>
