// Micro-benchmarks of the load path: the reader alone, the Range parser alone, the graph
// alone, and a whole link file loaded. Each reports throughput, so a change can be judged in
// isolation: ./build/default/bench/micro_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "csv/csv_reader.h"
#include "graph/graph.h"
#include "load/loader.h"
#include "rows/range.h"

namespace satroute {
namespace {

// A user-link file like the real ones: users in groups of tens of links to satellites.
std::string make_link_file(std::size_t rows) {
    // A fixed seed keeps the text the same from run to run, so timings of two builds compare like
    // with like.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int> satellite(0, 4199);
    std::uniform_real_distribution<double> range(550.0, 1500.0);
    std::string text = "Source,Dest,Range\n";
    // A row takes at most 29 bytes while user numbers fit six digits, so 32 a row avoids regrowth.
    text.reserve(rows * 32);
    char line[96];
    for (std::size_t i = 0; i < rows; ++i) {
        // Dividing by 25 gives 25 rows in a row the same user: rows 0 to 24 are UT_000000A, row 25
        // starts UT_000001A.
        const int n = std::snprintf(line, sizeof line, "UT_%06zuA,SAT-%04d,%.3f\n", i / 25,
                                    satellite(random), range(random));
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

const std::string& link_file() {
    // Built on the first call and then shared. The benchmarks fetch it before their loops, so
    // making it is not timed.
    static const std::string text = make_link_file(1'000'000);
    return text;
}

void BM_ReadRecords(benchmark::State& state) {
    const std::string& text = link_file();
    for (auto _ : state) {
        // Reading uses a reader up, so each iteration needs a new one.
        CsvReader reader = CsvReader::from_bytes(text);
        Record record;
        std::size_t fields = 0;
        while (reader.read_record(record) == ReadStatus::Record)
            fields += record.size();
        // Keeps the count, and with it the reading, from being optimised away.
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_ParseRange(benchmark::State& state) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> range(550.0, 1500.0);
    std::vector<std::string> texts;
    // The texts are formatted ahead of the loop, which leaves only parsing in the timing.
    for (int i = 0; i < 4096; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", range(random));
        texts.emplace_back(text);
    }
    for (auto _ : state) {
        for (const auto& text : texts)
            benchmark::DoNotOptimize(parse_range(text));
    }
    // One iteration parses all 4096 texts, so the reported rate is per text, not per pass.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ParseRange);

void BM_RegistryRows(benchmark::State& state) {
    std::vector<std::string> users;
    std::vector<std::string> satellites;
    // 40000 is the million targets over 25 rows a user. The last row, 999999, uses index 39999, so
    // these numbers must change together.
    for (int i = 0; i < 40000; ++i)
        users.push_back("UT_" + std::to_string(i) + "A");
    for (int i = 0; i < 4200; ++i)
        satellites.push_back("SAT-" + std::to_string(i));
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::size_t> pick(0, satellites.size() - 1);
    std::vector<std::size_t> targets(1'000'000);
    for (auto& t : targets)
        t = pick(random);
    for (auto _ : state) {
        // A graph kept between iterations would already hold the names, and interning would then
        // measure lookups alone.
        Graph graph;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            NodeId from = 0;
            NodeId to = 0;
            (void)graph.intern(users[i / 25], from);
            (void)graph.intern(satellites[targets[i]], to);
            (void)graph.add_link(from, to, 1.0);
        }
        benchmark::DoNotOptimize(graph.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * targets.size()));
}
BENCHMARK(BM_RegistryRows)->Unit(benchmark::kMillisecond);

// A whole file of 10^6 rows into a fresh graph: rows per second and bytes per second.
void BM_LoadLinkFile(benchmark::State& state) {
    const std::string& text = link_file();
    for (auto _ : state) {
        Graph graph;
        CsvReader reader = CsvReader::from_bytes(text);
        const auto error = parse_reader_file(reader, false, graph);
        // Marks the run as failed, so a broken load is not reported as a speed.
        if (error) state.SkipWithError(error->describe().c_str());
    }
    // Must match the row count given to make_link_file. The header counts in the bytes below but
    // not here.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1'000'000));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadLinkFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace satroute

BENCHMARK_MAIN();
