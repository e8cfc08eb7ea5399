// The network library's concurrency tests run under ThreadSanitizer in CI.
// This hands it the one narrow suppression of core/runtime/tsan.supp (Asio's
// fenced reference counts, which ThreadSanitizer cannot model) so that the
// binary is clean whether or not TSAN_OPTIONS names that file. It holds no
// tests.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:boost::asio::detail::ref_count_down\n";
}
#endif
