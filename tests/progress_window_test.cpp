#include "app/ProgressLines.h"
#include "app/ProgressWindow.h"
#include "platform/download/WebCopy.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace qs;
using download::Progress;
using download::WebCopy;
using qs::test::LoopbackServer;
using qs::test::Reply;

namespace {

class ProgressWindowTest : public TempDirTest
{
protected:
    QProgressBar *bar() const { return m_window.findChild<QProgressBar *>(); }
    QPushButton *cancelButton() const { return m_window.findChild<QPushButton *>(); }

    ProgressWindow m_window;
};

TEST_F(ProgressWindowTest, IsAnOnTopModelessWindowWithoutACloseBox)
{
    m_window.start();
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_EQ(m_window.windowTitle(), "Downloading ...");
    EXPECT_FALSE(m_window.isModal());
    EXPECT_EQ(m_window.width(), 300);
    EXPECT_TRUE(m_window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(m_window.windowFlags() & Qt::WindowCloseButtonHint);
    ASSERT_NE(cancelButton(), nullptr);
    EXPECT_EQ(cancelButton()->text(), "Cancel");

    const QPoint centre = m_window.screen()->availableGeometry().center();
    EXPECT_LE((m_window.frameGeometry().center() - centre).manhattanLength(), 4);
}

TEST_F(ProgressWindowTest, ShowsTheLinesAndABusyBarWhenNoLengthIsKnown)
{
    m_window.start();
    Progress p;
    p.fileNumber = 2;
    p.fileCount = 5;
    p.fileName = "a.jar";
    p.host = "example.com:8080";
    p.received = 1500;
    p.total = 6000;
    p.bytesPerSecond = 500;
    m_window.setProgress(p);
    EXPECT_EQ(m_window.fileText(), "File : 2 of 5: a.jar from example.com:8080");
    EXPECT_EQ(m_window.progressText(), progressLine(p));
    EXPECT_EQ(m_window.rateText(), "Transfer rate : 500 bytes/sec");
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 25);

    p.total = -1;
    m_window.setProgress(p);
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_EQ(bar()->minimum(), 0);

    // A file that has just started has no answer yet: an empty bar, not a busy one.
    p.received = 0;
    m_window.setProgress(p);
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 0);
}

// A batch under a rate limit tells the cap after the rate, as the command line's bar does.
TEST_F(ProgressWindowTest, TheRateLineTellsTheRateCap)
{
    m_window.start();
    Progress p;
    p.fileName = "a.jar";
    p.received = 1500;
    p.total = 6000;
    p.bytesPerSecond = 500;
    m_window.setRateCap(qint64(2) << 20);
    m_window.setProgress(p);
    EXPECT_EQ(m_window.rateText(), "Transfer rate : 500 bytes/sec (cap 2.10 MB/s)");

    m_window.setRateCap(0);
    m_window.setProgress(p);
    EXPECT_EQ(m_window.rateText(), "Transfer rate : 500 bytes/sec");
}

TEST_F(ProgressWindowTest, ALongNameIsCutAtItsEndKeepingItsExtension)
{
    m_window.start();
    Progress p;
    p.fileNumber = 2;
    p.fileCount = 5;
    p.fileName = "big-biomes-forge-1.20.1-with-a-very-long-edition-name-0.9.14.jar";
    p.host = "example.com:8080";
    m_window.setProgress(p);
    QLabel *file = m_window.fileLabel();
    EXPECT_TRUE(file->text().startsWith("File : 2 of 5: big")) << file->text().toStdString();
    EXPECT_TRUE(file->text().endsWith(QStringLiteral("\u2026.jar from example.com:8080")))
        << file->text().toStdString();
    EXPECT_LE(file->fontMetrics().horizontalAdvance(file->text()), file->contentsRect().width());
    EXPECT_EQ(file->toolTip(), p.fileName);
    EXPECT_EQ(m_window.width(), 300);

    // A short name stays whole.
    p.fileName = "a.jar";
    m_window.setProgress(p);
    EXPECT_EQ(file->text(), "File : 2 of 5: a.jar from example.com:8080");
}

TEST_F(ProgressWindowTest, ShowsTheBatchBesidesTheFile)
{
    m_window.start();
    Progress p;
    p.fileNumber = 1;
    p.fileCount = 1;
    p.fileName = "a.jar";
    m_window.setProgress(p);
    // One file: the file's own lines say it all.
    EXPECT_EQ(m_window.batchText(), "");
    EXPECT_FALSE(m_window.batchBar()->isVisible());

    p.fileNumber = 3;
    p.fileCount = 4;
    p.filesDone = 2;
    p.received = 500;
    p.total = 1000;
    p.batchReceived = 2'500'000;
    p.batchTotal = 4'000'000;
    p.batchBytesPerSecond = 1'200'000;
    p.inFlight = {"a.jar", "b.jar"};
    p.note = "retrying in 2 s (503 Service Unavailable)";
    m_window.setProgress(p);
    EXPECT_TRUE(m_window.batchText().startsWith("Batch : 2 of 4 files done, 2.50 Mb of 4.00 Mb"))
        << m_window.batchText().toStdString();
    EXPECT_TRUE(m_window.batchBar()->isVisible());
    EXPECT_EQ(m_window.batchBar()->value(), 500); // 2 of 4 files; the file's share is unclear
    EXPECT_EQ(m_window.inFlightText(), "Downloading : a.jar, b.jar");
    EXPECT_EQ(m_window.noteText(), "retrying in 2 s (503 Service Unavailable)");
    EXPECT_EQ(m_window.width(), 300);

    p.inFlight = {"a.jar"};
    p.note.clear();
    m_window.setProgress(p);
    EXPECT_EQ(m_window.inFlightText(), "");
    EXPECT_EQ(m_window.noteText(), "");
    EXPECT_EQ(m_window.batchBar()->value(), 625);
}

TEST(ProgressWindowBatchLine, CountsFilesBytesRateAndTimeLeft)
{
    Progress p;
    p.fileCount = 4;
    p.filesDone = 2;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ProgressWindow::batchLine(p), "Batch : 2 of 4 files done");
    p.batchReceived = 2'500'000;
    EXPECT_EQ(ProgressWindow::batchLine(p), "Batch : 2 of 4 files done, 2.50 Mb");
    p.batchTotal = 4'000'000;
    p.batchBytesPerSecond = 1'200'000;
    EXPECT_EQ(ProgressWindow::batchLine(p),
              "Batch : 2 of 4 files done, 2.50 Mb of 4.00 Mb, 1.20 Mb/sec");
    EXPECT_EQ(ProgressWindow::batchLine(p, 30),
              "Batch : 2 of 4 files done, 2.50 Mb of 4.00 Mb, 1.20 Mb/sec, 0:30 left");
}

TEST_F(ProgressWindowTest, CloseFromOutsideAsksToCancelInsteadOfClosing)
{
    QSignalSpy cancel(&m_window, &ProgressWindow::cancelRequested);
    m_window.start();
    m_window.close();
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_EQ(cancel.size(), 1);
    QTest::keyClick(&m_window, Qt::Key_Escape);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_EQ(cancel.size(), 1); // asked once; the button is now disabled
    EXPECT_FALSE(cancelButton()->isEnabled());
}

TEST_F(ProgressWindowTest, EmptyBatchOpensAndClosesTheWindow)
{
    WebCopy webCopy;
    m_window.watch(webCopy);
    QSignalSpy finished(&webCopy, &WebCopy::finished);
    webCopy.ThreadExecute();
    EXPECT_TRUE(m_window.isVisible());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(m_window.isVisible());
}

TEST_F(ProgressWindowTest, OneItemBatchShowsItsFileLineWithoutNumbers)
{
    qputenv("no_proxy", "127.0.0.1");
    LoopbackServer server;
    server.route("/mods/a.jar",
                 Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n").send("12345").hang());
    WebCopy webCopy;
    m_window.watch(webCopy);
    webCopy.addItem({server.url("/mods/a.jar"), tempPath("Mods")});
    QSignalSpy finished(&webCopy, &WebCopy::finished);
    webCopy.ThreadExecute();

    const QString told = QStringLiteral("File : a.jar from 127.0.0.1:%1").arg(server.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window.fileText() == told; }, 10000))
        << m_window.fileText().toStdString();
    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).value<download::BatchResult>().cancelled);
    EXPECT_FALSE(m_window.isVisible());
}

} // namespace
