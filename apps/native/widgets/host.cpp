#include "host.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reload_watch.hpp"
#include "render.hpp"
#include "timeline.hpp"
#include "views.hpp"

namespace tallowmere::extension {
namespace {

constexpr const char* kApplicationId = "com.brannoway.app.widgets";
constexpr double kCornerRadius = 20;
// How often the placed widgets' moments are compared with the wall clock.
constexpr guint kTickMilliseconds = 30'000;

struct Host;

// One widget on the desktop (or its preview in the gallery).
struct Placed {
  Host* host = nullptr;
  WidgetKind kind = WidgetKind::FireProgress;
  Family family = Family::Small;
  bool preview = false;
  GtkWidget* area = nullptr;
  FireProgressEntry entry;
  // The timeline's reload date and the moment the staleness badge appears, both
  // on the wall clock: the host's tick compares them with the current instant,
  // so a suspend does not push them back by the time asleep.
  std::optional<Instant> reload_at;
  std::optional<Instant> stale_at;
  std::string placement;  // last reported position (test builds)
  std::optional<std::string> badge_reported;  // last reported staleness badge (test builds)
};

struct Host {
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  FireProgressProvider provider;
  std::vector<std::unique_ptr<Placed>> widgets;
  std::unique_ptr<ReloadWatch> watch;
  std::optional<Scheme> desktop_scheme;  // the desktop's own preference, when it states one
  GDBusConnection* bus = nullptr;
  guint portal_signal = 0;
  guint tick = 0;
  GDBusConnection* system_bus = nullptr;
  guint sleep_signal = 0;
  GCancellable* cancellable = g_cancellable_new();
};

#if TALLOWMERE_TEST_BUILD
void report(const std::string& kind, const nlohmann::json& payload) {
  std::cout << kind << ' ' << payload.dump() << '\n' << std::flush;
}
#endif

Scheme current_scheme(const Host& host) {
  if (host.desktop_scheme) return *host.desktop_scheme;
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? Scheme::Dark : Scheme::Light;
}

void redraw_all(Host& host) {
  for (auto& w : host.widgets) gtk_widget_queue_draw(w->area);
}

// The freedesktop appearance setting: 1 prefers dark, 2 prefers light,
// anything else states no preference.
void apply_color_scheme(Host& host, GVariant* value) {
  std::optional<Scheme> scheme;
  // Older portals answer "Read" with the value wrapped once more.
  GVariant* inner = value ? g_variant_ref(value) : nullptr;
  while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    guint32 v = g_variant_get_uint32(inner);
    if (v == 1) scheme = Scheme::Dark;
    if (v == 2) scheme = Scheme::Light;
  }
  if (inner) g_variant_unref(inner);
  host.desktop_scheme = scheme;
  redraw_all(host);
}

void read_portal_setting(Host& host, const char* method);

void on_portal_read(GObject* source, GAsyncResult* result, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // A portal without "ReadOne" still has "Read"; without a portal, GTK's
    // own setting decides.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) read_portal_setting(host, "Read");
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply_color_scheme(host, value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void read_portal_setting(Host& host, const char* method) {
  g_dbus_connection_call(host.bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", method,
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, host.cancellable, on_portal_read, &host);
}

void on_portal_setting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer data) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
    apply_color_scheme(*static_cast<Host*>(data), value);
  g_variant_unref(value);
}

void watch_color_scheme(Host& host) {
  g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                           G_CALLBACK(+[](Host* h) { redraw_all(*h); }), &host);
  host.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!host.bus) return;
  host.portal_signal = g_dbus_connection_signal_subscribe(
      host.bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting, &host, nullptr);
  read_portal_setting(host, "ReadOne");
}

void load(Placed& w);

// The FIRE widget shows the staleness badge from a fixed moment on: draw again
// then, when that comes before the next timeline.
void schedule_stale_redraw(Placed& w, Instant reload_after) {
  w.stale_at.reset();
  if (w.kind != WidgetKind::FireProgress || !w.entry.snapshot) return;
  Instant stale = staleFrom(*w.entry.snapshot);
  if (stale <= w.host->provider.now() || stale >= reload_after) return;
  w.stale_at = stale;
}

// Compares every placed widget's moments with the wall clock: a reload date
// that has passed asks for a new timeline, a staleness moment that has passed
// draws the widget again.
void check_moments(Host& host) {
  Instant now = host.provider.now();
  for (auto& w : host.widgets) {
    if (w->preview) continue;
    if (w->reload_at && now >= *w->reload_at) {
      load(*w);
      continue;
    }
    if (w->stale_at && now >= *w->stale_at) {
      w->stale_at.reset();
      gtk_widget_queue_draw(w->area);
    }
  }
}

gboolean on_tick(gpointer data) {
  check_moments(*static_cast<Host*>(data));
  return G_SOURCE_CONTINUE;
}

