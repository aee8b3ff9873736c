/*
 * Turns a parsed JSON object into named arguments by switching on each value's stored type, so
 * numbers keep their signedness.
 */
#include "command_args_json.h"

namespace orbel {

namespace {
ArgItem arg_item(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return nullptr;
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    case nlohmann::json::value_t::string: return value.get<std::string>();
    // Objects and nested arrays land here, their contents dropped.
    default: return ArgStructure{};
  }
}

ArgValue arg_value(const nlohmann::json& value) {
  if (value.is_array()) {
    ArgList list;
    list.items.reserve(value.size());
    for (const nlohmann::json& item : value) list.items.push_back(arg_item(item));
    return list;
  }
  // A scalar takes the same path as a list item; the visit only widens the variant, so a uint64_t
  // stays one.
  return std::visit([](auto&& item) -> ArgValue { return std::move(item); }, arg_item(value));
}
}  // namespace

CommandArgs command_args_from_json(const nlohmann::json& object) {
  CommandArgs args;
  // items() would also walk an array, with its indices as names.
  if (!object.is_object()) return args;
  for (const auto& [name, value] : object.items()) args.set(name, arg_value(value));
  return args;
}

}  // namespace orbel
