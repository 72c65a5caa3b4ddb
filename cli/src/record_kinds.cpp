#include "record_kinds.hpp"

#include <vector>

namespace vorlan::cli {

std::string kindsWith32BitValuesText() {
    std::vector<int32_t> kinds;
    for (const RecordKind& known : kRecordKinds) {
        if (known.has32BitValues) {
            kinds.push_back(known.kind);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) {
            text += i + 1 == kinds.size() ? " and " : ", ";
        }
        text += std::to_string(kinds[i]);
    }
    return text;
}

}  // namespace vorlan::cli
