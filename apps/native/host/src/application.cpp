#include "host/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <iterator>
#include <set>
#include <utility>

#include "common/paths.hpp"
#include "host/ipc.hpp"
#include "host/origin.hpp"
#include "host/page_scripts.hpp"
#include "host_plugins/deep_link.hpp"
#include "host_plugins/process.hpp"
#include "host_plugins/url_scope.hpp"

namespace tallowmere::host {

namespace {

// Runs `fn` on the main thread: at once when called there, else from the
// main loop.
void on_main_thread(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Finishes a request of the app scheme. Main thread only.
void finish(WebKitURISchemeRequest* request, HttpAnswer answer) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), reason_phrase(answer.status));
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // Setting headers replaces the ones WebKit would derive, so Content-Type
  // goes in again.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

HttpAnswer plain(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text)}; }

// One IPC request waiting for its answer. The responder may run on any
// thread; the request is finished on the main thread, exactly once. A
// handler that drops its responder without answering still gets the page's
// promise settled.
class PendingCall {
 public:
  PendingCall(WebKitURISchemeRequest* request, std::string command)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), command_(std::move(command)) {}
  ~PendingCall() {
    if (!answered_.exchange(true)) {
      post(plain(500, "Command " + command_ + " ended without an answer"));
    } else {
      release();
    }
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  bool answer(HttpAnswer answer) {
    if (answered_.exchange(true)) return false;
    post(std::move(answer));
    return true;
  }

 private:
  void post(HttpAnswer answer) {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (!request) return;
    on_main_thread([request, answer = std::move(answer)]() mutable {
      finish(request, std::move(answer));
      g_object_unref(request);
    });
  }
  void release() {
    if (WebKitURISchemeRequest* request = std::exchange(request_, nullptr)) {
      on_main_thread([request] { g_object_unref(request); });
    }
  }

  WebKitURISchemeRequest* request_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

std::expected<std::string, std::string> read_all(GInputStream* stream) {
  std::string out;
  char buffer[65536];
  for (;;) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return std::unexpected(message);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

bridge::Headers read_headers(SoupMessageHeaders* headers) {
  bridge::Headers out;
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        auto& map = *static_cast<bridge::Headers*>(data);
        std::string key(name);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        auto [it, inserted] = map.emplace(key, value);
        if (!inserted) it->second += std::string(", ") + value;
      },
      &out);
  return out;
}

