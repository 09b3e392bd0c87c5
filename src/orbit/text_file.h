// A whole element-set file read into memory (such files are small: some MB for a catalogue).
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "satroute/orbit.h"

namespace satroute {

// The file's bytes, or a CannotOpen failure naming the file and the system's reason.
[[nodiscard]] std::variant<std::string, OrbitFailure> read_text_file(
    const std::filesystem::path& path);

}  // namespace satroute
