// The decoder's life: libmad's stream, frame and synth records in the state
// record, prepared for each track and finished at the teardown.
//
// libmad's Layer III decoder allocates its bit reservoir and its overlap
// buffer on first use. The module has no heap, so the decoder lends libmad
// fixed buffers of the state record instead, and takes them back before the
// records are finished (libmad frees whatever those members point to).
#pragma once

// Before a track: finishes the records an earlier track prepared (before
// the first track they are all zero and finishing them does nothing),
// initialises them, and lends the fixed buffers, the overlap cleared so the
// track starts from silence.
void decoder_prepare();

// At the teardown: takes the buffers back and finishes the records.
void decoder_finish();
