// TallowmereWidgets: the FIRE progress and period results widgets.
//
//   TallowmereWidgets                       the widget host window
//   TallowmereWidgets --render DIR [--snapshot FILE] [--now INSTANT] [--preview]
//       writes fire-small-light.png ... period-medium-dark.png into DIR
//       without a display. Without --snapshot the container's snapshot is
//       read as a timeline reads it, or with --preview as the gallery does.
#include <glib.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host.hpp"
#include "render.hpp"
#include "timeline.hpp"
#include "views.hpp"

namespace {

using namespace tallowmere::extension;

// Exit status 2 stands for a wrong command line, against 1 for a directory or PNG file that could
// not be written.
int usage() {
  std::cerr << "usage: TallowmereWidgets [--render DIR [--snapshot FILE] [--now INSTANT] [--preview]]\n";
  return 2;
}

int render(const std::vector<std::string>& args) {
  std::string dir;
  std::optional<std::string> snapshot_file;
  std::optional<Instant> now;
  bool preview = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // A flag that needs a value but comes last matches no branch with a value and so ends in the
    // usage text.
    bool has_value = i + 1 < args.size();
    if (flag == "--render" && has_value) {
      dir = args[++i];
    } else if (flag == "--snapshot" && has_value) {
      snapshot_file = args[++i];
    } else if (flag == "--now" && has_value) {
      now = parseInstant(args[++i]);
      if (!now) {
        std::cerr << "TallowmereWidgets: --now takes an instant such as 2026-11-11T09:00:00Z\n";
        return 2;
      }
    } else if (flag == "--preview") {
      preview = true;
    } else {
      return usage();
    }
  }
  // Still empty when "--render" was itself taken as a value: in "--snapshot --render" the snapshot
  // file is named "--render" and no directory was given.
  if (dir.empty()) return usage();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    std::cerr << "TallowmereWidgets: unable to create " << dir << '\n';
    return 1;
  }

  // Both callbacks capture by value. With --now the provider's clock stands still at that instant,
  // so repeated calls to provider.now() below agree.
  FireProgressProvider provider(
      [now] { return now ? *now : FireProgressProvider::systemNow(); },
      [snapshot_file]() -> std::optional<WidgetSnapshot> {
        return snapshot_file ? WidgetStore::loadSnapshot(*snapshot_file) : WidgetStore::loadSnapshot();
      });
  // The painting below reads this entry straight away, so it relies on the callbacks having run
  // before getSnapshot or getTimeline returns, and on the timeline holding at least one entry.
  FireProgressEntry entry;
  if (preview)
    provider.getSnapshot({Family::Small, true}, [&](FireProgressEntry e) { entry = std::move(e); });
  else
    provider.getTimeline({}, [&](Timeline t) { entry = t.entries.front(); });

  // Two pixels per point: a small widget of 170 by 170 points becomes 340 by 340 pixels.
  constexpr double kScale = 2;
  for (Scheme scheme : {Scheme::Light, Scheme::Dark}) {
    for (Family family : {Family::Small, Family::Medium}) {
      std::string suffix = "-" + std::string(familyName(family)) + "-" + std::string(schemeName(scheme)) + ".png";
      std::string error = writeFirePng(dir + "/fire" + suffix, fireView(entry, family, scheme, provider.now()), kScale);
      // The first error ends the run; images already written stay in the directory.
      if (error.empty()) error = writePeriodPng(dir + "/period" + suffix, periodView(entry, family, scheme), kScale);
      if (!error.empty()) {
        std::cerr << "TallowmereWidgets: " << error << '\n';
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The flag may stand anywhere, so render gets the whole list and parses it again.
  for (const auto& arg : args)
    if (arg == "--render") return render(args);
  if (!args.empty()) return usage();
  return runHost(argc, argv);
}
