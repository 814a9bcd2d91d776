/*
 * Builds the catalogue by appending one Mod block per index to a single string. Every value of
 * entry i embeds i, so titles, versions, file names and URLs are all distinct.
 */
#include "bench/support/Catalogue.h"

namespace qs::bench {

std::string catalogueXml(int entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods>\n  <ModList>\n";
    // About 340 bytes per entry are reserved up front to avoid repeated reallocation; larger
    // entries just grow the string.
    xml.reserve(xml.size() + size_t(entries) * 340);
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        xml += "    <Mod Title=\"Example mod " + n + " \xC3\x9C" + "ber\">\n";
        // Indices 0, 4, 8 and so on are CoreMod.
        xml += std::string("      <ModType>") + (i % 4 == 0 ? "CoreMod" : "Mod") + "</ModType>\n";
        xml += "      <Version>1." + n + ".0</Version>\n";
        xml += "      <Description>Adds example number " + n +
               " &amp; its recipes; caf\xC3\xA9 edition.</Description>\n";
        xml += "      <FileName>example-" + n + ".jar</FileName>\n";
        xml += "      <URL>http://mods.example.invalid/files/example-" + n + ".jar</URL>\n";
        xml += "    </Mod>\n";
    }
    return xml + "  </ModList>\n</Mods>\n";
}

} // namespace qs::bench
