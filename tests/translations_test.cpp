#include "TestConfig.h"
#include "support/BuildPaths.h"
#include "window_support.h"

#include "app/Translations.h"
#include "support/TempDir.h"

#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace qs;

namespace {

class TranslationsTest : public TempDirTest
{
protected:
    ~TranslationsTest() override
    {
        // Back to the English texts for the next test.
        for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    test::RecordingDialogs m_dialogs;
};

TEST_F(TranslationsTest, TheLocalesTranslationIsLoadedWhenThereIsOne)
{
    const QString file =
        i18n::installTranslations(*qApp, QLocale(QLocale::German, QLocale::Austria),
                                  {tempPath("nothing-here"), qs::test::testTranslations()});
    EXPECT_TRUE(file.endsWith("quarrystone_de.qm")) << file.toStdString();

    const auto window = test::makeWindow(m_dialogs, tempPath());
    EXPECT_EQ(window->findChild<QMenu *>("mnuFile")->title(), "&Datei");
    EXPECT_EQ(window->findChild<QAction *>("mnuFileGetModInfo")->text(), "&Mod-Infos holen");
    EXPECT_EQ(window->modGrid()->horizontalHeaderItem(1)->text(), "Fassung");
    // A text the translation does not have stays English.
    EXPECT_EQ(window->findChild<QMenu *>("mnuHelp")->title(), "&Help");
}

TEST_F(TranslationsTest, WithoutATranslationTheEnglishTextsStay)
{
    EXPECT_EQ(
        i18n::installTranslations(*qApp, QLocale(QLocale::French), {qs::test::testTranslations()}),
        QString());
    const auto window = test::makeWindow(m_dialogs, tempPath());
    EXPECT_EQ(window->findChild<QMenu *>("mnuFile")->title(), "&File");
}

TEST(TranslationFolders, BesideTheProgramThenTheInstalledShareFolder)
{
    EXPECT_EQ(i18n::translationFolders("/usr/bin"),
              (QStringList{"/usr/bin/translations", "/usr/share/quarrystone/translations"}));
}

// The build writes the template of the texts, in English, for translators to start from.
TEST(TranslationTemplate, HoldsTheWindowsTexts)
{
    QFile file(qs::test::translationTemplate());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qs::test::translationTemplate().toStdString();
    const QByteArray ts = file.readAll();
    for (const char *text :
         {"<source>&amp;Find Minecraft Instance...</source>", "<source>Download Mods</source>",
          "<source>Loading the catalogue from %1 ...</source>",
          "<source>Batch : %1 of %2 files done</source>",
          "<source>You need to get the mod info before trying to download the mods.</source>",
          "<name>qs::InstallBatch</name>", "<source>File Name</source>"})
        EXPECT_TRUE(ts.contains(text)) << text;
}

} // namespace
