// The widgets' own host on the desktop: a window with both widgets in both
// sizes, fed by their timelines, and a gallery row with names, descriptions
// and previews.
#pragma once

namespace tallowmere::extension {

int runHost(int argc, char** argv);

}  // namespace tallowmere::extension
