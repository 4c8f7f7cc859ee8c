/*
 * Lays out text with Pango and paints the widget views with cairo, in points. paintFire and
 * paintPeriod fill the background, inset the content by the padding and hand over to one painter
 * per layout; the PNG writers run the same two functions on a scaled image surface. Every text
 * goes through lay(), which fits it to a width and measures it, and then through show(). Pieces
 * whose position depends on their height are laid out or measured first and painted afterwards, so
 * nothing is drawn before its place is known.
 */
#include "render.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <cmath>
#include <memory>
#include <vector>

namespace tallowmere::extension {
namespace {

constexpr double kPadding = 16;
constexpr const char* kFamily = "Sans";

// The text styles, with fixed sizes in points.
enum class Style { Caption, Caption2, Title3, Headline, System9, System11 };
struct StyleFont {
  double size;
  PangoWeight weight;
};
// Indexed by the numeric value of Style, so the rows must keep the order of the enumerators.
constexpr StyleFont kStyles[] = {
    {12, PANGO_WEIGHT_NORMAL},    // Caption
    {11, PANGO_WEIGHT_NORMAL},    // Caption2
    {20, PANGO_WEIGHT_NORMAL},    // Title3
    {17, PANGO_WEIGHT_SEMIBOLD},  // Headline
    {9, PANGO_WEIGHT_NORMAL},     // System9
    {11, PANGO_WEIGHT_NORMAL},    // System11
};
StyleFont font_of(Style s) { return kStyles[static_cast<int>(s)]; }

constexpr PangoWeight kHeavy = PANGO_WEIGHT_ULTRABOLD;

struct TextFormat {
  double size;
  PangoWeight weight;
  int maxLines = 1;         // 0: as many as needed
  double minScale = 1.0;    // one line: shrink down to this share, then an ellipsis
  bool tabular = false;     // equal-width digits
};

TextFormat text_format(Style style, std::optional<PangoWeight> weight = std::nullopt) {
  StyleFont s = font_of(style);
  return {s.size, weight.value_or(s.weight)};
}

// A laid-out text and its logical size in points.
struct Laid {
  std::shared_ptr<PangoLayout> layout;
  double width = 0;
  double height = 0;
};

void set_font(PangoLayout* layout, double size, PangoWeight weight) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFamily);
  pango_font_description_set_weight(font, weight);
  // An absolute size is in the context's own units, so the font resolution of the screen plays no
  // part and 12 stays 12 points.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
}

void measure(Laid& laid) {
  PangoRectangle logical;
  // The logical rectangle is used rather than the ink, so a line keeps its height whether or not
  // its letters have descenders.
  pango_layout_get_extents(laid.layout.get(), nullptr, &logical);
  laid.width = logical.width / double(PANGO_SCALE);
  laid.height = logical.height / double(PANGO_SCALE);
}