// A page download's path in the downloads folder: the suggested name reduced
// to its last part, or "name (n).ext" with the first n no file has taken, so
// that an earlier download is never overwritten. Empty when no name is free.
std::string free_download_path(const std::string& dir, const char* suggested) {
  std::string base = suggested ? suggested : "";
  auto slash = base.find_last_of('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") base = "download";
  std::string stem = base;
  std::string ext;
  auto dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    stem = base.substr(0, dot);
    ext = base.substr(dot);
  }
  for (int n = 0; n < 10000; ++n) {
    std::string name = n == 0 ? base : stem + " (" + std::to_string(n) + ")" + ext;
    std::string path = common::join_path(dir, name);
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return path;
  }
  return {};
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto dir = common::downloads_dir();
  if (!dir || g_mkdir_with_parents(dir->c_str(), 0700) != 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string path = free_download_path(*dir, suggested);
  gchar* uri = path.empty() ? nullptr : g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// The application handle given to handlers and the set-up hook.

// The directories come from the shared resolvers (an empty text when one
// cannot be resolved; the set-up hook asks resolve_data_dir() and reports the
// resolver's error). The application-group container is
// <XDG data home>/<team id>.com.brannoway.app; whoever writes into it creates
// it with mode 0700.
class HostHandle final : public bridge::AppHandle, public std::enable_shared_from_this<HostHandle> {
 public:
  std::string data_dir() const override { return common::app_data_dir().value_or(""); }
  std::expected<std::string, std::string> resolve_data_dir() const override { return common::app_data_dir(); }
  std::string downloads_dir() const override { return common::downloads_dir().value_or(""); }
  std::string app_group_dir() const override { return common::app_group_dir().value_or(""); }

  void emit(const std::string& event, const bridge::Json& payload) override {
    std::string script = event_script(event, payload);
    on_main_thread([self = shared_from_this(), script = std::move(script)] { self->deliver(script); });
  }

  // Main thread only.
  void attach(Application::Impl* impl) { impl_ = impl; }
  void detach() { impl_ = nullptr; }

 private:
  void deliver(const std::string& script);

  Application::Impl* impl_ = nullptr;
};

// ---------------------------------------------------------------------------

class WindowImpl final : public Window {
 public:
  WindowImpl(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  const std::string& label() const override { return label_; }

  Status unminimize() override {
    if (closing()) return std::unexpected(std::string("the window is closing"));
    gtk_window_deiconify(window_);
    return {};
  }
  Status show() override {
    if (closing()) return std::unexpected(std::string("the window is closing"));
    gtk_widget_show(GTK_WIDGET(window_));
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
      return std::unexpected(std::string("the window could not be shown"));
    }
    return {};
  }
  Status set_focus() override {
    if (closing()) return std::unexpected(std::string("the window is closing"));
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    if (!gtk_widget_get_realized(GTK_WIDGET(window_))) {
      return std::unexpected(std::string("the window has no surface to focus"));
    }
    return {};
  }

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  bool closing() const { return gtk_widget_in_destruction(GTK_WIDGET(window_)); }

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

struct Application::Impl {
  Application* owner = nullptr;
  Context context;
  std::vector<Plugin> plugins;
  SetupStep setup;
  Dispatch dispatch;
  bool automation = false;
  std::shared_ptr<HostHandle> handle;
  std::shared_ptr<bridge::StateRegistry> states;

  GtkApplication* gtk = nullptr;
  WebKitWebContext* web = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::vector<std::unique_ptr<WindowImpl>> windows;
  std::function<void(Application&, RunEvent)> on_event;
  bool ready = false;
  bool stopped = false;
  int exit_status = 0;
  bool main_view_given_to_automation = false;
  int automation_windows = 0;

  WindowImpl* find_window(std::string_view label) {
    for (auto& w : windows) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  WebKitWebView* main_view() {
    WindowImpl* w = find_window("main");
    return w ? w->view() : nullptr;
  }

  // Prints the reason and ends the event loop; run() returns status 101.
  void stop(const std::string& message) {
    std::cerr << message << std::endl;
    stopped = true;
    exit_status = 101;
    g_application_quit(G_APPLICATION(gtk));
  }

  void startup();
  void activate();
  int command_line(GApplicationCommandLine* command_line);
  WindowImpl* create_window(const WindowConfig& config, bool guard_navigation);
  void on_scheme_request(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  void handle_ipc(WebKitURISchemeRequest* request);
#if TALLOWMERE_TEST_BUILD
  WebKitWebView* automation_view();
#endif
};

void HostHandle::deliver(const std::string& script) {
  if (!impl_) return;
  WebKitWebView* view = impl_->main_view();
  if (!view) return;
  const char* uri = webkit_web_view_get_uri(view);
  // Events are for the application's own page only.
  if (!uri || !is_app_origin(uri)) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Start-up

void Application::Impl::startup() {
  WebKitWebsiteDataManager* data = nullptr;
  // Page storage lives in the application data directory; without one the
  // set-up hook stops the program, so the page runs without storage until then.
  auto dir = common::app_data_dir();
  std::string storage = dir ? common::join_path(*dir, "webview") : std::string();
  if (dir && common::create_private_dirs(storage)) {
    std::string cache = common::join_path(common::join_path(g_get_user_cache_dir(), context.config.identifier), "webview");
    data = webkit_website_data_manager_new("base-data-directory", storage.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(
      web, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->on_scheme_request(request); },
      this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), scheme.c_str());
  // Page downloads (a report, an export) go to the downloads folder under a free name.
  g_signal_connect(web, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
                   }),
                   nullptr);

  content = webkit_user_content_manager_new();
  std::string allow = app_url("/*");
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string script = internals_script({
      .platform = "linux",
      .app_name = context.config.product_name,
      .app_version = context.config.version,
      .ipc_path = app_url(kIpcPrefix),
      .server_origin = plugins::test_server_origin(),
  });
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  std::vector<std::string> more{opener_script()};
#if TALLOWMERE_TEST_BUILD
  more.push_back(plugins::deep_link_report_script());
#endif
  for (const auto& extra : more) {
    WebKitUserScript* added = webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, added);
    webkit_user_script_unref(added);
  }

#if TALLOWMERE_TEST_BUILD
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, impl->context.config.product_name.c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          return static_cast<Impl*>(self)->automation_view();
                                        }),
                                        self);
                     }),
                     this);
  }
