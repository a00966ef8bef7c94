// What the walk's innermost loops must have inlined, and what must stay
// out of them: the compiler weighs a loop's body as a whole, and a body that
// grows may see its look-ups and its line writer called instead.
#pragma once

// For the line writer, the piece writer and the look-ups of the tables,
// which must be inlined there for the cursor and the tables' pointers to
// stay in registers.
#if defined(_MSC_VER) && !defined(__clang__)
#define COMB_ALWAYS_INLINE __forceinline
#else
#define COMB_ALWAYS_INLINE inline __attribute__((always_inline))
#endif
// For a lambda or a member called from a loop that it must not crowd (MSVC
// takes no attribute there).
#if defined(_MSC_VER) && !defined(__clang__)
#define COMB_NOINLINE
#else
#define COMB_NOINLINE __attribute__((noinline))
#endif
