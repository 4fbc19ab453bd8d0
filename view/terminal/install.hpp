// The layers above the library, installed into the layers below before the
// start-up sequence runs: the console's and the view's segments of the
// routine table, the view's start-up step (the event! datatype) and the
// event loop's hooks into the widgets, the input decoder and wait. The
// program's entry, the build tools and the tests that boot the library call
// install first; it may be called more than once.
#pragma once

namespace qel::upper_layers {

void install();

}  // namespace qel::upper_layers
