// The "Get Mod Info" grid step on large catalogues: fill one row per entry (each value read
// through the binding) and size the cells, at 10,000 and 100,000 entries. pugixml parsing the
// same text runs alongside as the yardstick. At the end the run prints the ratios that matter, in
// CPU time so that other work on the machine does not skew them: 100k against 10k (linear is
// 10x; the limit is 12x) and the grid against the parse.
#include "app/ModGrid.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/uXML.h"
#include "platform/xml/XMLDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

QString catalogueText(int entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n");
    xml.reserve(entries * 260);
    for (int i = 0; i < entries; ++i) {
        xml += QStringLiteral("<Mod Title=\"Example mod %1\"><ModType>%2</ModType>"
                              "<Version>1.%3.%4</Version><Description>Adds example number %1 "
                              "with a description of ordinary length</Description>"
                              "<FileName>example-%1.jar</FileName>"
                              "<URL>http://mods.example.invalid/files/example-%1.jar</URL></Mod>\n")
                   .arg(i)
                   .arg(i % 4 == 0 ? QStringLiteral("CoreMod") : QStringLiteral("Mod"))
                   .arg(i % 17)
                   .arg(i % 101);
    }
    xml += QStringLiteral("</ModList></Mods>\n");
    return xml;
}

struct Catalogue
{
    QString text;
    std::string utf8;
    qs::xml::XMLDocument document;
    qs::IXMLModsTypePtr mods;
};

Catalogue &catalogue(int entries)
{
    static std::map<int, std::unique_ptr<Catalogue>> cache;
    auto &slot = cache[entries];
    if (!slot) {
        slot = std::make_unique<Catalogue>();
        slot->text = catalogueText(entries);
        slot->utf8 = slot->text.toStdString();
        slot->mods = qs::loadCatalogue(slot->document, slot->text);
    }
    return *slot;
}

void BM_GridFillAndSize(benchmark::State &state)
{
    Catalogue &source = catalogue(int(state.range(0)));
    QTableWidget grid;
    qs::grid::setupModGrid(grid);
    grid.resize(793, 400);
    grid.show();
    double fillSeconds = 0, sizeSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qs::grid::resetGrid(grid);
        qs::grid::fillGrid(grid, *source.mods);
        fillSeconds += timer.nsecsElapsed() / 1e9;
        timer.restart();
        qs::grid::sizeCells(grid);
        sizeSeconds += timer.nsecsElapsed() / 1e9;
        QApplication::processEvents(); // the repaint a person would wait for
    }
    state.counters["fill_s"] = benchmark::Counter(fillSeconds, benchmark::Counter::kAvgIterations);
    state.counters["size_s"] = benchmark::Counter(sizeSeconds, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GridFillAndSize)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GridFillAndSize)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PugixmlParse(benchmark::State &state)
{
    const std::string &text = catalogue(int(state.range(0))).utf8;
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PugixmlParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Prints the ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_seconds[run.benchmark_name()] = run.cpu_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double grid10k = time("BM_GridFillAndSize/10000/");
        const double grid100k = time("BM_GridFillAndSize/100000/");
        const double parse10k = time("BM_PugixmlParse/10000");
        const double parse100k = time("BM_PugixmlParse/100000");
        if (grid10k > 0 && grid100k > 0)
            std::printf("grid fill+size 100k / 10k (CPU): %.2fx (linear 10x, limit 12x)\n",
                        grid100k / grid10k);
        if (parse10k > 0 && grid10k > 0)
            std::printf("grid fill+size vs pugixml parse (CPU): %.1fx at 10k, %.1fx at 100k\n",
                        grid10k / parse10k, grid100k / parse100k);
    }

private:
    // CPU seconds per iteration of the first run whose name starts with prefix; 0 when none.
    double time(const std::string &prefix) const
    {
        const auto found = m_seconds.lower_bound(prefix);
        if (found == m_seconds.end() || found->first.rfind(prefix, 0) != 0)
            return 0;
        return found->second;
    }
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
