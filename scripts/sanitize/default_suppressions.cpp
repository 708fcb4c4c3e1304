// Built into every program of a TALLOCALC_SANITIZE=address build, so that
// the suppressions hold even where a test starts a program with an emptied
// environment (and so without LSAN_OPTIONS).
//
// libX11's local input method keeps a few strdup'ed names (20 bytes) that it
// never frees; SDL 1.2 opens that input method with the window. Nothing of
// ours is in these stacks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }
