// Opens a window as the program does and, when the window has painted for the first time,
// writes the nanoseconds since argv[1] (a steady_clock reading taken by the parent just before
// it started this process) to the file argv[2], then quits. Built twice: with the program's
// window, and with a bare QMainWindow as the peer.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#ifdef PROBE_QUARRYSTONE
#include "app/Styling.h"
#include "app/uMain.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class FirstPaint : public QObject
{
public:
    FirstPaint(long long startNs, const char *resultFile) : m_startNs(startNs), m_file(resultFile)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After this event: the paint has then been done and flushed.
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void report()
    {
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        if (std::FILE *out = std::fopen(m_file, "w")) {
            std::fprintf(out, "%lld\n", now - m_startNs);
            std::fclose(out);
        }
        QCoreApplication::quit();
    }

    long long m_startNs;
    const char *m_file;
    bool m_seen = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    FirstPaint probe(std::atoll(argv[1]), argv[2]);
    QApplication app(argc, argv);
#ifdef PROBE_QUARRYSTONE
    QApplication::setWindowIcon(qs::style::programIcon());
    auto window = std::make_unique<qs::TfrmQuarrystone>();
#else
    auto window = std::make_unique<QMainWindow>();
    window->resize(793, 579);
#endif
    window->installEventFilter(&probe);
    window->show();
    return app.exec();
}
