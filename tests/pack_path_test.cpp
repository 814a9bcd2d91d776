#include "packs/PackError.h"
#include "packs/PackPath.h"

#include <gtest/gtest.h>

using qs::packs::checkPackPath;
using qs::packs::PathFault;

namespace {

// Every path any pack names goes through this rule: the hostile ones are each refused with
// their fault, and the harmless ones come out normalised.
TEST(PackPath, RefusesPathsThatLeaveTheInstanceAndNormalisesTheRest)
{
    struct Case
    {
        const char *name;
        QString raw;
        PathFault fault;
        QString path = {};
    };
    const Case cases[] = {
        {"plain", "mods/lantern-1.2.jar", PathFault::None, "mods/lantern-1.2.jar"},
        {"at the root", "options.txt", PathFault::None, "options.txt"},
        {"deep config", "config/mod/x.toml", PathFault::None, "config/mod/x.toml"},
        {"backslashes are separators", "mods\\x.jar", PathFault::None, "mods/x.jar"},
        {"dot and doubled separators go", "./config//a/./b.txt", PathFault::None, "config/a/b.txt"},
        {"a step back inside stays", "mods/old/../x.jar", PathFault::None, "mods/x.jar"},
        {"a name with dots", "config/..hidden..txt", PathFault::None, "config/..hidden..txt"},
        {"a folder named like ours, deeper", "config/.quarrystone/x", PathFault::None,
         "config/.quarrystone/x"},
        {"not ASCII", QString::fromUtf8("config/caf\xC3\xA9.txt"), PathFault::None,
         QString::fromUtf8("config/caf\xC3\xA9.txt")},
        {"empty", "", PathFault::Empty},
        {"only a dot", ".", PathFault::Empty},
        {"steps back to nothing", "mods/..", PathFault::Empty},
        {"parent first", "../x.jar", PathFault::LeavesInstance},
        {"parent with backslash", "..\\x.jar", PathFault::LeavesInstance},
        {"climbs out after a folder", "mods/../../x.jar", PathFault::LeavesInstance},
        {"climbs out, backslashes", "mods\\..\\..\\x.jar", PathFault::LeavesInstance},
        {"climbs far", "a/b/../../../../etc/passwd", PathFault::LeavesInstance},
        {"three dots, as Windows reads them", "mods/.../x.jar", PathFault::LeavesInstance},
        {"dots and a blank", "mods/.. /x.jar", PathFault::LeavesInstance},
        {"absolute", "/etc/passwd", PathFault::Absolute},
        {"absolute by backslash", "\\Windows\\x.dll", PathFault::Absolute},
        {"network share", "\\\\server\\share\\x", PathFault::Absolute},
        {"drive with slash", "C:/x.jar", PathFault::DriveLetter},
        {"drive with backslash", "c:\\x.jar", PathFault::DriveLetter},
        {"drive-relative", "D:x.jar", PathFault::DriveLetter},
        {"a drive once normalised", "./C:/Windows/x.dll", PathFault::DriveLetter},
        {"a drive after a step back", "mods/../C:x.jar", PathFault::DriveLetter},
        {"a stream of a file", "mods/x.jar:payload", PathFault::DriveLetter},
        {"NUL", QString("mods/a") + QChar(0) + QString(".jar"), PathFault::ControlCharacter},
        {"line feed", "mods/a\n.jar", PathFault::ControlCharacter},
        {"escape", "mods/\x1b[31m.jar", PathFault::ControlCharacter},
        {"DEL", "mods/a\x7f.jar", PathFault::ControlCharacter},
        {"C1 control", QString("mods/a") + QChar(0x85) + QString(".jar"),
         PathFault::ControlCharacter},
        {"our own folder", ".quarrystone/installed.json", PathFault::OwnFolder},
        {"our own folder reached by a step back", "mods/../.quarrystone/x", PathFault::OwnFolder},
        {"our own folder in capitals", ".QuarryStone/x", PathFault::OwnFolder},
        {"our own folder with a trailing dot", ".quarrystone./x", PathFault::OwnFolder},
        {"our own folder by backslash", ".quarrystone\\kept\\x", PathFault::OwnFolder},
        {"our own folder itself", ".quarrystone", PathFault::OwnFolder},
        {"a folder", "mods/", PathFault::Folder},
        {"a folder by backslash", "config\\", PathFault::Folder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qs::packs::CheckedPath checked = checkPackPath(c.raw);
        EXPECT_EQ(checked.fault, c.fault);
        EXPECT_EQ(checked.path.toStdString(), c.path.toStdString());
        EXPECT_EQ(checked.raw, c.raw);
        // The reason names the path, controls escaped, whenever there is one.
        const QString reason = qs::packs::pathFaultText(checked);
        EXPECT_EQ(reason.isEmpty(), c.fault == PathFault::None);
        if (!c.raw.isEmpty() && c.fault != PathFault::None &&
            c.fault != PathFault::ControlCharacter) {
            EXPECT_TRUE(reason.contains(c.raw)) << reason.toStdString();
        }
    }
}

TEST(PackPath, ReasonsNameThePathWithItsControlsEscaped)
{
    EXPECT_EQ(qs::packs::pathFaultText(checkPackPath("mods/../../x.jar")).toStdString(),
              "The path mods/../../x.jar leaves the instance folder");
    EXPECT_EQ(qs::packs::pathFaultText(checkPackPath("mods/a\n.jar")).toStdString(),
              "The path mods/a\\x0A.jar holds a control character");
    EXPECT_EQ(qs::packs::pathFaultText(checkPackPath(".quarrystone/x")).toStdString(),
              "The path .quarrystone/x is in .quarrystone, the program's own folder");
}

TEST(PackPath, OnlyWebAddressesAreDownloadAddresses)
{
    EXPECT_TRUE(qs::packs::isWebAddress("https://cdn.example.org/data/a.jar"));
    EXPECT_TRUE(qs::packs::isWebAddress("http://127.0.0.1:8080/a.jar"));
    EXPECT_TRUE(qs::packs::isWebAddress("HTTPS://files.example.net/a%20b.jar"));
    for (const char *address : {"file:///etc/passwd", "ftp://example.org/a.jar", "mods/a.jar",
                                "https:///a.jar", "", "javascript:alert(1)"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(qs::packs::isWebAddress(address));
    }
}

} // namespace
