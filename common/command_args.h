// The arguments of a plug-in command: every member of the page's message
// other than the command and its reply ids, by name. A plug-in reads these,
// never the message itself or the JSON library's types.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbel {

// An object, or a list inside a list: no plug-in command takes one.
struct ArgStructure {
  bool operator==(const ArgStructure&) const = default;
};

// One item of a list: the kinds of ArgValue but a list.
using ArgItem = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, ArgStructure>;

// A list ("collapsed": [12, 40]), its items in order.
struct ArgList {
  std::vector<ArgItem> items;
  bool operator==(const ArgList&) const = default;
};

// null, true/false, a whole number ≥ 0, a negative whole number, any other
// number, a text, a structure or a list: the kinds as the message carried them.
using ArgValue =
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, ArgStructure, ArgList>;

class CommandArgs {
 public:
  void set(std::string name, ArgValue value) { args_.insert_or_assign(std::move(name), std::move(value)); }
  // Nothing when the message had no member of that name.
  const ArgValue* find(std::string_view name) const {
    const auto it = args_.find(name);
    return it == args_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, ArgValue, std::less<>> args_;
};

}  // namespace orbel
