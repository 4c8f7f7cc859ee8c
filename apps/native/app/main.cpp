/*
 * Hands over to run(), which itself exits on a non-zero status.
 */
#include "run.hpp"

int main() {
  tallowmere::app::run();
  return 0;
}
