// An output area without widgets for the terminal's core tests: it keeps the shown text line by
// line, with the colour of every character, and counts what the terminal asked of it.
#pragma once

#include "terminal/TTerminalOutputArea.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::test {

class FakeOutputArea : public terminal::TTerminalOutputArea
{
public:
    std::vector<std::string> lines{std::string()};
    std::vector<std::vector<uint32_t>> colours{{}};
    int begins = 0;
    int ends = 0;
    int repaints = 0;
    int removedLines = 0;
    std::string written; // every chunk and break as composed, never trimmed
    bool shown = true;   // what Shown() answers

    void BeginChange() override { ++begins; }
    void EndChange() override { ++ends; }
    void RepaintNow() override { ++repaints; }
    [[nodiscard]] bool Shown() const override { return shown; }
    void ClearArea() override
    {
        lines.assign(1, std::string());
        colours.assign(1, {});
    }
    void RemoveTopLines(int count) override
    {
        removedLines += count;
        if (count >= static_cast<int>(lines.size())) {
            ClearArea();
            return;
        }
        lines.erase(lines.begin(), lines.begin() + count);
        colours.erase(colours.begin(), colours.begin() + count);
    }
    void AppendLineBreak() override
    {
        written += "\r\n";
        lines.emplace_back();
        colours.emplace_back();
    }
    void AppendChunk(const terminal::TChunk &chunk, const terminal::TLineTypeRow &row) override
    {
        written += chunk.Text;
        size_t breakIndex = 0;
        size_t runIndex = 0;
        for (int64_t i = 0; i < static_cast<int64_t>(chunk.Text.size()); ++i) {
            if (breakIndex < chunk.Breaks.size() && chunk.Breaks[breakIndex] == i) {
                ++breakIndex;
                ++i; // the LF of the pair
                lines.emplace_back();
                colours.emplace_back();
                continue;
            }
            while (runIndex < chunk.SpecialRuns.size() &&
                   chunk.SpecialRuns[runIndex].Start + chunk.SpecialRuns[runIndex].Length <= i)
                ++runIndex;
            const bool special =
                runIndex < chunk.SpecialRuns.size() && chunk.SpecialRuns[runIndex].Start <= i;
            lines.back().push_back(chunk.Text[static_cast<size_t>(i)]);
            colours.back().push_back(special ? row.SpecialColour : row.Colour);
        }
    }

    // Everything shown, lines joined by CR LF (as the log file holds it).
    [[nodiscard]] std::string Text() const
    {
        std::string all;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i)
                all += "\r\n";
            all += lines[i];
        }
        return all;
    }
};

} // namespace qel::test
