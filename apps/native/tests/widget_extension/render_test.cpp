// The PNG mode of the executable: the files, their sizes, the background and
// the ring as painted.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "texts.hpp"
#include "widget_test_support.hpp"

namespace tallowmere::extension {
namespace {

namespace fs = std::filesystem;

struct Image {
  cairo_surface_t* surface = nullptr;
  explicit Image(const fs::path& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Image() { cairo_surface_destroy(surface); }
  bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface); }
  int height() const { return cairo_image_surface_get_height(surface); }
  Rgb at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
  }
};

bool near(Rgb a, Rgb b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

::testing::AssertionResult isColour(Rgb got, Rgb want) {
  if (near(got, want)) return ::testing::AssertionSuccess();
  char text[64];
  std::snprintf(text, sizeof text, "#%02X%02X%02X instead of #%02X%02X%02X", got.r, got.g, got.b, want.r, want.g,
                want.b);
  return ::testing::AssertionFailure() << text;
}

int count(const Image& image, Rgb colour, int from_y = 0) {
  int n = 0;
  for (int y = from_y; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += near(image.at(x, y), colour);
  return n;
}

class WidgetRenderTest : public testing::DataHome {
 protected:
  // Runs the PNG mode into <root>/<name> and answers that directory.
  fs::path render(const std::string& name, std::vector<std::string> extra) {
    fs::path out = root / name;
    std::vector<std::string> args = {TALLOWMERE_WIDGETS_PATH, "--render", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = -1;
    gchar* err = nullptr;
    GError* error = nullptr;
    bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err,
                            &status, &error);
    EXPECT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << (err ? err : "");
    if (error) g_error_free(error);
    g_free(err);
    return out;
  }
};

const char* const kFamilies[] = {"small", "medium"};
const std::pair<const char*, Scheme> kSchemes[] = {{"light", Scheme::Light}, {"dark", Scheme::Dark}};

TEST_F(WidgetRenderTest, SamplePreviewInBothSchemes) {
  // No snapshot in the container: the gallery preview shows the sample.
  fs::path dir = render("sample", {"--preview", "--now", "2026-11-11T09:00:00Z"});
  const std::map<std::string, std::pair<int, int>> sizes = {{"small", {340, 340}}, {"medium", {728, 340}}};
  for (const auto& [scheme_name, scheme] : kSchemes) {
    for (const char* family : kFamilies) {
      for (const char* kind : {"fire", "period"}) {
        std::string name = std::string(kind) + "-" + family + "-" + scheme_name + ".png";
        Image image(dir / name);
        ASSERT_TRUE(image.ok()) << name;
        EXPECT_EQ(image.width(), sizes.at(family).first) << name;
        EXPECT_EQ(image.height(), sizes.at(family).second) << name;
        EXPECT_TRUE(isColour(image.at(3, 3), Theme::background(scheme))) << name;
        EXPECT_TRUE(isColour(image.at(image.width() - 3, image.height() - 3), Theme::background(scheme))) << name;
      }
      // The 61 % ring: find it by its accent arc below the header, which runs
      // clockwise from the top past the bottom, so its topmost, lowest and
      // rightmost pixels give the circle.
      std::string name = std::string("fire-") + family + "-" + scheme_name + ".png";
      Image image(dir / name);
      const Rgb accent = Theme::accent(scheme), track = Theme::track(scheme);
      int top = image.height(), bottom = -1, right = -1;
      for (int y = 70; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (near(image.at(x, y), accent)) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            right = std::max(right, x);
          }
      ASSERT_GT(bottom, top) << name;
      const double outer = (bottom - top + 1) / 2.0;
      const double cy = (top + bottom) / 2.0, cx = right - outer + 0.5;
      const double size = std::string(family) == "small" ? 140 : 152;  // 70 or 76 points at 2x
      EXPECT_NEAR(outer * 2, size, 3) << name;
      const double mid = outer - 0.12 * size / 2;  // the middle of the stroke
      auto onRing = [&](double degrees) {
        double a = degrees * M_PI / 180;
        return image.at(static_cast<int>(std::lround(cx + mid * std::sin(a))),
                        static_cast<int>(std::lround(cy - mid * std::cos(a))));
      };
      for (double degrees : {10.0, 90.0, 180.0, 205.0}) EXPECT_TRUE(isColour(onRing(degrees), accent)) << name << ' ' << degrees;
      for (double degrees : {235.0, 270.0, 340.0}) EXPECT_TRUE(isColour(onRing(degrees), track)) << name << ' ' << degrees;
    }
  }
}

TEST_F(WidgetRenderTest, FallbackWithoutAReadableSnapshot) {
  testing::DataHome::write(root / "broken.json", "{\"version\":1");
  fs::path fallback = render("fallback", {"--snapshot", (root / "broken.json").string()});
  fs::path sample = render("sample", {"--preview"});
  for (const auto& [scheme_name, scheme] : kSchemes) {
    for (const char* family : kFamilies) {
      std::string suffix = std::string("-") + family + "-" + scheme_name + ".png";
      Image fire(fallback / ("fire" + suffix));
      Image period(fallback / ("period" + suffix));
      ASSERT_TRUE(fire.ok() && period.ok()) << suffix;
      // No ring and no badge: the track colour appears nowhere, and the
      // accent only in the header's square (10 points at 2x).
      EXPECT_EQ(count(fire, Theme::track(scheme)), 0) << suffix;
      EXPECT_EQ(count(period, Theme::track(scheme)), 0) << suffix;
      EXPECT_LE(count(fire, Theme::accent(scheme)), 400) << suffix;
      EXPECT_GT(count(fire, Theme::ink(scheme)), 0) << suffix;  // the message
      // No results: neither of the result colours.
      EXPECT_EQ(count(period, systemRed(scheme)), 0) << suffix;
      EXPECT_GT(count(Image(sample / ("period" + suffix)), systemRed(scheme)), 0) << suffix;
    }
  }
}

TEST_F(WidgetRenderTest, StaleSnapshotWithALocaleICUCannotRead) {
  // The badge shows from 36 hours on; its day is formatted with the user's
  // locale instead of the snapshot's. render() checks the exit status.
  auto snapshot = testing::polishSnapshot();
  snapshot["locale"] = "abcdefghijkl";
  testing::DataHome::write(root / "bogus.json", snapshot.dump());
  fs::path dir = render("bogus", {"--snapshot", (root / "bogus.json").string(), "--now", "2026-11-13T09:00:00Z"});
  for (const char* family : kFamilies) {
    Image fire(dir / (std::string("fire-") + family + "-light.png"));
    ASSERT_TRUE(fire.ok()) << family;
    EXPECT_GT(count(fire, Theme::track(Scheme::Light)), 0) << family;  // the ring is drawn
  }
}

TEST_F(WidgetRenderTest, WithoutASnapshotFileATimelineShowsTheFallback) {
  // The container is read as a timeline reads it: nothing there, no sample.
  fs::path dir = render("timeline", {});
  Image fire(dir / "fire-small-light.png");
  ASSERT_TRUE(fire.ok());
  EXPECT_EQ(count(fire, Theme::track(Scheme::Light)), 0);
}

}  // namespace
}  // namespace tallowmere::extension
