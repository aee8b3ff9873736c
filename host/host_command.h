// One parsed message from the page, as the host routes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orbel {

struct HostCommand {
  std::string cmd;
  std::uint64_t callback = 0;  // the page's success function is window["_" + callback]
  std::uint64_t error = 0;     // and its error function window["_" + error]
  // Present only on calls of the built-in script API.
  std::optional<std::string> module;
  // Every other member of the message, kept together.
  nlohmann::json args = nlohmann::json::object();
};

}  // namespace orbel
