// The transcript of the local screen (KESTREL_TRANSCRIPT): what the door
// shows in the caller's window, as plain text, appended to a file whether or
// not a terminal shows the screen. It never stops the call: a file that
// cannot be opened is reported once and the run goes on without it, and a
// write that fails (a full disk) ends the transcript with one note.
#pragma once

// The start values: no transcript (a file still open is closed).
void reset_transcript();
// Start-up step, after video_init and the door log: reads KESTREL_TRANSCRIPT
// (a host path when it starts with '/', else a DOS name; unset or empty: no
// transcript), opens the file for appending (made when missing) and hands
// the screen library its writer.
void init_transcript();
// Whether a transcript is being written.
bool transcript_open();
