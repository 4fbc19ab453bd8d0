// Whether the build runs under the address sanitizer (QEL_ASAN), and its
// interface then: code that keeps memory of its own poisons what it holds
// free, or tells the sanitizer of stacks it leaves.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN 1
#endif
#endif
#ifdef QEL_ASAN
#include <sanitizer/asan_interface.h>
#endif
