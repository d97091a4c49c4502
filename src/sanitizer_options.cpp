// Linked into the sanitizer build's programs only.
//
// The tests preload faketime into the sanitized binary. The allocator's
// first allocations then call faketime's clock before faketime has set
// itself up, and faketime's set-up allocates again: the allocator deadlocks
// on itself. Without the periodic release to the system the allocator asks
// for no time. faketime also loads before the sanitizer runtime, which the
// sanitizer would otherwise refuse.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options()
{
    return "allocator_release_to_os_interval_ms=-1:verify_asan_link_order=0";
}
