// Answers the built-in window queries from the real GTK window.
#pragma once

#include <gtk/gtk.h>

#include "builtin_api.h"

namespace orbel {

class GtkWindowQueries : public WindowQueries {
 public:
  GtkWindowQueries();
  ~GtkWindowQueries() override;
  GtkWindowQueries(const GtkWindowQueries&) = delete;
  GtkWindowQueries& operator=(const GtkWindowQueries&) = delete;

  // The window is made after the built-in API; until then (and once it is
  // gone) the queries answer as for a hidden, empty window.
  void attach(GtkWindow* window);

  std::optional<WindowPoint> position() const override;
  WindowExtent size() const override;
  WindowState state() const override;
  std::string title() const override;
  std::string theme() const override;
  std::vector<MonitorInfo> monitors() const override;

 private:
  GtkWindow* window() const;  // a new reference, or null

  mutable GWeakRef window_;
};

}  // namespace orbel
