// Figures for the text helpers on the paths that run per message or per language text: the hex
// line of every terminal message, tokenizing a device's configuration text, merging a language
// file into the built-in texts and matching wildcard keys.
#include "util/TextHelpers.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace qel::util;

namespace {

// The reported byte rate counts input bytes, not the hex text produced; sizes run from 9 bytes to
// 64 KiB.
void BM_BytesToHexText(benchmark::State &state)
{
    const std::string message(static_cast<size_t>(state.range(0)), '\x5A');
    for (auto _ : state)
        benchmark::DoNotOptimize(BytesToHexText(message));
    // Bytes per run are iterations times message length, e.g. 1000 iterations at 512 give 512000
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BytesToHexText)->Arg(9)->Arg(512)->Arg(65536);

void BM_TokenizeConfigurationText(benchmark::State &state)
{
    std::string text;
    // Twenty lines, each a key with a quoted value containing blanks, a #13#10 sequence, a ';' and
    // a plain token, ended by CRLF.
    for (int i = 0; i < 20; ++i)
        text += "KEY" + std::to_string(i) + "=\"value with blanks\"#13#10;plain" + std::to_string(i) + "\r\n";
    for (auto _ : state) {
        size_t pos = 0;
        size_t count = 0;
        // The loop ends only as NextToken moves pos forward; count keeps the token loop from being
        // dropped.
        while (pos < text.size()) {
            benchmark::DoNotOptimize(NextToken(pos, text, ";\r\n"));
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TokenizeConfigurationText);

// Each section is a header, the key lines and a blank line, so 20 sections of 10 keys give 240
// lines.
std::vector<std::string> languageText(int sections, int keys, const std::string &value)
{
    std::vector<std::string> lines;
    for (int s = 0; s < sections; ++s) {
        lines.push_back("[Section" + std::to_string(s) + "]");
        for (int k = 0; k < keys; ++k)
            lines.push_back("Key" + std::to_string(k) + "=" + value);
        lines.emplace_back();
    }
    return lines;
}

void BM_MergeIniSections(benchmark::State &state)
{
    const int keys = static_cast<int>(state.range(0));
    // Both texts share every section and key name and differ only in values.
    const std::vector<std::string> builtIn = languageText(20, keys, "built-in");
    const std::vector<std::string> file = languageText(20, keys, "from file");
    for (auto _ : state) {
        // The copy restores the built-in lines before each merge, and its cost is part of the
        // timing.
        std::vector<std::string> target = builtIn;
        benchmark::DoNotOptimize(MergeIniSections(target, file, true));
    }
    state.counters["lines"] = static_cast<double>(file.size());
}
BENCHMARK(BM_MergeIniSections)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ComparePatternWildcardKey(benchmark::State &state)
{
    const std::string key = "DayOfWeekCombo_Items_12";
    for (auto _ : state) {
        size_t pos = 0;
        // pos and pattern are set anew on each iteration, so every call gets the same inputs.
        std::string_view pattern = "DayOfWeek*_Items_*=value";
        benchmark::DoNotOptimize(ComparePattern(pos, key, pattern, "="));
    }
}
BENCHMARK(BM_ComparePatternWildcardKey);

} // namespace

BENCHMARK_MAIN();
