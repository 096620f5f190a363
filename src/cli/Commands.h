#pragma once

#include "cli/Cli.h"

#include <span>

namespace mirelka::cli {

// Every subcommand of the tool, in the order --help lists them.
std::span<const Command> commands();

}  // namespace mirelka::cli
