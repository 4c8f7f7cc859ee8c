// Painting the widgets with cairo and Pango: one code path for the window and
// for PNG files. Sizes are in points; the caller scales the context.
#pragma once

#include <cairo.h>

#include <string>

#include "views.hpp"

namespace tallowmere::extension {

struct Size {
  double width = 0;
  double height = 0;
};

// The fixed size of each family.
Size familySize(Family family);

// Each fills the whole rectangle with the container background first.
void paintFire(cairo_t* cr, const FireView& view, Size size);
void paintPeriod(cairo_t* cr, const PeriodView& view, Size size);

// Paints one view into a PNG file of `scale` pixels per point; answers the
// error text on failure.
std::string writeFirePng(const std::string& path, const FireView& view, double scale);
std::string writePeriodPng(const std::string& path, const PeriodView& view, double scale);

}  // namespace tallowmere::extension
