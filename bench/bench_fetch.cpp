// The "Get Mod Info" path without the widgets: HttpClient::get (GET + decode), loading the text
// into an XMLDocument, binding it and reading every value of every entry afresh through the
// binding, as the grid fill does. The peer, in the same run: libcurl fetching the same URL
// into memory, pugixml parsing it and reading the same values. Both keep their connection
// between iterations, as a run of the program does.
//
// After the runs it prints each step's share of the path, the ratio to the peer, and how the
// path scales from 10,000 to 100,000 entries (the goal is at most 12x).
#include "bench/support/Catalogue.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/uXML.h"
#include "platform/http/Charset.h"
#include "platform/http/HttpClient.h"
#include "platform/xml/XMLDocument.h"
#include "support/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray catalogue(int entries)
{
    return QByteArray::fromStdString(qs::bench::catalogueXml(entries));
}

qs::test::LoopbackServer &server()
{
    static qs::test::LoopbackServer instance;
    return instance;
}

const QByteArray &servedBody(int entries)
{
    static std::map<int, QByteArray> bodies;
    auto found = bodies.find(entries);
    if (found == bodies.end()) {
        found = bodies.emplace(entries, catalogue(entries)).first;
        server().route(QStringLiteral("/%1/mods.xml").arg(entries),
                       qs::test::Reply::ok(found->second, "application/xml"));
    }
    return found->second;
}

QString urlFor(int entries)
{
    servedBody(entries);
    return server().url(QStringLiteral("/%1/mods.xml").arg(entries));
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void stepCounter(benchmark::State &state, const char *name, double total)
{
    state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

void Quarrystone_Path(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const QString url = urlFor(entries);
    static qs::http::HttpClient client;
    qs::xml::XMLDocument document; // the window keeps one XMLLoader for the run
    double get = 0, load = 0, bind = 0, read = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QString text = client.get(url);
        const auto t1 = Clock::now();
        document.loadText(text);
        const auto t2 = Clock::now();
        const qs::IXMLModsTypePtr mods = qs::BindModsDocument(document);
        const auto t3 = Clock::now();
        const int count = mods->ModList()->count();
        qsizetype characters = 0;
        for (int i = 0; i < count; ++i) {
            characters += mods->ModList()->Mod(i)->Title().size();
            characters += mods->ModList()->Mod(i)->Version().size();
            characters += mods->ModList()->Mod(i)->FileName().size();
            characters += mods->ModList()->Mod(i)->ModType().size();
            characters += mods->ModList()->Mod(i)->Description().size();
            characters += mods->ModList()->Mod(i)->URL().size();
        }
        const auto t4 = Clock::now();
        if (count != entries)
            throw std::runtime_error("wrong entry count");
        benchmark::DoNotOptimize(characters);
        get += seconds(t1 - t0);
        load += seconds(t2 - t1);
        bind += seconds(t3 - t2);
        read += seconds(t4 - t3);
    }
    stepCounter(state, "get_s", get);
    stepCounter(state, "load_s", load);
    stepCounter(state, "bind_s", bind);
    stepCounter(state, "read_s", read);
    state.SetBytesProcessed(state.iterations() * servedBody(entries).size());
    state.SetItemsProcessed(state.iterations() * entries);
}

// The decoding inside HttpClient::get, alone, to split "get" into transfer and decode.
void Quarrystone_DecodeOnly(benchmark::State &state)
{
    const QByteArray &body = servedBody(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qs::http::decodeBody(body, "application/xml"));
    state.SetBytesProcessed(state.iterations() * body.size());
}

size_t appendTo(char *data, size_t size, size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

void Peer_CurlPugixml(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const QByteArray url = urlFor(entries).toUtf8();
    static CURL *easy = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURL *handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendTo);
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        return handle;
    }();
    double fetch = 0, parse = 0, read = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string body; // fresh each time, as a one-off fetch would have it
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(easy) != CURLE_OK)
            throw std::runtime_error("curl failed");
        const auto t1 = Clock::now();
        pugi::xml_document document;
        if (!document.load_buffer(body.data(), body.size()))
            throw std::runtime_error("pugixml failed");
        const auto t2 = Clock::now();
        size_t characters = 0;
        int count = 0;
        for (pugi::xml_node mod : document.child("Mods").child("ModList").children("Mod")) {
            characters += std::strlen(mod.attribute("Title").value());
            for (const char *name : {"Version", "FileName", "ModType", "Description", "URL"})
                characters += std::strlen(mod.child(name).text().get());
            ++count;
        }
        const auto t3 = Clock::now();
        if (count != entries)
            throw std::runtime_error("wrong entry count");
        benchmark::DoNotOptimize(characters);
        fetch += seconds(t1 - t0);
        parse += seconds(t2 - t1);
        read += seconds(t3 - t2);
    }
    stepCounter(state, "fetch_s", fetch);
    stepCounter(state, "parse_s", parse);
    stepCounter(state, "read_s", read);
    state.SetBytesProcessed(state.iterations() * servedBody(entries).size());
    state.SetItemsProcessed(state.iterations() * entries);
}