// logind announces the end of a suspend with PrepareForSleep(false).
void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                          gpointer data) {
  gboolean sleeping = FALSE;
  g_variant_get(params, "(b)", &sleeping);
  if (!sleeping) check_moments(*static_cast<Host*>(data));
}

// A short tick on the main loop, plus the resume signal where there is a system bus.
void watch_clock(Host& host) {
  guint interval_ms = kTickMilliseconds;
#if TALLOWMERE_TEST_BUILD
  if (const char* value = std::getenv("TALLOWMERE_WIDGET_TICK_MS")) {
    long parsed = std::strtol(value, nullptr, 10);
    if (parsed > 0 && parsed < 3'600'000) interval_ms = static_cast<guint>(parsed);
  }
#endif
  host.tick = g_timeout_add(interval_ms, on_tick, &host);
  host.system_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!host.system_bus) return;
  host.sleep_signal = g_dbus_connection_signal_subscribe(
      host.system_bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, &host, nullptr);
}

// Asks the provider for what the widget shows now: a timeline for a placed
// widget (and a timer for its reload date), a snapshot for a gallery preview.
void load(Placed& w) {
  Host& host = *w.host;
  TimelineContext context{w.family, w.preview};
  if (w.preview) {
    host.provider.getSnapshot(context, [&](FireProgressEntry entry) { w.entry = std::move(entry); });
  } else {
    host.provider.getTimeline(context, [&](Timeline timeline) {
      w.entry = timeline.entries.front();
      w.reload_at = timeline.reloadAfter;
      schedule_stale_redraw(w, timeline.reloadAfter);
#if TALLOWMERE_TEST_BUILD
      nlohmann::json entries = nlohmann::json::array();
      for (const auto& e : timeline.entries) entries.push_back(encode(e));
      report("timeline", {{"kind", kindName(w.kind)},
                          {"family", familyName(w.family)},
                          {"entries", std::move(entries)},
                          {"reloadAfter", formatInstant(timeline.reloadAfter)}});
#endif
    });
  }
  gtk_widget_queue_draw(w.area);
}

void reload_all(Host& host) {
  for (auto& w : host.widgets) load(*w);
}

#if TALLOWMERE_TEST_BUILD
// Where the widget sits in the window, reported once it is drawn and whenever it moves.
void report_placement(GtkWidget* area, Placed* w) {
  int x = 0, y = 0;
  GtkWidget* top = gtk_widget_get_toplevel(area);
  if (!gtk_widget_translate_coordinates(area, top, 0, 0, &x, &y)) return;
  nlohmann::json where = {{"kind", kindName(w->kind)},
                          {"family", familyName(w->family)},
                          {"preview", w->preview},
                          {"x", x},
                          {"y", y},
                          {"width", gtk_widget_get_allocated_width(area)},
                          {"height", gtk_widget_get_allocated_height(area)}};
  std::string text = where.dump();
  if (text == w->placement) return;
  w->placement = text;
  report("placed", where);
}
#endif

gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* w = static_cast<Placed*>(data);
  Host& host = *w->host;
  Scheme scheme = current_scheme(host);
  Size size = familySize(w->family);
  double scale_x = gtk_widget_get_allocated_width(area) / size.width;
  double scale_y = gtk_widget_get_allocated_height(area) / size.height;
  cairo_save(cr);
  cairo_scale(cr, scale_x, scale_y);
  cairo_new_sub_path(cr);
  double r = kCornerRadius;
  cairo_arc(cr, size.width - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, size.width - r, size.height - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, size.height - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_clip(cr);
  AtkObject* accessible = gtk_widget_get_accessible(area);
  if (w->kind == WidgetKind::FireProgress) {
    FireView view = fireView(w->entry, w->family, scheme, host.provider.now());
    paintFire(cr, view, size);
#if TALLOWMERE_TEST_BUILD
    // The staleness badge as drawn, reported whenever it changes.
    std::string badge = view.header.trailing.value_or("");
    if (!w->preview && w->badge_reported != badge) {
      w->badge_reported = badge;
      report("badge", {{"family", familyName(w->family)}, {"badge", badge}});
    }
#endif
    // The ring is one accessible element named by its text.
    std::string name = view.ring ? view.ring->text : view.header.title;
    if (accessible && name != (atk_object_get_name(accessible) ?: "")) atk_object_set_name(accessible, name.c_str());
  } else {
    PeriodView view = periodView(w->entry, w->family, scheme);
    paintPeriod(cr, view, size);
    if (accessible && view.header.title != (atk_object_get_name(accessible) ?: ""))
      atk_object_set_name(accessible, view.header.title.c_str());
  }
  cairo_restore(cr);
#if TALLOWMERE_TEST_BUILD
  report_placement(area, w);
#endif
  return TRUE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Placed*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  std::string_view link = w->kind == WidgetKind::FireProgress ? kFireDeepLink : kDashboardDeepLink;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(w->area));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(link).c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
    std::cerr << "Unable to open " << link << ": " << (error ? error->message : "") << '\n';
    if (error) g_error_free(error);
  }
  g_object_unref(context);
  return TRUE;
}


