#include "cli/Commands.h"

#include <vector>

namespace mirelka::cli {

std::span<const Command> commands() {
  static const std::vector<Command> list = {};
  return list;
}

}  // namespace mirelka::cli
