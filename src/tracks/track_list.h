// The track list of a folder: the names of its ".mp3" files in directory
// order, in 79-byte slots that other modules read through the control
// library (the slot layout is part of the library's interface).
#pragma once

// Rebuilds the list from folder_path. track_count stays 0 while the scan
// runs and takes the full count only at its end, so the player thread never
// chooses from a half-built list. Keeps at most MAX_TRACKS names; skips a
// name longer than 78 characters or one that would make a path longer than
// 255 characters with the folder in front.
void scan_folder();

// track_path = folder_path followed by the name in slot track_index.
void compose_track_path();

// Compares two NUL-terminated strings with ASCII letters folded to lower
// case; bytes from 0x80 up are compared as they are, unsigned.
int ascii_casecmp(const char* a, const char* b);
