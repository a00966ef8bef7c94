// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a file, exactly.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string test_data(const std::string& name) {
  return read_bytes(std::filesystem::path(COMB_TEST_DATA) / name);
}

// n values 1..max at positions 1..n (position 0 unused), from `random`.
inline std::vector<std::int32_t> random_sample(std::mt19937& random, int max, int n) {
  std::vector<std::int32_t> x(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i)
    x[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % max) + 1;
  return x;
}

// Whether `crlf` is `lf` with each "\n" made "\r\n".
inline bool is_crlf_form(std::string_view lf, std::string_view crlf) {
  std::size_t at = 0;
  for (char c : lf) {
    if (c == '\n' && (at >= crlf.size() || crlf[at++] != '\r'))
      return false;
    if (at >= crlf.size() || crlf[at++] != c)
      return false;
  }
  return at == crlf.size();
}

// A fresh, empty directory, removed with everything in it at the end.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() /
            ("comb-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::filesystem::create_directories(path_);
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