BENCHMARK(Quarrystone_Path)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Quarrystone_DecodeOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Peer_CurlPugixml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps what the summary needs from each run, and prints as the console does.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    struct Figures
    {
        double seconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figures> runs;

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            Figures figures;
            figures.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            for (const auto &[name, counter] : run.counters)
                figures.counters[name] = counter.value;
            runs[run.benchmark_name()] = figures;
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

void printSummary(const SummaryReporter &reporter)
{
    auto find = [&](const std::string &name) -> const SummaryReporter::Figures * {
        const auto found = reporter.runs.find(name);
        return found == reporter.runs.end() ? nullptr : &found->second;
    };
    std::printf("\nSummary\n");
    for (int entries : {10000, 100000}) {
        const std::string n = std::to_string(entries);
        const auto *path = find("Quarrystone_Path/" + n + "/real_time");
        const auto *peer = find("Peer_CurlPugixml/" + n + "/real_time");
        const auto *decode = find("Quarrystone_DecodeOnly/" + n);
        if (!path || !peer)
            continue;
        const double total = path->seconds;
        auto share = [&](double part) { return 100.0 * part / total; };
        const double get = path->counters.at("get_s");
        const double decoding = decode ? decode->seconds : 0.0;
        std::printf("%6d entries: path %.1f ms, peer (curl + pugixml) %.1f ms, ratio %.2f\n",
                    entries, 1e3 * total, 1e3 * peer->seconds, total / peer->seconds);
        std::printf("    shares: transfer %.1f%%, decode %.1f%%, load %.1f%%, bind %.1f%%, "
                    "read values %.1f%%\n",
                    share(get - decoding), share(decoding), share(path->counters.at("load_s")),
                    share(path->counters.at("bind_s")), share(path->counters.at("read_s")));
        std::printf("    peer: fetch %.1f ms, parse %.1f ms, read %.1f ms\n",
                    1e3 * peer->counters.at("fetch_s"), 1e3 * peer->counters.at("parse_s"),
                    1e3 * peer->counters.at("read_s"));
    }
    const auto *small = find("Quarrystone_Path/10000/real_time");
    const auto *large = find("Quarrystone_Path/100000/real_time");
    const auto *peerSmall = find("Peer_CurlPugixml/10000/real_time");
    const auto *peerLarge = find("Peer_CurlPugixml/100000/real_time");
    if (small && large)
        std::printf("100,000 / 10,000 entries: %.1fx (goal: at most 12x)\n",
                    large->seconds / small->seconds);
    // The peer's own growth shows what the machine adds (caches, first touch of big buffers).
    if (peerSmall && peerLarge)
        std::printf("peer, 100,000 / 10,000 entries: %.1fx\n",
                    peerLarge->seconds / peerSmall->seconds);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
