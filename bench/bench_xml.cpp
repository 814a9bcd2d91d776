// Parse + bind + read of generated catalogues, against pugixml parsing the same text and
// reading the same six values directly, in the same run. Prints the ratios at the end.
#include "bench/support/Catalogue.h"
#include "catalogue/uXML.h"
#include "platform/xml/XMLDocument.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <string>

namespace {

// Generates each catalogue size once and keeps it in a function-local map for the life of the
// process, so text generation is never inside a timed loop and all three benchmarks parse the same
// text. An empty string marks a size not yet made; the returned reference stays valid because
// std::map never moves its nodes.
const QString &catalogue(int entries)
{
    static std::map<int, QString> made;
    QString &text = made[entries];
    if (text.isEmpty())
        text = QString::fromStdString(qs::bench::catalogueXml(entries));
    return text;
}

// Each iteration builds a fresh document, loads the text, binds it, and reads the six values of
// every entry. It adds up their lengths and passes the total to DoNotOptimize, so the reads cannot
// be optimised away.
void BM_BindingParseBindRead(benchmark::State &state)
{
    const QString &text = catalogue(int(state.range(0)));
    for (auto _ : state) {
        qs::xml::XMLDocument XMLLoader;
        XMLLoader.loadText(text);
        const qs::IXMLModsTypePtr ModList = qs::BindModsDocument(XMLLoader);
        qsizetype total = 0;
        // Only the count is read once; each value goes through ModList()->ModList()->Mod(i) again,
        // so the cost of those accessors is part of the measured time.
        const int count = ModList->ModList()->count();
        for (int i = 0; i < count; ++i) {
            total += ModList->ModList()->Mod(i)->Title().size();
            total += ModList->ModList()->Mod(i)->Version().size();
            total += ModList->ModList()->Mod(i)->FileName().size();
            total += ModList->ModList()->Mod(i)->ModType().size();
            total += ModList->ModList()->Mod(i)->Description().size();
            total += ModList->ModList()->Mod(i)->URL().size();
        }
        benchmark::DoNotOptimize(total);
    }
    // Items are entries, so items per second reads as entries parsed, bound and read per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Besides pugixml's defaults, also builds nodes for comments, processing instructions and the XML
// declaration.
constexpr unsigned kPeerOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;

// Converts pugixml's NUL-terminated UTF-8 value to a QString. A missing node or attribute yields
// pugixml's empty string, so it adds 0 to the total.
QString peerValue(const char *value)
{
    return QString::fromUtf8(value, qsizetype(std::strlen(value)));
}

// The peer as the program would use it: from the same decoded text, values as QString.
void BM_PugixmlFromText(benchmark::State &state)
{
    const QString &text = catalogue(int(state.range(0)));
    for (auto _ : state) {
        // The conversion to UTF-8 sits inside the loop, so the peer, like the binding, starts from
        // the QString and pays for encoding it.
        const QByteArray utf8 = text.toUtf8();
        pugi::xml_document doc;
        doc.load_buffer(utf8.constData(), std::size_t(utf8.size()), kPeerOptions,
                        pugi::encoding_utf8);
        qsizetype total = 0;
        for (pugi::xml_node mod : doc.child("Mods").child("ModList").children("Mod")) {
            total += peerValue(mod.attribute("Title").value()).size();
            total += peerValue(mod.child("Version").child_value()).size();
            total += peerValue(mod.child("FileName").child_value()).size();
            total += peerValue(mod.child("ModType").child_value()).size();
            total += peerValue(mod.child("Description").child_value()).size();
            total += peerValue(mod.child("URL").child_value()).size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The bare peer: UTF-8 bytes prepared beforehand, values left as C strings.
void BM_PugixmlFromBytes(benchmark::State &state)
{
    // Converted once outside the loop; only parsing and strlen are timed here.
    const QByteArray utf8 = catalogue(int(state.range(0))).toUtf8();
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(utf8.constData(), std::size_t(utf8.size()), kPeerOptions,
                        pugi::encoding_utf8);
        std::size_t total = 0;
        for (pugi::xml_node mod : doc.child("Mods").child("ModList").children("Mod")) {
            total += std::strlen(mod.attribute("Title").value());
            total += std::strlen(mod.child("Version").child_value());
            total += std::strlen(mod.child("FileName").child_value());
            total += std::strlen(mod.child("ModType").child_value());
            total += std::strlen(mod.child("Description").child_value());
            total += std::strlen(mod.child("URL").child_value());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Finalize looks runs up by names such as "BM_BindingParseBindRead/100000", so its names must
// match these argument values.
BENCHMARK(BM_BindingParseBindRead)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlFromText)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlFromBytes)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);

// Prints the console table, then the ratios the targets are stated in: for real time and,
// since other work on a shared machine inflates real time, for CPU time. With repetitions
// the medians are compared.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Hands the runs to the console table first, then records times under the run name without its
    // aggregate suffix. A median aggregate always overwrites the entry. A plain iteration run
    // writes only while no median is stored, so with three repetitions the last repetition is kept
    // until the median replaces it. Means and other aggregates are ignored.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            Times &times = m_times[run.run_name.str()];
            if (median || (run.run_type == Run::RT_Iteration && !times.fromMedian))
                times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
        }
    }

    // Prints binding against both peers at 10,000 and 100,000 entries, then scaling ratios. For
    // linear growth, 100000/10000 should come out near 10 and 200000/100000 near 2.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nRatios%38s real    cpu\n", "");
        for (const char *n : {"10000", "100000"}) {
            const std::string suffix = std::string("/") + n;
            ratio("BM_BindingParseBindRead" + suffix, "BM_PugixmlFromText" + suffix);
            ratio("BM_BindingParseBindRead" + suffix, "BM_PugixmlFromBytes" + suffix);
        }
        ratio("BM_BindingParseBindRead/100000", "BM_BindingParseBindRead/10000");
        ratio("BM_PugixmlFromText/100000", "BM_PugixmlFromText/10000");
        ratio("BM_BindingParseBindRead/200000", "BM_BindingParseBindRead/100000");
        ratio("BM_PugixmlFromText/200000", "BM_PugixmlFromText/100000");
    }

private:
    // Per-iteration real and CPU time of one run, in the benchmark's unit. fromMedian stops later
    // plain runs from replacing a median.
    struct Times
    {
        double real = 0;
        double cpu = 0;
        bool fromMedian = false;
    };

    // Prints a over b for both real and CPU time. For example, 30 ms against 10 ms prints 3.00. It
    // prints "n/a" when either name was not recorded (the run was filtered out or failed) or when
    // the divisor is not positive.
    void ratio(const std::string &a, const std::string &b) const
    {
        const auto x = m_times.find(a), y = m_times.find(b);
        const std::string label = a + " / " + b;
        if (x == m_times.end() || y == m_times.end() || y->second.real <= 0 || y->second.cpu <= 0) {
            std::printf("  %-64s n/a\n", label.c_str());
            return;
        }
        std::printf("  %-64s %5.2f  %5.2f\n", label.c_str(), x->second.real / y->second.real,
                    x->second.cpu / y->second.cpu);
    }

    std::map<std::string, Times> m_times;
};

} // namespace

// The reporter is passed to RunSpecifiedBenchmarks, which calls its Finalize at the end, so the
// ratios print after the table.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
