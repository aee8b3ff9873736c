#include "page_view.h"

#include <malloc.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "asset_request.h"
#include "automation.h"
#include "bridge_script.h"
#include "display_setup.h"

namespace orbel {

namespace {

constexpr const char* kScheme = kPageScheme.data();

// What the view's signal handlers share; freed with the view.
struct PageView {
  PageViewSetup setup;
  bool loaded = false;
};

// The answers waiting for the page, and the one main-loop source that hands
// them over. Answers come from the command worker, the opener or a plug-in's
// own thread, and from the main thread itself; the view is only touched on
// the main thread, which runs the default main context.
//
// The source runs below input and drawing (G_PRIORITY_DEFAULT_IDLE), so
// typing and clicks go first however many answers wait, and it holds the
// main thread for at most kAnswerSlice at a time. Scripts go over in batches
// of about kAnswerBatchBytes: one evaluation costs the main thread far more
// than the bytes it carries. Each answer in a batch is its own try block, so
// a page function that throws loses no other answer.
class AnswerQueue : public std::enable_shared_from_this<AnswerQueue> {
 public:
  explicit AnswerQueue(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
  ~AnswerQueue() { g_weak_ref_clear(&view_); }
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // From any thread. Not g_main_context_invoke: from a thread that manages to
  // acquire the default context (between two iterations of the loop, or once
  // it has quit) it would run the script right there, off the main thread.
  void push(std::string script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    if (scheduled_) return;
    scheduled_ = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(source, drain, new std::shared_ptr<AnswerQueue>(shared_from_this()),
                          [](gpointer data) { delete static_cast<std::shared_ptr<AnswerQueue>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }

 private:
  static constexpr gint64 kAnswerSliceUs = 8000;
  static constexpr std::size_t kAnswerBatchBytes = 256 * 1024;
  static constexpr std::size_t kTrimAfterAnswers = 1000;

  static gboolean drain(gpointer data) {
    AnswerQueue& queue = **static_cast<std::shared_ptr<AnswerQueue>*>(data);
    const gint64 start = g_get_monotonic_time();
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&queue.view_));
    bool more = true;
    while (more && g_get_monotonic_time() - start < kAnswerSliceUs) {
      std::string batch = queue.take_batch(more);
      if (view && !batch.empty()) {
        webkit_web_view_evaluate_javascript(view, batch.c_str(), static_cast<gssize>(batch.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    }
    if (view) g_object_unref(view);
    if (!more && queue.handed_since_trim_ >= kTrimAfterAnswers) {
      // A burst has been handed over: its scripts, made on the worker's
      // threads and freed here, leave free blocks in their heaps; give them back.
      queue.handed_since_trim_ = 0;
      malloc_trim(0);
    }
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Up to a batch's worth of scripts (at least one); `more` says whether any
  // are left. When none are, the source ends under the same lock, so the next
  // push starts a new one.
  std::string take_batch(bool& more) {
    std::deque<std::string> taken;
    std::size_t bytes = 0;
    {
      std::lock_guard lock(mutex_);
      // A large answer goes alone: joined with others it was seen not to
      // reach the page under WebDriver.
      const auto alone = [](const std::string& s) { return s.size() >= kAnswerBytes; };
      while (!scripts_.empty() && (taken.empty() || (bytes + scripts_.front().size() <= kAnswerBatchBytes &&
                                                     !alone(scripts_.front()) && !alone(taken.front())))) {
        bytes += scripts_.front().size();
        taken.push_back(std::move(scripts_.front()));
        scripts_.pop_front();
      }
      more = !scripts_.empty();
      handed_since_trim_ += taken.size();
      if (!more) scheduled_ = false;
    }
    if (taken.size() == 1) return std::move(taken.front());
    std::string batch;
    batch.reserve(bytes + taken.size() * 48);
    for (const std::string& script : taken) {
      batch += "try{";
      batch += script;
      batch += "}catch(e){console.error(e);}";
    }
    return batch;
  }

  GWeakRef view_;
  std::mutex mutex_;
  std::deque<std::string> scripts_;
  bool scheduled_ = false;
  std::size_t handed_since_trim_ = 0;  // main thread only
};

// Every message of one view answers through the view's one queue.
ScriptSink script_sink_for(WebKitWebView* view) {
  auto* queue = static_cast<std::shared_ptr<AnswerQueue>*>(g_object_get_data(G_OBJECT(view), "orbel-answers"));
  if (!queue) {
    queue = new std::shared_ptr<AnswerQueue>(std::make_shared<AnswerQueue>(view));
    g_object_set_data_full(G_OBJECT(view), "orbel-answers", queue,
                           [](gpointer q) { delete static_cast<std::shared_ptr<AnswerQueue>*>(q); });
  }
  return [queue = *queue](std::string script) { queue->push(std::move(script)); };
}

void answer_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* config = static_cast<const AppConfig*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only the page origin is answered; other hosts of the scheme are no part of it.
  if (!is_page_origin(uri)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of this program", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* answer = new AssetResponse(answer_asset_request(config->assets, uri));
  GBytes* bytes = g_bytes_new_with_free_func(answer->body.data(), answer->body.size(),
                                             [](gpointer a) { delete static_cast<AssetResponse*>(a); }, answer);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A link or window.open that asks for a new window: the desktop opens it when
// the link-opening scope admits it; the page itself never leaves.
void open_outside(const PageView& page, const char* uri) {
  if (!page.setup.builtin || !uri) return;
  HostCommand open;
  open.cmd = "open";
  open.module = "Shell";
  open.args["path"] = uri;
  page.setup.builtin->handle(open, [](CommandAnswer answer) {
    if (!answer.ok) g_debug("new-window link not opened: %s", answer.json.c_str());
  });
}

const char* action_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* page = static_cast<const PageView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = action_uri(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_outside(*page, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (uri && is_page_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  open_outside(*static_cast<const PageView*>(data), action_uri(action));
  return nullptr;  // there is one window, and it stays the only one
}

void on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  auto* page = static_cast<PageView*>(g_object_get_data(G_OBJECT(view), "orbel-page"));
  if (!page) return;
  char* text = jsc_value_to_string(value);
  const char* uri = webkit_web_view_get_uri(view);
  page->setup.handler.handle(text ? text : "", uri ? uri : "", script_sink_for(view));
  g_free(text);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PageView*>(data)->loaded = true;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* page = static_cast<PageView*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process exceeded its memory limit"
                    : reason == WEBKIT_WEB_PROCESS_CRASHED              ? "the web process crashed"
                                                                        : "the web process ended";
  if (!page->loaded && page->setup.on_start_failure) {
    auto fail = std::move(page->setup.on_start_failure);
    page->setup.on_start_failure = nullptr;
    fail(why);
    return;
  }
  // Once the page has shown, a lost web process only costs a reload.
  g_warning("%s; reloading the page", why);
  page->loaded = false;
  webkit_web_view_reload(view);
}

WebKitNetworkSession* make_network_session(const PageViewSetup& setup, WebKitWebContext* context) {
  if (setup.automation) {
    // Automation runs keep no profile: WebKit hands out an ephemeral session.
    if (WebKitNetworkSession* session = webkit_web_context_get_network_session_for_automation(context)) {
      return WEBKIT_NETWORK_SESSION(g_object_ref(session));
    }
  }
  const std::string_view id = setup.config.package.identifier;
  const auto data_dir = profile_dir(g_get_user_data_dir(), id);
  const auto cache_dir = profile_dir(g_get_user_cache_dir(), id);
  if (!data_dir && !cache_dir) {
    return WEBKIT_NETWORK_SESSION(g_object_ref(webkit_network_session_get_default()));
  }
  return webkit_network_session_new(data_dir ? data_dir->c_str() : nullptr, cache_dir ? cache_dir->c_str() : nullptr);
}

// On a software rasteriser (llvmpipe and the like) accelerated compositing
// draws every layer on the CPU and then composites it again, costing far more
// than painting the page directly; with a real GPU WebKit's default stays.
void choose_compositing(WebKitWebView* view) {
  if (!display_renders_in_software()) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

std::optional<std::string> profile_dir(const char* base, std::string_view identifier) {
  if (!base || !*base || !g_path_is_absolute(base)) return std::nullopt;
  char* joined = g_build_filename(base, std::string(identifier).c_str(), nullptr);
  std::string dir = joined;
  g_free(joined);
  return dir;
}

GtkWidget* create_page_view(PageViewSetup setup) {
  auto* page = new PageView{std::move(setup)};
  const PageViewSetup& s = page->setup;

  WebKitWebContext* context = webkit_web_context_new();
  // The configuration outlives every context; the handler needs nothing else.
  webkit_web_context_register_uri_scheme(context, kScheme, answer_asset, const_cast<AppConfig*>(&s.config), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (s.automation) allow_automation(context);

  WebKitNetworkSession* session = make_network_session(s, context);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source(bridge_script_source());
  WebKitUserScript* bridge =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler(content, kBridgeChannel, nullptr);

  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session", session,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              s.automation ? TRUE : FALSE, nullptr));
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  // The view keeps the context, session and content manager alive.
  g_object_unref(context);
  g_object_unref(session);
  g_object_unref(content);

  g_object_set_data_full(G_OBJECT(view), "orbel-page", page, [](gpointer p) { delete static_cast<PageView*>(p); });
  g_signal_connect_object(content, (std::string("script-message-received::") + kBridgeChannel).c_str(), G_CALLBACK(on_script_message), view,
                          static_cast<GConnectFlags>(0));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), page);
  g_signal_connect(view, "create", G_CALLBACK(on_create), page);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), page);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), page);
  if (s.automation) serve_automation(context, view);

  choose_compositing(view);
  const std::string page_uri = std::string(kPageOrigin) + "/" + std::string(s.config.main_window.page);
  webkit_web_view_load_uri(view, page_uri.c_str());
  return widget;
}

}  // namespace orbel
