#include "common/decimal_limbs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace {

using Limb = std::uint32_t;
constexpr std::uint64_t kBase = kLimbBase;

// The schoolbook product adds the limb products of up to this many rows into
// 64-bit column sums before it carries.  A column then holds that many
// products on top of a limb or of a carry left there by the rows before, and
// takes in one more carry as the pass goes through it.
constexpr std::uint64_t kRowsPerCarry = 16;
static_assert(kRowsPerCarry * (kBase - 1) * (kBase - 1) +
                  2 * (std::numeric_limits<std::uint64_t>::max() / kBase) <
              std::numeric_limits<std::uint64_t>::max());

// Column sums up to this length live on the stack: most schoolbook products
// at the bottom of the Karatsuba recursion are this small.
constexpr std::size_t kStackColumns = 4 * kKaratsubaThreshold;

// r[0, na + nb) = a[0, na) * b[0, nb).  The rows run over the shorter factor,
// each a long loop of 64-bit multiply-adds with no carry in it; every
// kRowsPerCarry rows one pass carries through the columns those rows touched.
void schoolbook(Limb* r, const Limb* a, std::size_t na, const Limb* b, std::size_t nb) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  const std::size_t columns = na + nb;
  std::array<std::uint64_t, kStackColumns> on_stack;
  std::vector<std::uint64_t> on_heap;
  std::uint64_t* sum = on_stack.data();
  if (columns > on_stack.size()) {
    on_heap.resize(columns);
    sum = on_heap.data();
  }
  std::fill(sum, sum + columns, std::uint64_t{0});
  for (std::size_t first = 0; first < nb; first += kRowsPerCarry) {
    const std::size_t last = std::min(nb, first + kRowsPerCarry);
    for (std::size_t i = first; i < last; ++i) {
      const std::uint64_t row = b[i];
      std::uint64_t* column = sum + i;
      for (std::size_t j = 0; j < na; ++j)
        column[j] += row * a[j];
    }
    // Columns first .. last + na - 2 received products; the carry out of the
    // highest lands in the column above, which no earlier row reached.
    std::uint64_t carry = 0;
    for (std::size_t c = first; c < last + na - 1; ++c) {
      const std::uint64_t value = sum[c] + carry;
      sum[c] = value % kBase;
      carry = value / kBase;
    }
    sum[last + na - 1] += carry;
  }
  for (std::size_t c = 0; c < columns; ++c)
    r[c] = static_cast<Limb>(sum[c]);
}

// r[0, nr) += a[0, na), na <= nr; the sum must fit in nr limbs.
void add_into(Limb* r, std::size_t nr, const Limb* a, std::size_t na) {
  Limb carry = 0;
  std::size_t i = 0;
  for (; i < na; ++i) {
    const Limb s = r[i] + a[i] + carry;  // below 2 kBase < 2^32
    carry = s >= kLimbBase ? 1 : 0;
    r[i] = s - carry * kLimbBase;
  }
  for (; carry != 0 && i < nr; ++i) {
    const Limb s = r[i] + 1;
    carry = s == kLimbBase ? 1 : 0;
    r[i] = s - carry * kLimbBase;
  }
}

// r - x - y - borrow as a limb, and the borrow it leaves: 0, 1 or 2.  No
// branch: a mispredicted one per limb would cost more than the products.
Limb take_away(Limb r, Limb x, Limb y, Limb& borrow) {
  const Limb t = 2 * kLimbBase + r - x - y - borrow;  // in [0, 3 kBase), below 2^32
  const Limb bases = (t >= kLimbBase ? 1 : 0) + (t >= 2 * kLimbBase ? 1 : 0);
  borrow = 2 - bases;
  return t - bases * kLimbBase;
}

// r[0, nr) -= x[0, nx) + y[0, ny), ny <= nx <= nr; r must be at least x + y.
void subtract_two(Limb* r, std::size_t nr, const Limb* x, std::size_t nx, const Limb* y,
                  std::size_t ny) {
  Limb borrow = 0;
  std::size_t i = 0;
  for (; i < ny; ++i)
    r[i] = take_away(r[i], x[i], y[i], borrow);
  for (; i < nx; ++i)
    r[i] = take_away(r[i], x[i], 0, borrow);
  for (; borrow != 0 && i < nr; ++i)
    r[i] = take_away(r[i], 0, 0, borrow);
}

// s = x + y with nx >= ny; returns the length of s, nx or nx + 1.
std::size_t sum_of(Limb* s, const Limb* x, std::size_t nx, const Limb* y, std::size_t ny) {
  std::copy(x, x + nx, s);
  s[nx] = 0;
  add_into(s, nx + 1, y, ny);
  return s[nx] != 0 ? nx + 1 : nx;
}

// r[0, na + nb) = a[0, na) * b[0, nb).
//
// Karatsuba: with a = a1 B^h + a0 and b = b1 B^h + b0,
//   a b = z2 B^2h + z1 B^h + z0,  z0 = a0 b0,  z2 = a1 b1,
//   z1 = (a0 + a1)(b0 + b1) - z0 - z2,
// three products of half the length where the schoolbook way takes four.
// A factor at least twice as long as the other is cut into pieces of the
// other's length first, so that every split is between balanced halves.
void karatsuba(Limb* r, const Limb* a, std::size_t na, const Limb* b, std::size_t nb) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  if (nb < kKaratsubaThreshold) {
    schoolbook(r, a, na, b, nb);
    return;
  }
  const std::size_t nr = na + nb;
  if (na >= 2 * nb) {
    std::fill(r, r + nr, Limb{0});
    std::vector<Limb> piece(2 * nb);
    for (std::size_t start = 0; start < na; start += nb) {
      const std::size_t length = std::min(nb, na - start);
      karatsuba(piece.data(), a + start, length, b, nb);
      add_into(r + start, nr - start, piece.data(), length + nb);
    }
    return;
  }
  // na < 2 nb, so b reaches past the split: nb >= h.
  const std::size_t h = (na + 1) / 2;
  karatsuba(r, a, h, b, h);  // z0 in r[0, 2h)
  if (nb > h)
    karatsuba(r + 2 * h, a + h, na - h, b + h, nb - h);  // z2 in r[2h, nr)
  else
    std::fill(r + 2 * h, r + nr, Limb{0});

  std::vector<Limb> scratch(4 * (h + 1));
  Limb* const sa = scratch.data();
  Limb* const sb = sa + (h + 1);
  Limb* const z1 = sb + (h + 1);
  const std::size_t la = sum_of(sa, a, h, a + h, na - h);
  const std::size_t lb = sum_of(sb, b, h, b + h, nb - h);
  karatsuba(z1, sa, la, sb, lb);
  std::size_t lz = la + lb;
  subtract_two(z1, lz, r, 2 * h, r + 2 * h, nr - 2 * h);
  // What is left is a0 b1 + a1 b0, which fits in nr - h limbs.
  while (lz > 0 && z1[lz - 1] == 0)
    --lz;
  add_into(r + h, nr - h, z1, lz);
}

void trim(DecimalLimbs& x) {
  while (!x.empty() && x.back() == 0)
    x.pop_back();
}

}  // namespace

DecimalLimbs multiply(const DecimalLimbs& a, const DecimalLimbs& b) {
  if (a.empty() || b.empty())
    return {};
  DecimalLimbs r(a.size() + b.size());
  karatsuba(r.data(), a.data(), a.size(), b.data(), b.size());
  trim(r);
  return r;
}

DecimalLimbs multiply_schoolbook(const DecimalLimbs& a, const DecimalLimbs& b) {
  if (a.empty() || b.empty())
    return {};
  DecimalLimbs r(a.size() + b.size());
  schoolbook(r.data(), a.data(), a.size(), b.data(), b.size());
  trim(r);
  return r;
}

void multiply_by_word(DecimalLimbs& a, std::uint32_t factor) {
  // limb * factor + carry < kBase * 2^32 + 2^33: no overflow, and the carry
  // stays below 2^33.
  std::uint64_t carry = 0;
  for (Limb& limb : a) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<Limb>(product % kBase);
    carry = product / kBase;
  }
  for (; carry != 0; carry /= kBase)
    a.push_back(static_cast<Limb>(carry % kBase));
  trim(a);
}

std::uint32_t divide_by_word(DecimalLimbs& a, std::uint32_t divisor) {
  std::uint64_t remainder = 0;  // below divisor, so remainder * kBase + limb < 2^64
  for (auto limb = a.rbegin(); limb != a.rend(); ++limb) {
    const std::uint64_t part = remainder * kBase + *limb;
    *limb = static_cast<Limb>(part / divisor);
    remainder = part % divisor;
  }
  trim(a);
  return static_cast<std::uint32_t>(remainder);
}

std::string decimal_digits(const DecimalLimbs& a) {
  if (a.empty())
    return "0";
  char top[10];
  char* const top_end = std::to_chars(top, top + sizeof top, a.back()).ptr;
  const std::size_t top_length = static_cast<std::size_t>(top_end - top);
  std::string digits(top_length + 9 * (a.size() - 1), '0');
  std::copy(top, top_end, digits.begin());
  // Every lower limb fills exactly nine places, written from its last digit.
  std::size_t end = digits.size();
  for (std::size_t i = 0; i + 1 < a.size(); ++i, end -= 9) {
    Limb limb = a[i];
    for (std::size_t place = end; limb != 0; limb /= 10)
      digits[--place] = static_cast<char>('0' + limb % 10);
  }
  return digits;
}