#endif
}

#if TALLOWMERE_TEST_BUILD
// The driver's first browsing context is the main window; any further one is
// a window of its own, which can never call commands.
WebKitWebView* Application::Impl::automation_view() {
  if (!main_view_given_to_automation) {
    if (WebKitWebView* view = main_view()) {
      main_view_given_to_automation = true;
      return view;
    }
  }
  WindowConfig extra{
      .label = "automation-" + std::to_string(++automation_windows),
      .title = context.config.product_name,
      .page = "",
      .width = 800,
      .height = 600,
      .min_width = 0,
      .min_height = 0,
  };
  return create_window(extra, false)->view();
}
#endif

WindowImpl* Application::Impl::create_window(const WindowConfig& config, bool guard_navigation) {
  GtkWidget* window = gtk_application_window_new(gtk);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
#if TALLOWMERE_TEST_BUILD
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
#endif
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto owned = std::make_unique<WindowImpl>(config.label, GTK_WINDOW(window), view);
  WindowImpl* result = owned.get();
  windows.push_back(std::move(owned));

  if (guard_navigation) {
    // Only pages of the app origin load in this window; everything else
    // (links, redirects, window.open targets) is refused here.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                       if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                           is_allowed_navigation(uri)) {
                         return FALSE;
                       }
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }),
                     nullptr);
  }
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window);
  struct DestroyData {
    Impl* impl;
    WindowImpl* window;
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* d = static_cast<DestroyData*>(data);
        auto& list = d->impl->windows;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& w) { return w.get() == d->window; }),
                   list.end());
      }),
      new DestroyData{this, result}, [](gpointer data, GClosure*) { delete static_cast<DestroyData*>(data); },
      GConnectFlags(0));

  if (!config.page.empty()) webkit_web_view_load_uri(view, app_url(config.page).c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return result;
}

