// How much of the calling thread's stack is still free. Recursive readers
// bound their depth by a count of levels, but a level's frames differ
// several-fold between builds (a sanitized build's are far larger) and a
// thread's stack may be small: they also stop while enough room is left.
#pragma once

#include <cstddef>

namespace ko {

// Bytes between the current frame and the low end of this thread's stack;
// the largest size_t when the thread's stack cannot be found.
size_t stack_room();

// The room a recursive reader keeps free for what runs below its deepest
// level (big-number routines take scratch space on the stack).
inline constexpr size_t kMinStackRoom = size_t(512) << 10;

}  // namespace ko
