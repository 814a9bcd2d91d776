// The plan the window shows before an update, made from the update's dry run.
#include "app/Dialogs.h"
#include "install/UpdatePlan.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qs;
using Status = EntryResult::Status;
using Line = UpdatePlan::Line;

namespace {

const QString kInstance = QStringLiteral("/mc/instance");
const QString kHash = QString(64, u'a');

ModEntry modEntry(const QString &title, const QString &url, qint64 size, const QString &sha256)
{
    ModEntry entry;
    entry.title = title;
    entry.fileName = title + QStringLiteral(".jar");
    entry.url = url;
    entry.size = size;
    entry.sha256 = sha256;
    return entry;
}

QString bytes(qint64 count)
{
    return QLocale().formattedDataSize(count);
}

// What one dry-run item becomes, with the record holding mods/old.jar (1,000 bytes, from
// http://h/old.jar) and nothing else.
TEST(UpdatePlan, EachItemGoesToItsGroup)
{
    InstanceRecord record;
    record.put({QStringLiteral("mods/old.jar"), QStringLiteral("http://h/old.jar"), 1000});
    const struct
    {
        const char *name;
        Status status;
        bool isEntry;
        const char *path;
        ModEntry entry;
        const char *group;
        Line line;
    } cases[] = {
        {"new file",
         Status::Installed,
         true,
         "mods/new.jar",
         modEntry("New", "http://h/new.jar", 5, kHash),
         "added",
         {"New", ""}},
        {"recorded file, size declared",
         Status::Installed,
         true,
         "mods/old.jar",
         modEntry("Old", "http://h/old-2.jar", 2000, kHash),
         "updated",
         {"Old", bytes(1000) + " -> " + bytes(2000)}},
        {"recorded file, no size",
         Status::Installed,
         true,
         "mods/old.jar",
         modEntry("Old", "http://h/old-2.jar", -1, kHash),
         "updated",
         {"Old", ""}},
        {"recorded file, only the server can tell",
         Status::Installed,
         true,
         "mods/old.jar",
         modEntry("Old", "http://h/old.jar", 2000, ""),
         "checked",
         {"Old", ""}},
        {"untitled entry",
         Status::Installed,
         true,
         "mods/x.jar",
         modEntry("", "http://h/x.jar", -1, ""),
         "added",
         {".jar", ""}},
        {"dropped file",
         Status::Removed,
         false,
         "mods/gone.jar",
         {},
         "removed",
         {"mods/gone.jar", ""}},
        {"player's change",
         Status::Kept,
         true,
         "config/c.cfg",
         modEntry("C", "http://h/c.cfg", -1, ""),
         "kept",
         {"config/c.cfg", ""}},
        {"up to date",
         Status::UpToDate,
         true,
         "mods/old.jar",
         modEntry("Old", "http://h/old.jar", -1, ""),
         "",
         {}},
        {"failed",
         Status::Failed,
         true,
         "",
         modEntry("F", "http://h/f.jar", -1, ""),
         "notInstalled",
         {"F", "why"}},
        {"left out",
         Status::Skipped,
         true,
         "mods/s.jar",
         modEntry("S", "http://h/s.jar", 1, ""),
         "leftOut",
         {"S", "why"}},
    };
    for (const auto &c : cases) {
        InstallResult result;
        result.dryRun = true;
        const QString path = *c.path ? kInstance + u'/' + QLatin1String(c.path) : QString();
        result.items.append({c.status, c.entry.url, path, QStringLiteral("why")});
        result.items.last().leftOut = QLatin1String(c.group) == "leftOut";
        result.items.last().onlyIfChanged = QLatin1String(c.group) == "checked";
        QList<ModEntry> entries;
        if (c.isEntry) {
            result.entryIndexes.append(0);
            entries.append(c.entry);
        }
        const UpdatePlan plan = makeUpdatePlan(result, entries, kInstance, record);
        const QString group = QLatin1String(c.group);
        const QList<Line> expected = group.isEmpty() ? QList<Line>{} : QList<Line>{c.line};
        EXPECT_EQ(plan.added, group == "added" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.updated, group == "updated" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.removed, group == "removed" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.kept, group == "kept" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.checked, group == "checked" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.leftOut, group == "leftOut" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.notInstalled, group == "notInstalled" ? expected : QList<Line>{}) << c.name;
        EXPECT_EQ(plan.changesNothing(),
                  !(group == "added" || group == "updated" || group == "removed"))
            << c.name;
    }
}

// A new version under a new file name is one update of its entry when the record knows the
// old file's title; the change names the versions when both are known.
TEST(UpdatePlan, ANewFileOfARecordedTitleIsAnUpdate)
{
    const struct
    {
        const char *name;
        const char *recordedTitle, *recordedVersion, *entryTitle, *entryVersion;
        qint64 entrySize;
        QList<Line> updated, added, removed;
    } cases[] = {
        {"versions known",
         "Lantern",
         "1.2",
         " lantern ",
         "1.3",
         5,
         {{" lantern ", "1.2 -> 1.3"}},
         {},
         {}},
        {"versions unknown",
         "Lantern",
         "",
         "Lantern",
         "",
         5,
         {{"Lantern", bytes(1000) + " -> " + bytes(5)}},
         {},
         {}},
        {"same version named", "Lantern", "1.2", "Lantern", "1.2", -1, {{"Lantern", ""}}, {}, {}},
        {"another title",
         "Lamps",
         "1.2",
         "Lantern",
         "1.3",
         5,
         {},
         {{"Lantern", ""}},
         {{"mods/lantern-1.2.jar", ""}}},
        {"a record without titles",
         "",
         "1.2",
         "Lantern",
         "1.3",
         5,
         {},
         {{"Lantern", ""}},
         {{"mods/lantern-1.2.jar", ""}}},
    };
    for (const auto &c : cases) {
        InstanceRecord record;
        RecordedFile old{QStringLiteral("mods/lantern-1.2.jar"), QStringLiteral("http://h/l2.jar"),
                         1000};
        old.title = QLatin1String(c.recordedTitle);
        old.version = QLatin1String(c.recordedVersion);
        record.put(old);
        ModEntry entry =
            modEntry(QLatin1String(c.entryTitle), "http://h/l3.jar", c.entrySize, kHash);
        entry.version = QLatin1String(c.entryVersion);
        InstallResult result;
        result.dryRun = true;
        result.items = {{Status::Installed, entry.url, kInstance + "/mods/lantern-1.3.jar"},
                        {Status::Removed, old.url, kInstance + "/mods/lantern-1.2.jar"}};
        result.entryIndexes = {0};

        const UpdatePlan plan = makeUpdatePlan(result, {entry}, kInstance, record);

        EXPECT_EQ(plan.updated, c.updated) << c.name;
        EXPECT_EQ(plan.added, c.added) << c.name;
        EXPECT_EQ(plan.removed, c.removed) << c.name;
        const QList<PlannedItem> items = planItems(result, {entry}, kInstance, record);
        EXPECT_EQ(items[1].group,
                  c.removed.isEmpty() ? UpdatePlan::Group::None : UpdatePlan::Group::Removed)
            << c.name;
    }
}

// An instance named relative to the working folder, as the command line may be given it, plans
// as its absolute path does: the record is found by the path within the instance.
TEST(UpdatePlan, ARelativeInstancePlansAsItsAbsolutePath)
{
    InstanceRecord record;
    RecordedFile old{QStringLiteral("mods/lantern-1.2.jar"), QStringLiteral("http://h/l2.jar"),
                     1000};
    old.title = QStringLiteral("Lantern");
    old.version = QStringLiteral("1.2");
    record.put(old);
    RecordedFile kept{QStringLiteral("config/kept.cfg"), QStringLiteral("http://h/k.cfg"), 1};
    record.put(kept);
    ModEntry entry = modEntry(QStringLiteral("Lantern"), "http://h/l3.jar", 5, kHash);
    entry.version = QStringLiteral("1.3");
    for (const QString &instance :
         {kInstance, QStringLiteral("mc/instance"), QStringLiteral("./mc/../mc/instance/")}) {
        InstallResult result;
        result.dryRun = true;
        result.items = {{Status::Installed, entry.url, instance + "/mods/lantern-1.3.jar"},
                        {Status::Removed, old.url, instance + "/mods/lantern-1.2.jar"}};
        result.entryIndexes = {0};
        result.keptDropped = {instance + "/config/kept.cfg"};

        const UpdatePlan plan = makeUpdatePlan(result, {entry}, instance, record);

        EXPECT_EQ(plan.updated, QList<Line>({{"Lantern", "1.2 -> 1.3"}})) << instance.toStdString();
        EXPECT_EQ(plan.added, QList<Line>()) << instance.toStdString();
        EXPECT_EQ(plan.removed, QList<Line>()) << instance.toStdString();
        EXPECT_EQ(plan.keptDropped, QList<Line>({{"config/kept.cfg", ""}}))
            << instance.toStdString();
    }
}

// The size to download is told only when every added and updated entry declares one.
TEST(UpdatePlan, TheDownloadSizeAddsTheDeclaredSizes)
{
    const struct
    {
        qint64 first, second, expected;
    } cases[] = {{5, 7, 12}, {5, -1, -1}, {0, 0, 0}};
    for (const auto &c : cases) {
        InstallResult result;
        result.items = {{Status::Installed, "http://h/a.jar", kInstance + "/mods/a.jar"},
                        {Status::Installed, "http://h/b.jar", kInstance + "/mods/b.jar"},
                        {Status::UpToDate, "http://h/c.jar", kInstance + "/mods/c.jar"}};
        result.entryIndexes = {0, 1, 2};
        const QList<ModEntry> entries = {modEntry("A", "http://h/a.jar", c.first, kHash),
                                         modEntry("B", "http://h/b.jar", c.second, kHash),
                                         modEntry("C", "http://h/c.jar", -1, kHash)};
        EXPECT_EQ(makeUpdatePlan(result, entries, kInstance, {}).downloadSize, c.expected)
            << c.first << " " << c.second;
    }
}

TEST(UpdatePlan, TheTextListsTheGroupsThatAreNotEmpty)
{
    UpdatePlan plan;
    plan.added = {{"New", ""}};
    plan.updated = {{"Old", "1 -> 2"}, {"Other", ""}};
    plan.kept = {{"config/c.cfg", ""}};
    plan.checked = {{"Asked", ""}};
    plan.leftOut = {{"Shaders", "not chosen"}};
    plan.notInstalled = {{"Odd", "unsupported file type 'Texture'"}};
    plan.keptDropped = {{"mods/stays.jar", ""}};
    plan.downloadSize = 12;
    EXPECT_EQ(updatePlanText(plan), "To add (1):\n"
                                    "    New\n"
                                    "To update (2):\n"
                                    "    Old: 1 -> 2\n"
                                    "    Other\n"
                                    "Kept, as you changed them (1):\n"
                                    "    config/c.cfg\n"
                                    "To check with the server (1):\n"
                                    "    Asked\n"
                                    "Left out (1):\n"
                                    "    Shaders: not chosen\n"
                                    "Cannot be installed (1):\n"
                                    "    Odd: unsupported file type 'Texture'\n"
                                    "Left in place, though the catalogue dropped them (1):\n"
                                    "    mods/stays.jar\n"
                                    "To download: " +
                                        bytes(12));
    plan = {};
    plan.removed = {{"mods/gone.jar", ""}};
    plan.downloadSize = 0;
    EXPECT_EQ(updatePlanText(plan), "To remove to the backup folder (1):\n    mods/gone.jar");
}

// The real dialog lists the plan and answers "Update" with true, "Cancel" with false.
TEST(UpdatePlanDialog, ListsThePlanWithUpdateAndCancel)
{
    UpdatePlan plan;
    plan.added = {{"New", ""}};
    for (const bool update : {true, false}) {
        QString shown;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = dialog->findChild<QPlainTextEdit *>("updatePlan")->toPlainText();
            auto *box = dialog->findChild<QDialogButtonBox *>();
            QAbstractButton *answer = box->button(QDialogButtonBox::Cancel);
            for (QAbstractButton *button : box->buttons()) {
                buttons.append(button->text());
                if (update && box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    answer = button;
            }
            answer->click();
        });
        QtDialogs dialogs;
        EXPECT_EQ(dialogs.confirmUpdate(nullptr, "Quarrystone", plan), update);
        EXPECT_EQ(shown, updatePlanText(plan));
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"&Update", "Cancel"}));
    }
}

class ConfirmUpdatesSetting : public TempDirTest
{
};

// Only 0 turns the plan off; a missing or unreadable value leaves it on.
TEST_F(ConfirmUpdatesSetting, OnlyZeroSkipsThePlan)
{
    const struct
    {
        const char *value; // nullptr: no such key
        bool confirm;
    } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {" 0 ", false},
                 {"-1", false},   {"2", true}, {"no", true}, {"", true}};
    for (const auto &c : cases) {
        const QString path = tempPath(QStringLiteral("Settings%1.ini").arg(&c - cases));
        if (c.value)
            ini::IniFile(path).writeString("Settings", "ConfirmUpdates", c.value);
        EXPECT_EQ(confirmUpdatesSetting(ini::IniFile(path)), c.confirm)
            << (c.value ? c.value : "(none)");
    }
}

} // namespace
