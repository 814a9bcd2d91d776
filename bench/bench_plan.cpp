// The plan an update shows before it runs: from the click to the plan's text, on an instance
// holding 1,000 files of this program, for a catalogue that updates 10 of them, adds 5 entries
// and drops 5 (goal: within 0.2 s). What it times is what the window does before its dialog
// opens: the dry run of the install job (looking at every file, no request) and the plan built
// from it. The fraction of the goal is printed as `of_goal`.
#include "install/UpdatePlan.h"
#include "install/InstallJob.h"
#include "install/InstanceRecord.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kFiles = 1000;

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

qs::ModEntry entry(int i, const QByteArray &body)
{
    qs::ModEntry e;
    e.title = QStringLiteral("Example mod %1").arg(i);
    e.modType = QStringLiteral("Mod");
    e.url = QStringLiteral("http://mods.example.invalid/files/example-%1.jar").arg(i);
    e.sha256 = sha256Of(body);
    e.size = body.size();
    return e;
}

// An instance whose record holds kFiles files as they were installed, and the catalogue of the
// update.
struct Update
{
    QTemporaryDir folder;
    QList<qs::ModEntry> entries;

    Update()
    {
        QDir(folder.path()).mkpath(QStringLiteral("mods"));
        qs::InstanceRecord record;
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray body = QByteArray("example ") + QByteArray::number(i);
            const QString relative = QStringLiteral("mods/example-%1.jar").arg(i);
            QFile file(QDir(folder.path()).filePath(relative));
            file.open(QIODevice::WriteOnly);
            file.write(body);
            file.close();
            const qs::ModEntry e = entry(i, body);
            record.put({relative,
                        e.url,
                        body.size(),
                        QFileInfo(file).lastModified().toMSecsSinceEpoch(),
                        e.sha256,
                        e.sha256,
                        {},
                        {},
                        body.size()});
            if (i < kFiles - 5) // the last five are dropped
                entries.append(i < 10 ? entry(i, body + " 2") : e);
        }
        for (int i = kFiles; i < kFiles + 5; ++i)
            entries.append(entry(i, QByteArray("new ") + QByteArray::number(i)));
        record.save(folder.path());
    }
};

void BM_PlanBeforeAnUpdate(benchmark::State &state)
{
    Update update;
    double seconds = 0;
    qsizetype lines = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qs::InstanceRecord record = qs::InstanceRecord::load(update.folder.path());
        qs::InstallJob job;
        QSignalSpy finished(&job, &qs::InstallJob::finished);
        qs::InstallOptions options;
        options.dryRun = true;
        job.start(update.entries, update.folder.path(), options);
        if (finished.isEmpty() && !finished.wait(30000)) {
            state.SkipWithError("the dry run did not end");
            return;
        }
        const auto result = finished.first().at(0).value<qs::InstallResult>();
        const QString text = qs::updatePlanText(
            qs::makeUpdatePlan(result, update.entries, update.folder.path(), record));
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        lines = text.count(u'\n');
    }
    state.counters["plan_lines"] = double(lines);
    state.counters["of_goal"] = seconds / double(state.iterations()) / 0.2;
}
BENCHMARK(BM_PlanBeforeAnUpdate)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
