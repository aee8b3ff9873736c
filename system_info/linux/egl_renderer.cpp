#include "egl_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

namespace orbel {

namespace {

// glGetString and GL_RENDERER, without pulling in a GL header or library:
// the function comes from eglGetProcAddress.
using GetStringFn = const unsigned char* (*)(unsigned int);
constexpr unsigned int kGlRenderer = 0x1F01;

bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

struct ApiChoice {
  EGLenum api;
  EGLint renderable_bit;
  const EGLint* context_attribs;
};

constexpr EGLint kEs2Attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
constexpr EGLint kNoAttribs[] = {EGL_NONE};

// GLES first: every EGL driver has it, and it is what the web view renders with.
constexpr std::array<ApiChoice, 2> kApis{{
    {EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT, kEs2Attribs},
    {EGL_OPENGL_API, EGL_OPENGL_BIT, kNoAttribs},
}};

std::optional<std::string> renderer_of_current_context() {
  const auto get_string = reinterpret_cast<GetStringFn>(eglGetProcAddress("glGetString"));
  if (get_string == nullptr) return std::nullopt;
  const unsigned char* text = get_string(kGlRenderer);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text));
}

// No surface at all: the renderer string needs a current context, nothing more.
std::optional<std::string> renderer_with_context(EGLDisplay display) {
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!has_extension(extensions, "EGL_KHR_surfaceless_context")) return std::nullopt;
  const bool configless = has_extension(extensions, "EGL_KHR_no_config_context") ||
                          has_extension(extensions, "EGL_MESA_configless_context");
  for (const ApiChoice& choice : kApis) {
    if (eglBindAPI(choice.api) != EGL_TRUE) continue;
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!configless) {
      // A surface type mask of 0 matches every config, pbuffer-only ones included.
      const EGLint wanted[] = {EGL_RENDERABLE_TYPE, choice.renderable_bit, EGL_SURFACE_TYPE, 0, EGL_NONE};
      EGLint count = 0;
      if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count < 1) continue;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, choice.context_attribs);
    if (context == EGL_NO_CONTEXT) continue;
    std::optional<std::string> renderer;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
      renderer = renderer_of_current_context();
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    if (renderer) return renderer;
  }
  return std::nullopt;
}

std::optional<std::string> renderer_of_display(EGLDisplay display) {
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  // A display that another part of the process already initialised is theirs:
  // terminating it would pull it from under them.
  const bool initialised_before = eglQueryString(display, EGL_VERSION) != nullptr;
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return std::nullopt;
  std::optional<std::string> renderer = renderer_with_context(display);
  if (!initialised_before) eglTerminate(display);
  return renderer;
}

EGLDisplay surfaceless_display() {
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client_extensions, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  const auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return EGL_NO_DISPLAY;
  return get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

std::optional<std::string> query_on_this_thread() {
  // The default display is the one the desktop shows (X11 or Wayland), so its
  // driver is the display's GPU; surfaceless serves when there is no display.
  std::optional<std::string> renderer = renderer_of_display(eglGetDisplay(EGL_DEFAULT_DISPLAY));
  if (!renderer) renderer = renderer_of_display(surfaceless_display());
  eglReleaseThread();
  return renderer;
}

// Set once a query has not come back in time; that driver is not asked again.
std::atomic<bool> g_query_stuck{false};

}  // namespace

std::optional<std::string> query_egl_renderer(std::chrono::milliseconds timeout) {
  if (g_query_stuck.load()) return std::nullopt;
  // Shared, so a worker left behind still has somewhere to put its answer.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> future = answer->get_future();
  std::thread worker;
  try {
    worker = std::thread([answer] {
      try {
        answer->set_value(query_on_this_thread());
      } catch (...) {
        answer->set_exception(std::current_exception());
      }
    });
  } catch (const std::exception&) {
    return std::nullopt;  // no thread to be had: no answer
  }
  if (future.wait_for(timeout) != std::future_status::ready) {
    g_query_stuck.store(true);
    worker.detach();
    return std::nullopt;
  }
  worker.join();
  try {
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orbel
