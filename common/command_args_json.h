// The members of a parsed message as a plug-in's arguments.
#pragma once

#include <nlohmann/json.hpp>

#include "command_args.h"

namespace orbel {

// Every member of `object` (a JSON object; anything else gives none).
CommandArgs command_args_from_json(const nlohmann::json& object);

}  // namespace orbel