void Application::Impl::activate() {
  if (stopped) return;
  if (ready) {
    if (on_event) on_event(*owner, RunEvent::Reopen);
    return;
  }
  ready = true;
  for (const auto& config : context.config.windows) create_window(config, true);
  auto guarded = [this](const SetupStep& step) -> Status {
    try {
      return step(*owner);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  };
  for (const auto& plugin : plugins) {
    if (!plugin.setup) continue;
    if (auto result = guarded(plugin.setup); !result) {
      stop("Failed to setup app: failed to initialize plugin " + plugin.name + ": " + result.error());
      return;
    }
  }
  if (setup) {
    if (auto result = guarded(setup); !result) {
      stop(setup_failure_message(result.error()));
      return;
    }
  }
  if (on_event) on_event(*owner, RunEvent::Ready);
}

int Application::Impl::command_line(GApplicationCommandLine* command_line) {
  if (!g_application_command_line_get_is_remote(command_line)) {
    g_application_activate(G_APPLICATION(gtk));
    return stopped ? exit_status : 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  for (const auto& plugin : plugins) {
    if (plugin.on_second_instance) plugin.on_second_instance(*owner, args, cwd ? cwd : "");
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The app scheme: embedded assets and commands

void Application::Impl::on_scheme_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && is_ipc_path(path)) {
    handle_ipc(request);
  } else {
    serve_asset(request);
  }
}

void Application::Impl::serve_asset(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view m = method ? method : "GET";
  if (m != "GET" && m != "HEAD") return finish(request, plain(405, "Method not allowed"));
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_origin(uri)) return finish(request, plain(404, "Not found"));
  const char* path = webkit_uri_scheme_request_get_path(request);
  const Asset* asset = context.assets.resolve(path ? path : "/");
  if (!asset) return finish(request, plain(404, "Not found"));
  auto bytes = decompress(*asset);
  if (!bytes) return finish(request, plain(500, bytes.error()));
  finish(request, {200, std::string(asset->mime), std::move(*bytes)});
}

void Application::Impl::handle_ipc(WebKitURISchemeRequest* request) {
  IpcCall call;
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  call.path = path ? path : "";
  call.method = method ? method : "GET";
  call.request_uri = uri ? uri : "";
  call.headers = read_headers(webkit_uri_scheme_request_get_http_headers(request));
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  call.from_main_window = view != nullptr && view == main_view();
  if (view) {
    const char* page = webkit_web_view_get_uri(view);
    call.page_uri = page ? page : "";
  }
  auto checked = ipc_request(std::move(call));
  if (!checked) return finish(request, std::move(checked.error()));
  bridge::Request command = std::move(*checked);

  // The body is already in memory (WebKit hands over the page's bytes), so
  // it is read here, which also keeps commands in the order they arrived.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    auto bytes = read_all(body);
    g_object_unref(body);
    if (!bytes) return finish(request, plain(400, "Cannot read the request body: " + bytes.error()));
    command.body = std::move(*bytes);
  }

  std::string name = command.command;
  auto pending = std::make_shared<PendingCall>(request, name);
  bridge::Responder respond = [pending](bridge::Response response) { pending->answer(ipc_answer(response)); };
  // Handlers answer errors as values; anything thrown still settles the
  // page's call instead of unwinding through WebKit.
  try {
    bool handled = dispatch ? dispatch(std::move(command), std::move(respond)) : false;
    if (!handled) pending->answer(command_not_found(name));
  } catch (const std::exception& e) {
    pending->answer(plain(500, e.what()));
  }
}

// ---------------------------------------------------------------------------
// Builder

struct Builder::Pieces {
  std::vector<Plugin> plugins;
  SetupStep setup;
  Dispatch dispatch;
  bool automation = false;
  std::shared_ptr<HostHandle> handle = std::make_shared<HostHandle>();
  std::shared_ptr<bridge::StateRegistry> states = std::make_shared<bridge::StateRegistry>();
};

