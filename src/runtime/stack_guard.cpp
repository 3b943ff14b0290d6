#include "runtime/stack_guard.hpp"

#include <Python.h>

#include <cstdint>

#include "runtime/thread_stack.hpp"

namespace gateways {
namespace {

// Room left for what runs after the guard answers: raising, unwinding, the caller's
// handling. A quarter of a small thread stack, at most 256 KB.
constexpr std::uintptr_t most_reserved = std::uintptr_t{256} * 1024;

// The bottom of the thread's stack (it grows down) and the reserve above it: the guard
// answers yes in [lowest, lowest + reserved). A reserve of 1 at address 0 answers no for
// every frame; 0 means not yet read.
struct Reserve {
    std::uintptr_t lowest = 0;
    std::uintptr_t reserved = 0;
};

// As deep as a thread's stack is taken to reach. Under an unlimited RLIMIT_STACK glibc
// reports the main thread's stack as reaching down to the highest mapping below it, the
// heap, which then grows upward into that range: the bottom it gives is where memory of
// other uses (a fiber's stack, say) begins, not where the stack can end.
constexpr std::size_t deepest = std::size_t{1} << 30;

Reserve read_reserve() {
    ThreadStack stack = thread_stack();
    if (stack.size == 0) {
        return {0, 1};
    }
    std::size_t size = stack.size < deepest ? stack.size : deepest;
    return {stack.lowest + (stack.size - size), size / 4 < most_reserved ? size / 4 : most_reserved};
}

// Per thread, read at its first call. Initial-exec TLS: loads from the thread pointer.
__attribute__((tls_model("initial-exec"))) thread_local Reserve reserve;

}  // namespace

bool stack_nearly_exhausted() {
    if (reserve.reserved == 0) [[unlikely]] {
        reserve = read_reserve();
    }
    // Unsigned: a frame below the thread's stack, which can only be on another stack,
    // wraps to far above the reserve, as does a frame above it.
    std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here - reserve.lowest < reserve.reserved;
}

}  // namespace gateways
