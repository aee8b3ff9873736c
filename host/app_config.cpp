#include "app_config.h"

namespace orbel {

const AppConfig& app_config() {
  static const AppConfig config{{}, {}, page_assets(), builtin_api_policy(), {}};
  return config;
}

}  // namespace orbel
