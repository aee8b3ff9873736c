// The plug-ins registered at start-up, by name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "command.h"

namespace orbel {

class PluginRegistry {
 public:
  // A name already registered has its plug-in replaced.
  void add(std::string name, std::shared_ptr<Plugin> plugin) { plugins_[std::move(name)] = std::move(plugin); }
  // The pointer is borrowed from the registry's shared ownership, so keep the registry alive while
  // using it. Null for an unknown name.
  Plugin* find(std::string_view name) const {
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second.get();
  }

 private:
  std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
};

}  // namespace orbel
