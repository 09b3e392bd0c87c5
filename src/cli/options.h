// The command line of satroute-table and satroute-sweep: options and operands, read the same way
// by both.
//
// An argument that starts with "-" (but "-" alone) is an option, until "--" ends them; every
// other argument is an operand. An option's value follows it as the next argument or after an
// equals sign (--name=VALUE). --help, -h and --version end the reading at once, whatever
// follows.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace satroute {

struct OptionSpec {
    enum class Kind {
        Flag,     // takes no value
        Value,    // takes one value
        Help,     // --help, -h: the usage text
        Version,  // --version: the version
    };
    std::string_view name;  // "--routes"
    Kind kind = Kind::Flag;
    std::string_view needs = {};  // for a Value: what it needs, e.g. "a file name"
};

// What reading a command line gave: the operands in order, or that help or the version was
// asked for.
struct ReadArguments {
    bool help = false;
    bool version = false;
    std::vector<std::string> operands;
};

// Called for each option in order with its spec and value (none for a flag): the problem with
// it, if any, which ends the reading.
using OptionHandler =
    std::function<std::optional<std::string>(const OptionSpec&, std::optional<std::string>)>;

// Reads `args` (program name first) against `options`, calling `on_option` for each option
// given. A problem is one line without the synopsis: "unknown option \"--x\"", "option --routes
// takes no value", "option --to needs a node name after it", or what `on_option` said.
[[nodiscard]] std::variant<ReadArguments, std::string> read_arguments(
    std::span<const std::string> args, std::span<const OptionSpec> options,
    const OptionHandler& on_option);

}  // namespace satroute
