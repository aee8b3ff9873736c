/*
 * Builds a command's error answer by quoting its text as JSON.
 */
#include "command.h"

#include "json_writer.h"

namespace orbel {

CommandAnswer CommandAnswer::failure(std::string_view text) { return {false, json_string(text)}; }

}  // namespace orbel
