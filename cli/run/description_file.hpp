// The description beside a CSV or JSON-lines recording (run.csv.json beside
// run.csv): what the recording holds, as docs/recording-layout.md gives it,
// so that a reader needs neither the command line nor the code.
#ifndef VORLAN_CLI_DESCRIPTION_FILE_HPP
#define VORLAN_CLI_DESCRIPTION_FILE_HPP

#include <string>
#include <string_view>
#include <vector>

#include "recording_description.hpp"

namespace vorlan::cli {

// The layout's version that the files carry as layout_version.
inline constexpr unsigned kDescriptionLayoutVersion = 1;

// Where the description of the recording at path goes: path + ".json".
std::string descriptionPath(const std::string& path);

// The description's JSON text, one object ending in a line end; format is
// the format's name (csv-wide, ...), columns its row's columns.
std::string descriptionJson(const RecordingDescription& description, std::string_view format,
                            const std::vector<std::string>& columns);

}  // namespace vorlan::cli

#endif
