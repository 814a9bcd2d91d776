// The fixed costs of an install of 1,000 entries, in the process, without the network:
//  - BM_ParseAndPlan: a catalogue of 1,000 entries with SHA256 and Size, from its UTF-8 text to
//    the entries read, then the install's dry run into an empty instance (opening it, planning
//    every entry, looking at every target). Goal: at most 15 ms.
//  - BM_SaveRecord: the instance record of 1,000 files saved (the program's last step before it
//    prints the results). Goal, with the printing: at most 15 ms.
// Each reports its median milliseconds over the runs and the fraction of its goal (`of_goal`).
#include "catalogue/CatalogueFetch.h"
#include "install/InstallJob.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kEntries = 1000;
constexpr double kGoalMs = 15;

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray catalogueText()
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n";
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray body = "example " + QByteArray::number(i);
        text += "<Mod Title=\"Example mod " + QByteArray::number(i) +
                "\"><ModType>Mod</ModType><URL>http://mods.example.invalid/files/example-" +
                QByteArray::number(i) + ".jar</URL><SHA256>" + sha256Of(body).toLatin1() +
                "</SHA256><Size>" + QByteArray::number(body.size()) + "</Size></Mod>\n";
    }
    return text + "</ModList></Mods>\n";
}

void report(benchmark::State &state, std::vector<double> &ms)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
    state.counters["of_goal"] = median / kGoalMs;
}

void BM_ParseAndPlan(benchmark::State &state)
{
    const QByteArray text = catalogueText();
    std::vector<double> ms;
    for (auto _ : state) {
        QTemporaryDir instance;
        QElapsedTimer timer;
        timer.start();
        qs::xml::XMLDocument document;
        const qs::IXMLModsTypePtr mods = qs::loadCatalogue(document, text);
        const QList<qs::ModEntry> entries = qs::readModEntries(*mods);
        qs::InstallJob job;
        QSignalSpy finished(&job, &qs::InstallJob::finished);
        qs::InstallOptions options;
        options.dryRun = true;
        job.start(entries, instance.path(), options);
        if (finished.isEmpty() && !finished.wait(30000)) {
            state.SkipWithError("the dry run did not end");
            return;
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
    }
    report(state, ms);
}
BENCHMARK(BM_ParseAndPlan)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveRecord(benchmark::State &state)
{
    QTemporaryDir instance;
    QDir(instance.path()).mkpath(QStringLiteral(".quarrystone"));
    qs::InstanceRecord record;
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray body = "example " + QByteArray::number(i);
        record.put({QStringLiteral("mods/example-%1.jar").arg(i),
                    QStringLiteral("http://mods.example.invalid/files/example-%1.jar").arg(i),
                    body.size(),
                    1797500000000 + i,
                    sha256Of(body),
                    sha256Of(body),
                    {},
                    {},
                    body.size()});
    }
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString failure = record.save(instance.path());
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
    }
    report(state, ms);
}
BENCHMARK(BM_SaveRecord)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
