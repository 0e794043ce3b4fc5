// libmad's Layer III decoder allocates its bit reservoir and its overlap
// buffer on first use. The module has no heap, so it lends libmad fixed
// buffers of its own record instead, and takes them back before the records
// are finished (libmad frees whatever those members point to).
#pragma once

// After mad_stream_init and mad_frame_init: point the records at the fixed
// buffers and clear the overlap, so a track starts from silence.
void attach_decoder_memory();

// Before mad_frame_finish and mad_stream_finish.
void detach_decoder_memory();
