/*
 * Splits a command line into options and operands in one pass from left to right, checking options
 * against the caller's table. Values go to the caller's handler as they are met, and the first
 * problem ends the reading.
 */
#include "cli/options.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/quote.h"

namespace satroute {

std::variant<ReadArguments, std::string> read_arguments(std::span<const std::string> args,
                                                        std::span<const OptionSpec> options,
                                                        const OptionHandler& on_option) {
    ReadArguments read;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg == "-" || !arg.starts_with('-')) {
            read.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // For --steps=5 the name is --steps and the value 5. Only the first equals sign splits, so
        // a value may contain others; without one, substr takes the whole argument.
        const std::string_view name = std::string_view(arg).substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);

        const auto spec = std::find_if(options.begin(), options.end(),
                                       [&](const OptionSpec& o) { return o.name == name; });
        if (spec == options.end()) return "unknown option " + quoted_for_message(arg);
        if (spec->kind != OptionSpec::Kind::Value && value) {
            return "option " + std::string(name) + " takes no value";
        }
        // Returns at once with no operands; later arguments are not even checked.
        if (spec->kind == OptionSpec::Kind::Help || spec->kind == OptionSpec::Kind::Version) {
            ReadArguments asked;
            asked.help = spec->kind == OptionSpec::Kind::Help;
            asked.version = !asked.help;
            return asked;
        }
        if (spec->kind == OptionSpec::Kind::Value && !value) {
            if (i + 1 == args.size()) {
                return "option " + std::string(name) + " needs " + std::string(spec->needs) +
                       " after it";
            }
            // The next argument is taken whatever it looks like, so --min-elevation -5 works.
            value = args[++i];
        }
        if (auto problem = on_option(*spec, std::move(value))) return std::move(*problem);
    }
    return read;
}

}  // namespace satroute
