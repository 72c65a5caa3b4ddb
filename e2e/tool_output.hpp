// The vorlan tool as the end-to-end scenarios run it, and its CSV rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The tool beside the card emulator (an installed layout) or in the build
// tree's cli/ folder; else whatever PATH finds.
inline std::string ToolProgram(const std::string& vcardProgram) {
    const std::filesystem::path here = std::filesystem::path(vcardProgram).parent_path();
    for (const auto& candidate : {here / "vorlan", here / ".." / "cli" / "vorlan"}) {
        if (std::filesystem::exists(candidate)) {
            return candidate.string();
        }
    }
    return "vorlan";
}

// A CSV row's cells; the tool quotes no cell these scenarios read.
inline std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = row.find(',', start);
        cells.push_back(row.substr(start, comma - start));
        if (comma == std::string::npos) {
            return cells;
        }
        start = comma + 1;
    }
}

}  // namespace e2e
