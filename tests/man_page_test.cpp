// The manual page against the help the program prints: every option, command and environment
// variable the help names is in the manual, so that the two cannot drift apart.
#include "cli/HelpText.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

using qs::cli::helpText;

namespace {

// The manual's text with roff's escapes undone where they hide a name: "\-" is "-", and font
// changes ("\fB", "\fR") are dropped.
QString manualText()
{
    QFile file(qEnvironmentVariable("QUARRYSTONE_MAN_PAGE"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    return text;
}

// The commands the program's help lists, by their first word ("catalogue make" is
// "catalogue"), help itself left out.
QStringList helpTopics()
{
    QStringList topics;
    const QString help = helpText({});
    const qsizetype start = help.indexOf(QStringLiteral("Commands:\n"));
    const qsizetype end = help.indexOf(QStringLiteral("\n\n"), start);
    for (const QString &line : help.mid(start, end - start).split(u'\n').mid(1)) {
        const QString word = line.trimmed().section(u' ', 0, 0);
        if (word != QLatin1String("help") && !topics.contains(word))
            topics.append(word);
    }
    return topics;
}

// Every match of `pattern`'s first group in `text`.
QSet<QString> matches(const QString &text, const QString &pattern)
{
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(1));
    return found;
}

bool hasWord(const QString &text, const QString &word)
{
    return text.contains(QRegularExpression(QStringLiteral("(?<![\\w-])") +
                                            QRegularExpression::escape(word) +
                                            QStringLiteral("(?![\\w-])")));
}

} // namespace

TEST(ManPage, TheHelpListsTheCommands)
{
    const QStringList topics = helpTopics();
    for (const char *command :
         {"list", "install", "catalogue", "undo", "history", "cache", "instances"})
        EXPECT_TRUE(topics.contains(QLatin1String(command))) << command;
}

TEST(ManPage, NamesEveryCommandOfTheHelp)
{
    const QString manual = manualText();
    ASSERT_FALSE(manual.isEmpty()) << "QUARRYSTONE_MAN_PAGE names no readable manual page";
    for (const QString &topic : helpTopics())
        EXPECT_TRUE(manual.contains(QStringLiteral("\n.B quarrystone ") + topic))
            << topic.toStdString() << " has no synopsis line";
}

// Each option any help text names (in its usage, its options or its prose) is in the manual.
TEST(ManPage, NamesEveryOptionOfTheHelp)
{
    const QString manual = manualText();
    ASSERT_FALSE(manual.isEmpty());
    for (const QString &topic : QStringList{QString()} + helpTopics()) {
        const QString help = helpText(topic);
        QSet<QString> options = matches(help, QStringLiteral(R"((?<![\w-])(--[a-z][a-z0-9-]*))"));
        // The short forms, as the option lists give them: "  -o, --output".
        options.unite(matches(help, QStringLiteral(R"((?m)^  (-[a-z]), --)")));
        EXPECT_FALSE(options.isEmpty()) << topic.toStdString();
        for (const QString &option : options)
            EXPECT_TRUE(hasWord(manual, option))
                << option.toStdString() << " (help of '" << topic.toStdString()
                << "') is not in the manual page";
    }
}

// The XDG variables the help names (those the program reads) are in the manual's ENVIRONMENT.
TEST(ManPage, NamesEveryVariableOfTheHelp)
{
    const QString manual = manualText();
    const QString environment = manual.section(QStringLiteral("\n.SH ENVIRONMENT"), 1, 1)
                                    .section(QStringLiteral("\n.SH "), 0, 0);
    ASSERT_FALSE(environment.isEmpty());
    QSet<QString> variables;
    for (const QString &topic : QStringList{QString()} + helpTopics())
        variables.unite(matches(helpText(topic), QStringLiteral(R"(\$(XDG_[A-Z_]+))")));
    EXPECT_TRUE(variables.contains(QStringLiteral("XDG_CACHE_HOME")));
    for (const QString &variable : variables)
        EXPECT_TRUE(hasWord(environment, variable)) << variable.toStdString();
}

// The keys of the settings file's [Settings] section, each named under FILES.
TEST(ManPage, NamesEverySetting)
{
    const QString files = manualText()
                              .section(QStringLiteral("\n.SH FILES"), 1, 1)
                              .section(QStringLiteral("\n.SH "), 0, 0);
    ASSERT_FALSE(files.isEmpty());
    for (const char *key :
         {"MCFolder", "CatalogueURL", "CatalogueKey", "RecentCatalogues", "Retries", "Jobs",
          "Timeout", "ConfirmUpdates", "Cache", "CacheSize", "RateLimit"})
        EXPECT_TRUE(hasWord(files, QLatin1String(key))) << key;
}

// Where the files of each type go, in the folder names the program uses.
TEST(ManPage, NamesTheTypeFoldersAsInstalled)
{
    const QString description = manualText()
                                    .section(QStringLiteral("\n.SH DESCRIPTION"), 1, 1)
                                    .section(QStringLiteral("\n.SH "), 0, 0);
    ASSERT_FALSE(description.isEmpty());
    for (const char *folder :
         {"mods", "coremod", "jarmods", "config", "resourcepacks", "shaderpacks"})
        EXPECT_TRUE(hasWord(description, QLatin1String(folder))) << folder;
    EXPECT_FALSE(hasWord(description, QStringLiteral("Mods")));
}