GtkWidget* add_widget(Host& host, WidgetKind kind, Family family, bool preview) {
  auto w = std::make_unique<Placed>();
  w->host = &host;
  w->kind = kind;
  w->family = family;
  w->preview = preview;
  w->area = gtk_drawing_area_new();
  Size size = familySize(family);
  gtk_widget_set_size_request(w->area, static_cast<int>(size.width), static_cast<int>(size.height));
  gtk_widget_set_halign(w->area, GTK_ALIGN_START);
  gtk_widget_set_valign(w->area, GTK_ALIGN_START);
  g_signal_connect(w->area, "draw", G_CALLBACK(on_draw), w.get());
  if (!preview) {
    gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(w->area, "button-release-event", G_CALLBACK(on_release), w.get());
  }
  GtkWidget* area = w->area;
  host.widgets.push_back(std::move(w));
  return area;
}

GtkWidget* label(const std::string& text, bool bold, int width_chars) {
  GtkWidget* l = gtk_label_new(nullptr);
  if (bold) {
    char* markup = g_markup_printf_escaped("<b>%s</b>", text.c_str());
    gtk_label_set_markup(GTK_LABEL(l), markup);
    g_free(markup);
  } else {
    gtk_label_set_text(GTK_LABEL(l), text.c_str());
  }
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(l), width_chars);
  return l;
}

// A gallery item: the preview, then the widget's name and description.
GtkWidget* gallery_item(Host& host, WidgetKind kind, const std::string& name, const std::string& description) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_pack_start(GTK_BOX(box), add_widget(host, kind, Family::Small, true), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label(name, true, 28), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label(description, false, 28), FALSE, FALSE, 0);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  return box;
}

void activate(GtkApplication* app, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  if (host.window) {
    gtk_window_present(GTK_WINDOW(host.window));
    return;
  }
  host.window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(host.window), "Brannoway");

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 24);
  g_object_set(column, "margin", 24, nullptr);
  GtkWidget* placed = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 20);
  for (WidgetKind kind : {WidgetKind::FireProgress, WidgetKind::PeriodResults})
    for (Family family : {Family::Small, Family::Medium})
      gtk_box_pack_start(GTK_BOX(placed), add_widget(host, kind, family, false), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), placed, FALSE, FALSE, 0);

  GtkWidget* gallery = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 32);
  gtk_box_pack_start(GTK_BOX(gallery),
                     gallery_item(host, WidgetKind::FireProgress, FallbackText::widgetName(),
                                  FallbackText::widgetDescription()),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gallery),
                     gallery_item(host, WidgetKind::PeriodResults, FallbackText::resultsName(),
                                  FallbackText::resultsDescription()),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), gallery, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(host.window), column);

  watch_color_scheme(host);
  reload_all(host);
  watch_clock(host);
  if (auto container = WidgetStore::containerDirectory()) {
    host.watch = std::make_unique<ReloadWatch>(*container, [&host] { reload_all(host); });
    host.watch->start();
  }
  gtk_widget_show_all(host.window);
}

#if TALLOWMERE_TEST_BUILD
// Test builds: the wall clock moved by the seconds written in the file named by
// TALLOWMERE_WIDGET_CLOCK_OFFSET_FILE, read at every look at the clock, so a
// test moves the host's time on without any time passing.
Instant shifted_now() {
  Instant now = FireProgressProvider::systemNow();
  const char* path = std::getenv("TALLOWMERE_WIDGET_CLOCK_OFFSET_FILE");
  if (!path) return now;
  gchar* text = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, nullptr)) return now;
  long long offset = std::strtoll(text, nullptr, 10);
  g_free(text);
  return now + std::chrono::seconds{offset};
}
#endif

}  // namespace

int runHost(int argc, char** argv) {
  Host host;
#if TALLOWMERE_TEST_BUILD
  host.provider = FireProgressProvider(shifted_now);
#endif
  host.app = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(host.app, "activate", G_CALLBACK(activate), &host);
  int status = g_application_run(G_APPLICATION(host.app), argc, argv);
  g_cancellable_cancel(host.cancellable);
  host.watch.reset();
  if (host.tick) g_source_remove(host.tick);
  if (host.system_bus) {
    if (host.sleep_signal) g_dbus_connection_signal_unsubscribe(host.system_bus, host.sleep_signal);
    g_object_unref(host.system_bus);
  }
  if (host.bus) {
    if (host.portal_signal) g_dbus_connection_signal_unsubscribe(host.bus, host.portal_signal);
    g_object_unref(host.bus);
  }
  g_object_unref(host.cancellable);
  g_object_unref(host.app);
  return status;
}

}  // namespace tallowmere::extension
