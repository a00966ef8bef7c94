#include "common/format.h"

#include <stdexcept>

void append_filled(std::string& out, std::string_view pattern,
                   std::initializer_list<std::string_view> values) {
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    std::size_t width = 0;
    if (pattern.substr(i, 3) == "%2d") {
      width = 2;
      i += 2;
    } else if (pattern.substr(i, 2) == "%d") {
      i += 1;
    } else {
      throw std::logic_error("unknown conversion in text pattern");
    }
    if (value == values.end())
      throw std::logic_error("text pattern has more holes than values");
    if (value->size() < width)
      out.append(width - value->size(), ' ');
    out += *value++;
  }
  if (value != values.end())
    throw std::logic_error("text pattern has fewer holes than values");
}
