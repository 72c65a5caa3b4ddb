// The HDF5 format in a build without HDF5 (VORLAN_HDF5 off): asked for, it
// says so.
#include "errors.hpp"
#include "hdf5_recording.hpp"

namespace vorlan::cli {

bool hdf5Built() {
    return false;
}

std::string hdf5GroupName(const std::string& identity) {
    return identity;
}

std::unique_ptr<RecordingFormat> makeHdf5Recording(const std::string& /*path*/,
                                                   const RecordingDescription& /*description*/,
                                                   bool /*truncate*/, const std::string& /*name*/) {
    throw UsageError(kNoHdf5);
}

}  // namespace vorlan::cli
