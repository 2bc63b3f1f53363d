// The three progress windows, each with one instance per process, running its own modal loop
// on a thread of its own: the wait message and the verifying window (template 117) and the
// fingerprint guard (template 119). The caller and the window share only the window handle
// and one flag; the window looks at the flag every 100 ms.
#pragma once
#include <cstdint>

namespace dvx::dialogs {

// Opens the wait message with `text` (8-bit; it is copied), or changes the text of the open one.
void show_wait_message(const char* text);
// Lets the wait message close and waits until it has (polling every 100 ms, at most 5 s).
void close_wait_message();

void begin_verifying();
void end_verifying();
// With the verifying flag and `show` set: opens the verifying window, or shows the open one.
// Returns the verifying flag.
int show_verifying_window(int show);

void start_fingerprint_guard();
// Lets the guard window close and waits until it has (polling every 100 ms, at most 5 s).
void stop_fingerprint_guard();

}  // namespace dvx::dialogs