Builder::Builder() : parts_(std::make_unique<Pieces>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(Plugin plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(SetupStep hook) {
  parts_->setup = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(Dispatch dispatch) {
  parts_->dispatch = std::move(dispatch);
  return *this;
}
#if TALLOWMERE_TEST_BUILD
Builder& Builder::automation(bool enabled) {
  parts_->automation = enabled;
  return *this;
}
#endif

std::shared_ptr<bridge::AppHandle> Builder::handle() const { return parts_->handle; }
std::shared_ptr<bridge::StateRegistry> Builder::states() const { return parts_->states; }

std::optional<std::string> check_plugin_name(std::string_view name) {
  if (name.empty()) return "a plugin needs a name";
  if (!(name.front() >= 'a' && name.front() <= 'z')) {
    return "plugin name \"" + std::string(name) + "\" must begin with a lower-case letter";
  }
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return "plugin name \"" + std::string(name) + "\" may hold only a-z, 0-9 and -";
    }
  }
  return std::nullopt;
}

Plugin single_instance(SecondInstance callback) {
  return Plugin{.name = "single-instance", .setup = {}, .on_second_instance = std::move(callback)};
}

std::optional<std::string> validate_config(const Config& c) {
  if (c.product_name.empty()) return "the product name is empty";
  if (c.version.empty()) return "the version is empty";
  if (!g_application_id_is_valid(c.identifier.c_str())) {
    return "\"" + c.identifier + "\" is not a valid application identifier";
  }
  std::set<std::string> labels;
  for (const auto& w : c.windows) {
    if (w.label.empty()) return "a window has no label";
    if (!labels.insert(w.label).second) return "window label \"" + w.label + "\" is used twice";
    if (w.width <= 0 || w.height <= 0) return "window \"" + w.label + "\" has no size";
    if (w.min_width > w.width || w.min_height > w.height) {
      return "window \"" + w.label + "\" is smaller than its minimum size";
    }
    if (!w.page.starts_with("/")) return "window \"" + w.label + "\" has no page path";
  }
  return std::nullopt;
}

std::expected<std::unique_ptr<Application>, std::string> Builder::build(Context context) {
  if (auto problem = validate_config(context.config)) return std::unexpected(*problem);
  if (context.assets.find("/index.html") == nullptr) {
    return std::unexpected(std::string("the embedded assets hold no /index.html"));
  }
  std::set<std::string> names;
  for (const auto& p : parts_->plugins) {
    if (auto problem = check_plugin_name(p.name)) return std::unexpected(*problem);
    if (!names.insert(p.name).second) return std::unexpected("plugin " + p.name + " is registered twice");
  }
  if (!parts_->dispatch) return std::unexpected(std::string("no command dispatcher is installed"));

  auto impl = std::make_unique<Application::Impl>();
  impl->context = std::move(context);
  impl->plugins = std::move(parts_->plugins);
  impl->setup = std::move(parts_->setup);
  impl->dispatch = std::move(parts_->dispatch);
  impl->automation = parts_->automation;
  impl->handle = parts_->handle;
  impl->states = parts_->states;
  return std::unique_ptr<Application>(new Application(std::move(impl)));
}

// ---------------------------------------------------------------------------
// Application

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

Application::~Application() { impl_->handle->detach(); }

bridge::AppHandle& Application::handle() { return *impl_->handle; }
bridge::StateRegistry& Application::states() { return *impl_->states; }
const Config& Application::config() const { return impl_->context.config; }

Status Application::show() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || gdk_display_is_closed(display)) return std::unexpected(std::string("no display connection"));
  for (auto& w : impl_->windows) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w->window()))) gtk_widget_show(GTK_WIDGET(w->window()));
  }
  return {};
}

Window* Application::get_window(std::string_view label) { return impl_->find_window(label); }

int Application::run(const std::vector<std::string>& args, std::function<void(Application&, RunEvent)> on_event) {
  Impl& impl = *impl_;
  impl.on_event = std::move(on_event);
  bool unique = !impl.automation && std::any_of(impl.plugins.begin(), impl.plugins.end(),
                                                [](const Plugin& p) { return bool(p.on_second_instance); });
  int flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!unique) flags |= G_APPLICATION_NON_UNIQUE;
  impl.gtk = gtk_application_new(impl.context.config.identifier.c_str(), GApplicationFlags(flags));
  g_set_application_name(impl.context.config.product_name.c_str());
  impl.handle->attach(&impl);

  g_signal_connect(impl.gtk, "startup",
                   G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Impl*>(self)->startup(); }), &impl);
  g_signal_connect(impl.gtk, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Impl*>(self)->activate(); }), &impl);
  g_signal_connect(impl.gtk, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* command_line, gpointer self) -> int {
                     return static_cast<Impl*>(self)->command_line(command_line);
                   }),
                   &impl);

  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  if (copy.empty()) copy.push_back("tallowmere-native");
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(impl.gtk), static_cast<int>(copy.size()), argv.data());
  if (impl.stopped) status = impl.exit_status;

  impl.handle->detach();
  while (!impl.windows.empty()) gtk_widget_destroy(GTK_WIDGET(impl.windows.back()->window()));
  g_clear_object(&impl.content);
  g_clear_object(&impl.web);
  g_clear_object(&impl.gtk);
  return status;
}

std::string setup_failure_message(std::string_view error) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

std::vector<std::string> process_arguments() { return plugins::launch_arguments(); }

}  // namespace tallowmere::host
