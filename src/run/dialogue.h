// The dialogue: the four prompts and the reading of their numbers.
#pragma once

#include "common/parameters.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

// What one read of a number found.
enum class ReadResult { number, not_a_number, end_of_input };

// Reads one signed decimal integer as "%d" does: leading white space is
// skipped, an optional sign and digits are taken, and the first other
// character stays in the input.  A token that is no whole number in the
// 32-bit signed range yields not_a_number and the rest of its line is
// discarded; `value` is then left as it was.
ReadResult read_number(std::istream& in, std::int32_t& value);

// Asks for max, n, k and m until each is in its range.  Empty when the
// input ended first.
std::optional<Parameters> read_parameters(std::istream& in, std::ostream& out,
                                          std::ostream& err);
