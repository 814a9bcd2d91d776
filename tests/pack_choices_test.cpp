// Pack choices: which entries a batch takes for an instance's side and its player's choices,
// how the catalogue says them, and what a batch does with the entries left out.
#include "app/OutcomeText.h"
#include "catalogue/uXML.h"
#include "install/PackChoices.h"
#include "install_fixture.h"
#include "platform/xml/XMLDocument.h"

#include <gtest/gtest.h>

using namespace qs;
using namespace qs::test;

namespace {

ModEntry entry(const QString &title, Side side = Side::Both,
               Optionality optional = Optionality::Always, const QStringList &needs = {})
{
    ModEntry e;
    e.title = title;
    e.side = side;
    e.optional = optional;
    e.needs = needs;
    return e;
}

// "in" for each entry taken, else its reason.
QStringList decisions(const QList<ModEntry> &entries, const PackChoices &choices,
                      QStringList *notes = nullptr)
{
    const ChoiceOutcome outcome = applyChoices(entries, choices);
    QStringList list;
    for (const EntryChoice &choice : outcome.entries)
        list.append(choice.included ? QStringLiteral("in") : choice.reason);
    if (notes)
        *notes = outcome.notes;
    return list;
}

PackChoices choices(Side side, const QList<std::pair<QString, bool>> &chosen = {})
{
    PackChoices c;
    c.side = side;
    for (const auto &[title, in] : chosen)
        c.choose(title, in);
    return c;
}

constexpr auto On = Optionality::ChosenByDefault;
constexpr auto Off = Optionality::LeftOutByDefault;

TEST(PackChoices, DecideEachEntryBySideOptionalityChoiceAndRequirement)
{
    const struct
    {
        const char *name;
        QList<ModEntry> entries;
        PackChoices choices;
        QStringList expected;
        int notes;
    } cases[] = {
        {"an old catalogue takes everything",
         {entry("A"), entry("B")},
         choices(Side::Client),
         {"in", "in"},
         0},
        {"sides",
         {entry("Menu", Side::Client), entry("Tick", Side::Server), entry("Core")},
         choices(Side::Server),
         {"client only", "in", "in"},
         0},
        {"client sides",
         {entry("Menu", Side::Client), entry("Tick", Side::Server)},
         choices(Side::Client),
         {"in", "server only"},
         0},
        {"optional defaults",
         {entry("Shaders", Side::Both, Off), entry("Map", Side::Both, On)},
         choices(Side::Client),
         {"not chosen", "in"},
         0},
        {"the player's choices win over the defaults, titles in any case",
         {entry("Shaders", Side::Both, Off), entry("Map", Side::Both, On)},
         choices(Side::Client, {{" shaders ", true}, {"MAP", false}}),
         {"in", "not chosen"},
         0},
        {"a choice for an entry that is not optional changes nothing",
         {entry("Core")},
         choices(Side::Client, {{"Core", false}}),
         {"in"},
         0},
        {"a chosen entry takes what it requires, transitively",
         {entry("Map", Side::Both, Off, {"lib"}), entry("Lib", Side::Both, Off, {"Base"}),
          entry("Base", Side::Both, Off)},
         choices(Side::Client, {{"Map", true}}),
         {"in", "in", "in"},
         0},
        {"a requirement left out by the player stays in, and says why",
         {entry("Map", Side::Both, On, {"Lib"}), entry("Lib", Side::Both, On)},
         choices(Side::Client, {{"Lib", false}}),
         {"in", "in"},
         1},
        {"what an entry left out requires is not taken for it",
         {entry("Map", Side::Both, Off, {"Lib"}), entry("Lib", Side::Both, Off)},
         choices(Side::Client),
         {"not chosen", "not chosen"},
         0},
        {"a cycle of requirements ends",
         {entry("A", Side::Both, On, {"B"}), entry("B", Side::Both, Off, {"A"})},
         choices(Side::Client),
         {"in", "in"},
         0},
        {"a requirement of the other side is not taken",
         {entry("Map", Side::Server, Optionality::Always, {"Menu"}), entry("Menu", Side::Client)},
         choices(Side::Server),
         {"in", "client only"},
         0},
        {"a requirement that names no entry is told",
         {entry("Map", Side::Both, Optionality::Always, {"Gone"})},
         choices(Side::Client),
         {"in"},
         1},
    };
    for (const auto &c : cases) {
        QStringList notes;
        EXPECT_EQ(decisions(c.entries, c.choices, &notes), c.expected) << c.name;
        EXPECT_EQ(notes.size(), c.notes) << c.name << ": " << notes.join(u'|').toStdString();
    }
}

TEST(PackChoices, ComeFromTheCatalogueIgnoringCaseAndBlanks)
{
    xml::XMLDocument document;
    document.loadText(
        QStringLiteral("<Mods><ModList>"
                       "<Mod Title=\"Old\"><ModType>Mod</ModType><URL>http://h/old.jar</URL></Mod>"
                       "<Mod Title=\"Map\"><ModType>Mod</ModType><URL>http://h/map.jar</URL>"
                       "<Side> Client </Side><Optional>OFF</Optional><Requires> Lib </Requires>"
                       "<Requires>Base</Requires><Requires>  </Requires></Mod>"
                       "<Mod Title=\"Odd\"><ModType>Mod</ModType><URL>http://h/odd.jar</URL>"
                       "<Side>clients</Side></Mod>"
                       "<Mod Title=\"Odder\"><ModType>Mod</ModType><URL>http://h/odder.jar</URL>"
                       "<Optional>maybe</Optional></Mod>"
                       "</ModList></Mods>"));
    const QList<ModEntry> entries = readModEntries(*BindModsDocument(document));
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].side, Side::Both);
    EXPECT_EQ(entries[0].optional, Optionality::Always);
    EXPECT_TRUE(entries[0].needs.isEmpty());
    EXPECT_EQ(entries[1].side, Side::Client);
    EXPECT_EQ(entries[1].optional, Optionality::LeftOutByDefault);
    EXPECT_EQ(entries[1].needs, (QStringList{"Lib", "Base"}));
    EXPECT_EQ(entries[1].invalidReason, QString());
    EXPECT_EQ(entries[2].invalidReason,
              QStringLiteral("Side is not one of both, client or server"));
    EXPECT_EQ(entries[3].invalidReason, QStringLiteral("Optional is not one of no, on or off"));
}

