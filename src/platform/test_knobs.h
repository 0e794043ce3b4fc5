// What the simulator's tests may ask of the module beyond the console's
// services. The knobs live on the simulator's side, not in the module's
// state record: no module thread writes them. The console build has none:
// there each reads as a constant that the compiler folds away.
#pragma once

#if defined(VORNAX_CONSOLE)

constexpr bool rate_conversion_bypassed() { return false; }

#else

// True: every frame goes to the channel at its own rate, unconverted, as the
// decoder gave it, so that tests compare the decoder's own output with
// reference decodings. Read by the player for each frame.
bool rate_conversion_bypassed();

#endif
