// Functions built once per instruction set and picked when the program is
// loaded (target_clones). The pick runs in a resolver that the loader calls
// while it relocates, before a sanitizer's runtime is set up, so a sanitized
// build takes the plain path.
#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KP_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KP_SANITIZED_BUILD 1
#endif
#endif

// With the widest vectors the processor has.
#if defined(__x86_64__) && !defined(KP_SANITIZED_BUILD)
#define KP_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KP_WIDEST_VECTORS
#endif