class PackChoicesInstall : public InstallJobTest
{
protected:
    ModEntry servedEntry(const QString &title, Side side, Optionality optional = {})
    {
        ModEntry e =
            serveHashed(QStringLiteral("/") + title + QStringLiteral(".jar"), title.toUtf8());
        e.title = title;
        e.side = side;
        e.optional = optional;
        return e;
    }
};

TEST_F(PackChoicesInstall, AreKeptInTheRecordOnlyWhenMade)
{
    InstanceRecord record;
    ASSERT_EQ(record.save(instance()), QString());
    QFile file(InstanceRecord::filePath(instance()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray plain = file.readAll();
    EXPECT_FALSE(plain.contains("side"));
    EXPECT_FALSE(plain.contains("choices"));

    record.setChoices(choices(Side::Server, {{"Shaders", true}, {"Map", false}}));
    ASSERT_EQ(record.save(instance()), QString());
    const InstanceRecord loaded = InstanceRecord::load(instance());
    EXPECT_EQ(loaded.choices(), record.choices());
    EXPECT_EQ(loaded.choices().choiceFor(QStringLiteral("shaders")), true);
    EXPECT_EQ(loaded.choices().choiceFor(QStringLiteral("Gone")), std::nullopt);
}

// A server install leaves the client's mods out and retires one installed before; the side is
// remembered, so the next run without options is all up to date.
TEST_F(PackChoicesInstall, AServerInstallLeavesClientModsOutAndRetiresThem)
{
    const QList<ModEntry> entries{servedEntry("core", Side::Both),
                                  servedEntry("menu", Side::Client),
                                  servedEntry("tick", Side::Server)};
    const InstallResult first = install(entries);
    EXPECT_EQ(statuses(first),
              (QList<Status>{Status::Installed, Status::Installed, Status::Skipped}));
    EXPECT_EQ(first.items[2].reason, QStringLiteral("server only"));
    ASSERT_TRUE(QFile::exists(at("mods/menu.jar")));

    InstallOptions server;
    server.side = Side::Server;
    const InstallResult second = install(entries, server);
    EXPECT_EQ(statuses(second), (QList<Status>{Status::UpToDate, Status::Skipped, Status::Installed,
                                               Status::Removed}));
    EXPECT_EQ(second.items[1].reason, QStringLiteral("client only"));
    // Left out as asked: nothing failed, and nothing stands in the way of retiring.
    EXPECT_EQ(failureSummary(second.items), QString());
    EXPECT_EQ(outcomeText(second).contains(QStringLiteral("menu")), false);
    EXPECT_FALSE(QFile::exists(at("mods/menu.jar")));
    EXPECT_EQ(readFile(second.items[3].backup), "menu"); // moved, never deleted

    const int requests = fileRequests();
    const InstallResult third = install(entries);
    EXPECT_EQ(statuses(third),
              (QList<Status>{Status::UpToDate, Status::Skipped, Status::UpToDate}));
    EXPECT_EQ(fileRequests(), requests);
    EXPECT_EQ(InstanceRecord::load(instance()).choices().side, Side::Server);
}

// A player who leaves an optional mod out sees it moved away and never downloaded again until
// it is chosen; a dry run remembers nothing.
TEST_F(PackChoicesInstall, AChoiceIsRememberedUntilChangedAndADryRunRemembersNothing)
{
    const QList<ModEntry> entries{servedEntry("core", Side::Both),
                                  servedEntry("shaders", Side::Both, On)};
    EXPECT_EQ(statuses(install(entries)), (QList<Status>{Status::Installed, Status::Installed}));

    InstallOptions without;
    without.choose = {{QStringLiteral("Shaders"), false}};
    InstallOptions dryRun = without;
    dryRun.dryRun = true;
    EXPECT_EQ(statuses(install(entries, dryRun)),
              (QList<Status>{Status::UpToDate, Status::Skipped, Status::Removed}));
    EXPECT_TRUE(QFile::exists(at("mods/shaders.jar")));

    EXPECT_EQ(statuses(install(entries, without)),
              (QList<Status>{Status::UpToDate, Status::Skipped, Status::Removed}));
    EXPECT_FALSE(QFile::exists(at("mods/shaders.jar")));
    const int requests = fileRequests();
    const InstallResult later = install(entries);
    EXPECT_EQ(statuses(later), (QList<Status>{Status::UpToDate, Status::Skipped}));
    EXPECT_EQ(later.items[1].reason, QStringLiteral("not chosen"));
    EXPECT_EQ(fileRequests(), requests);

    InstallOptions with;
    with.choose = {{QStringLiteral("shaders"), true}};
    EXPECT_EQ(statuses(install(entries, with)),
              (QList<Status>{Status::UpToDate, Status::Installed}));
    EXPECT_EQ(readFile(at("mods/shaders.jar")), "shaders");
}

} // namespace