// Fits a text to max_width in one of two ways. With maxLines other than 1 it wraps, and a limit
// above 1 adds an ellipsis. A single line keeps its size if it fits, else shrinks towards minScale
// and is cut only when that is not enough. The measured size returned belongs to the final font,
// so callers can place the result directly.
Laid lay(cairo_t* cr, const std::string& text, const TextFormat& t, double max_width) {
  Laid laid;
  laid.layout.reset(pango_cairo_create_layout(cr), g_object_unref);
  PangoLayout* layout = laid.layout.get();
  // The same metrics in the window and in PNG files, whatever the scale.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // The context was changed after the layout was made, so the layout has to be told to discard
  // what it derived from it.
  pango_layout_context_changed(layout);

  if (t.tabular) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list; this drops ours.
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.c_str(), -1);
  set_font(layout, t.size, t.weight);
  // Callers subtract badges and margins, which can leave nothing. A negative width would mean "no
  // limit" to Pango, and zero would make the shrink factor below zero.
  max_width = std::max(max_width, 1.0);

  if (t.maxLines != 1) {
    pango_layout_set_width(layout, static_cast<int>(max_width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (t.maxLines > 1) {
      // A negative height counts lines instead of units. With maxLines 0 no height is set and the
      // text may grow as tall as it needs.
      pango_layout_set_height(layout, -t.maxLines);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    measure(laid);
    return laid;
  }
  measure(laid);
  if (laid.width <= max_width) return laid;
  // Shrink to fit, but not below the minimum share; then cut with an ellipsis.
  double scale = std::max(t.minScale, max_width / laid.width);
  // Glyph widths need not shrink exactly with the font size, so the first guess may still be
  // slightly too wide; each further try is 3 % smaller.
  for (int attempt = 0; attempt < 12; ++attempt) {
    set_font(layout, t.size * scale, t.weight);
    measure(laid);
    if (laid.width <= max_width) return laid;
    if (scale <= t.minScale) break;
    scale = std::max(t.minScale, scale * 0.97);
  }
  // The width is set only now, because with it set earlier the measurements above would no longer
  // show the natural width on one line.
  pango_layout_set_width(layout, static_cast<int>(max_width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  measure(laid);
  return laid;
}

void set_colour(cairo_t* cr, Rgb c, double alpha = 1.0) {
  if (alpha >= 1.0)
    cairo_set_source_rgb(cr, c.red(), c.green(), c.blue());
  else
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), alpha);
}

// x and y are the top left corner of the logical rectangle, not the baseline.
void show(cairo_t* cr, const Laid& laid, Rgb colour, double x, double y) {
  set_colour(cr, colour);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, laid.layout.get());
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A radius above half the shorter side would make the corner arcs overlap.
  r = std::min({r, w / 2, h / 2});
  // Showing text leaves a current point behind; without a new sub-path the first arc would be
  // joined to it by a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void capsule(cairo_t* cr, double x, double y, double w, double h) { rounded_rect(cr, x, y, w, h, h / 2); }

// Title row: accent square, title, and the badge at the far end. Answers its
// height; paints only when asked.
double header(cairo_t* cr, const HeaderView& h, const Palette& p, double x, double y, double width, bool paint) {
  constexpr double square = 10, spacing = 5, min_spacer = 4, badge_h = 6, badge_v = 2;
  std::optional<Laid> badge;
  double badge_w = 0, badge_height = 0;
  if (h.trailing) {
    // The badge is laid out before the title, which gets what remains, and may take at most half
    // the row.
    badge = lay(cr, *h.trailing, {9, kHeavy}, width / 2);
    badge_w = badge->width + 2 * badge_h;
    badge_height = badge->height + 2 * badge_v;
  }
  // In a row 332 wide with a badge 40 wide, the title gets 332 - 15 - 54 = 263; without a badge it
  // gets 317.
  double title_max = width - square - spacing - (badge ? spacing + min_spacer + spacing + badge_w : 0);
  Laid title = lay(cr, h.title, text_format(Style::Caption2, PANGO_WEIGHT_BOLD), title_max);
  // The tallest part sets the row height and the others are centred in it.
  double height = std::max({square, title.height, badge_height});
  if (!paint) return height;
  set_colour(cr, p.accent);
  rounded_rect(cr, x, y + (height - square) / 2, square, square, 3);
  cairo_fill(cr);
  show(cr, title, p.muted, x + square + spacing, y + (height - title.height) / 2);
  if (badge) {
    double bx = x + width - badge_w, by = y + (height - badge_height) / 2;
    set_colour(cr, p.track);
    capsule(cr, bx, by, badge_w, badge_height);
    cairo_fill(cr);
    show(cr, *badge, p.muted, bx + badge_h, by + badge_v);
  }
  return height;
}

// With paint off it only answers the height and ignores y; callers use that first pass to align
// the block to the bottom or the middle, then call again with the same width.
double set_up_prompt(cairo_t* cr, const SetUpPromptView& v, const Palette& p, double x, double y, double width,
                     bool paint) {
  Laid message = lay(cr, v.message, {font_of(Style::Caption).size, PANGO_WEIGHT_NORMAL, 3}, width);
  // The 16 are the capsule's side margins of 8 each, added back when the capsule is drawn.
  Laid action = lay(cr, v.action, text_format(Style::Caption2, kHeavy), width - 16);
  double action_h = action.height + 6;
  double height = message.height + 6 + action_h;
  if (!paint) return height;
  show(cr, message, p.ink, x, y);
  double ay = y + message.height + 6;
  set_colour(cr, p.accent, 0.15);
  capsule(cr, x, ay, action.width + 16, action_h);
  cairo_fill(cr);
  show(cr, action, p.accent, x + 8, ay + 3);
  return height;
}

void ring(cairo_t* cr, const RingView& r, const Palette& p, double cx, double cy) {
  // A stroke lies half on each side of its path, so this keeps the outer edge within the size:
  // size 80 and line width 8 give radius 36 and a band from 32 to 40.
  double radius = (r.size - r.lineWidth) / 2;
  cairo_save(cr);
  cairo_set_line_width(cr, r.lineWidth);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_colour(cr, p.track);
  cairo_stroke(cr);
  // An empty trim draws nothing, not even the round end.
  if (r.progress > 0) {
    cairo_new_path(cr);
    // Angle zero points right and grows clockwise on this downward y axis, so the arc starts at
    // the top; a progress of 0.25 ends at three o'clock.
    double start = -M_PI / 2;
    cairo_arc(cr, cx, cy, radius, start, start + 2 * M_PI * r.progress);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_colour(cr, p.accent);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  TextFormat t{0.24 * r.size, kHeavy};
  t.minScale = 0.6;
  // The text must fit the hole of the ring with 2 points to spare on each side: 80 - 16 - 4 = 60
  // for the ring above. Its font starts at 19.2 points there and may shrink to 60 % of that.
  Laid text = lay(cr, r.text, t, r.size - 2 * r.lineWidth - 4);
  show(cr, text, p.ink, cx - text.width / 2, cy - text.height / 2);
}

void background(cairo_t* cr, const Palette& p, Size size) {
  set_colour(cr, p.background);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_fill(cr);
}

void fire_small(cairo_t* cr, const FireView& v, double x, double y, double w, double h) {
  const Palette& p = v.palette;
  double top = y + header(cr, v.header, p, x, y, w, true);
  double bottom = y + h;
  // The prompt takes the place of both ring and caption.
  if (v.setUp) {
    double ph = set_up_prompt(cr, *v.setUp, p, x, 0, w, false);
    set_up_prompt(cr, *v.setUp, p, x, bottom - ph, w, true);
    return;
  }
  if (!v.caption.empty()) {
    TextFormat t = text_format(Style::Caption, kHeavy);
    t.minScale = 0.7;
    Laid caption = lay(cr, v.caption, t, w);
    // The caption is placed from the bottom edge upwards, and bottom moves along with it, so the
    // ring is centred in what is really left, with or without a caption.
    bottom -= caption.height;
    show(cr, caption, p.ink, x + (w - caption.width) / 2, bottom);
    bottom -= 6;
  }
  top += 6;
  if (v.ring) ring(cr, *v.ring, p, x + w / 2, (top + bottom) / 2);
}

// Puts the ring at the left and a text column beside it, both centred on the same middle line
// below the header. A set-up prompt replaces them, and without a ring the column is left out as
// well, since its position derives from the ring's size.
void fire_medium(cairo_t* cr, const FireView& v, double x, double y, double w, double h) {
  const Palette& p = v.palette;
  double top = y + header(cr, v.header, p, x, y, w, true) + 8;
  double bottom = y + h;
  double mid = (top + bottom) / 2;
  if (v.setUp) {
    double ph = set_up_prompt(cr, *v.setUp, p, x, 0, w, false);
    set_up_prompt(cr, *v.setUp, p, x, mid - ph / 2, w, true);
    return;
  }
  if (!v.ring) return;
  ring(cr, *v.ring, p, x + v.ring->size / 2, mid);
  double tx = x + v.ring->size + 14, tw = w - v.ring->size - 14;
  // The texts are collected before painting because the column's start depends on its total
  // height, which varies with the optional lines and their wrapping.
  std::vector<std::pair<Laid, Rgb>> column;
  column.emplace_back(lay(cr, v.captionTitle, text_format(Style::Caption2), tw), p.muted);
  TextFormat headline = text_format(Style::Title3, kHeavy);
  headline.minScale = 0.7;
  column.emplace_back(lay(cr, v.caption, headline, tw), p.ink);
  TextFormat second = text_format(Style::Caption2);
  second.maxLines = 2;
  if (v.capitalLine) column.emplace_back(lay(cr, *v.capitalLine, second, tw), p.muted);
  if (v.remaining) column.emplace_back(lay(cr, *v.remaining, second, tw), p.muted);
  double total = 0;
  for (auto& [laid, colour] : column) total += laid.height;
  // Title and caption are always in the column, so the unsigned size minus one cannot wrap around;
  // four texts have three gaps, 9 points.
  total += 3 * (column.size() - 1);
  double ty = mid - total / 2;
  for (auto& [laid, colour] : column) {
    show(cr, laid, colour, tx, ty);
    ty += laid.height + 3;
  }
}

void fire_empty(cairo_t* cr, const FireView& v, double x, double y, double w, double h) {
  header(cr, v.header, v.palette, x, y, w, true);
  Laid message = lay(cr, v.message, {font_of(Style::Caption).size, PANGO_WEIGHT_NORMAL, 4}, w);
  // Aligned to the bottom edge, so a shorter message starts lower.
  show(cr, message, v.palette.ink, x, y + h - message.height);
}

// The rows of the period widget: the value block (value over percentage) and,
// in the medium size, the label before it.
struct RowLaid {
  std::optional<Laid> label, value;
  Laid percent;
  double height = 0;
};

// Lays out one row at the given font scale without painting, so period_content can try a scale and
// measure the result.
RowLaid lay_row(cairo_t* cr, const PeriodRowView& r, bool small, double w, double scale) {
  TextFormat t = small ? text_format(Style::Headline) : TextFormat{11, PANGO_WEIGHT_SEMIBOLD};
  t.size *= scale;
  // The minimum is relative to the size just scaled, so both reductions together stop at 65 % of
  // the original. At scale 0.8 it is 0.8125, and 17 points end at 11.05 either way; at 0.65 it is
  // 1 and no further shrinking happens.
  t.minScale = std::min(1.0, 0.65 / scale);
  TextFormat digits = t;
  digits.tabular = true;
  RowLaid row;
  double block_w = w;
  if (r.label) {
    row.label = lay(cr, *r.label, t, w * 0.45);
    // The label takes at most 45 % and the value block gets the rest, less 8 points that keep the
    // two apart.
    block_w = w - row.label->width - 2 - 6;
  }
  if (r.value) row.value = lay(cr, *r.value, digits, block_w);
  row.percent = lay(cr, r.percent, digits, block_w);
  double block_h = (row.value ? row.value->height + 1 : 0) + row.percent.height;
  row.height = std::max(block_h, row.label ? row.label->height : 0.0);
  return row;
}

void paint_row(cairo_t* cr, const RowLaid& row, const PeriodRowView& r, const Palette& p, bool small, double x,
               double y, double w) {
  // Must add up the same parts as lay_row, including the 1 point between value and percentage, or
  // the block is no longer centred in the row.
  double block_h = (row.value ? row.value->height + 1 : 0) + row.percent.height;
  double by = y + (row.height - block_h) / 2;
  // Small rows are aligned left; medium rows are aligned right, opposite their label.
  auto place = [&](const Laid& laid) { return small ? x : x + w - laid.width; };
  if (row.label) show(cr, *row.label, p.muted, x, y + (row.height - row.label->height) / 2);
  if (row.value) {
    show(cr, *row.value, r.colour, place(*row.value), by);
    by += row.value->height + 1;
  }
  show(cr, row.percent, r.colour, place(row.percent), by);
}

// Header and footer are fixed first and the rows get the space between them. The rows are laid out
// at full size, then once more with smaller fonts if they are too tall, and after that only their
// spacing gives way.
void period_content(cairo_t* cr, const PeriodView& v, double x, double y, double w, double h) {
  const Palette& p = v.palette;
  const bool small = v.family == Family::Small;
  double header_h = header(cr, v.header, p, x, y, w, true);
  TextFormat footer_format = text_format(Style::System9);
  Laid footer = lay(cr, v.footer, footer_format, w);
  show(cr, footer, p.muted, x, y + h - footer.height);

  // Rows share what is left; their fonts shrink (not below 65 %) and then
  // their spacing, so that all of them stay visible.
  double available = h - header_h - footer.height - 2 * 5 - 5;
  double spacing = 5;
  auto lay_all = [&](double scale) {
    std::vector<RowLaid> rows;
    for (const auto& r : v.rows) rows.push_back(lay_row(cr, r, small, w, scale));
    return rows;
  };
  auto total = [&](const std::vector<RowLaid>& rows, double gap) {
    double sum = 0;
    for (const auto& r : rows) sum += r.height;
    // Without the check an empty list would wrap the unsigned count around to a huge gap.
    return sum + gap * (rows.empty() ? 0 : rows.size() - 1);
  };
  std::vector<RowLaid> rows = lay_all(1.0);
  double natural = total(rows, spacing);
  if (natural > available && natural > 0) {
    // The gaps do not shrink with the fonts, so this scale alone can fall short. Five rows of 20
    // with gaps of 5 make 120; for 98 available the scale is 0.817, the rows take about 81.7 and
    // the total is 101.7, until a spacing of 4 brings it to 97.7.
    double scale = std::max(0.65, available / natural);
    rows = lay_all(scale);
    while (total(rows, spacing) > available && spacing > 1) spacing -= 1;
  }
  double ry = y + header_h + 5;
  cairo_save(cr);
  // If the rows are too tall even at the smallest font and spacing, they are cut off 5 points
  // above the footer instead of running into it.
  cairo_rectangle(cr, x, y, w, h - footer.height - 5);
  cairo_clip(cr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    paint_row(cr, rows[i], v.rows[i], p, small, x, ry, w);
    ry += rows[i].height + spacing;
  }
  cairo_restore(cr);
}

// Centres header and message as one block, which is why the header is measured before it is
// painted.
void period_fallback(cairo_t* cr, const PeriodView& v, double x, double y, double w, double h) {
  double header_h = header(cr, v.header, v.palette, x, 0, w, false);
  Laid message = lay(cr, v.message, {font_of(Style::Caption).size, PANGO_WEIGHT_NORMAL, 0}, w);
  double total = header_h + 8 + message.height;
  // A message without a line limit can outgrow the widget; the block then starts at the top so
  // that the header stays in view.
  double top = y + std::max(0.0, (h - total) / 2);
  header(cr, v.header, v.palette, x, top, w, true);
  show(cr, message, v.palette.ink, x, top + header_h + 8);
}

std::string write_png(const std::string& path, Size size, double scale, const std::function<void(cairo_t*)>& paint) {
  int width = static_cast<int>(std::lround(size.width * scale));
  int height = static_cast<int>(std::lround(size.height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // From here on the painters work in points, whatever the pixel size of the image.
  cairo_scale(cr, scale, scale);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // A surface that could not be created is an inert object carrying its error, so drawing on it
  // does nothing and the failure is reported here together with write errors.
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status)) + ": " + path;
  return {};
}

}  // namespace

Size familySize(Family family) { return family == Family::Medium ? Size{364, 170} : Size{170, 170}; }

void paintFire(cairo_t* cr, const FireView& v, Size size) {
  // The caller's clip, colour and other context state come back unchanged after painting.
  cairo_save(cr);
  background(cr, v.palette, size);
  double x = kPadding, y = kPadding, w = size.width - 2 * kPadding, h = size.height - 2 * kPadding;
  switch (v.layout) {
    case FireView::Layout::Small: fire_small(cr, v, x, y, w, h); break;
    case FireView::Layout::Medium: fire_medium(cr, v, x, y, w, h); break;
    case FireView::Layout::Empty: fire_empty(cr, v, x, y, w, h); break;
  }
  cairo_restore(cr);
}

void paintPeriod(cairo_t* cr, const PeriodView& v, Size size) {
  cairo_save(cr);
  background(cr, v.palette, size);
  double x = kPadding, y = kPadding, w = size.width - 2 * kPadding, h = size.height - 2 * kPadding;
  if (v.fallback)
    period_fallback(cr, v, x, y, w, h);
  else
    period_content(cr, v, x, y, w, h);
  cairo_restore(cr);
}

std::string writeFirePng(const std::string& path, const FireView& view, double scale) {
  Size size = familySize(view.family);
  // The lambda holds references to local values, which is sound because write_png calls it before
  // returning.
  return write_png(path, size, scale, [&](cairo_t* cr) { paintFire(cr, view, size); });
}

std::string writePeriodPng(const std::string& path, const PeriodView& view, double scale) {
  Size size = familySize(view.family);
  return write_png(path, size, scale, [&](cairo_t* cr) { paintPeriod(cr, view, size); });
}

}  // namespace tallowmere::extension
