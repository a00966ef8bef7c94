#include "report/report.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;

TEST(Cp1251, ConvertsCyrillicAndKeepsAscii) {
  EXPECT_EQ(to_cp1251("x[%2d] = %d\n"), "x[%2d] = %d\n");
  EXPECT_EQ(to_cp1251("АЯая"), "\xC0\xDF\xE0\xFF");
  EXPECT_EQ(to_cp1251("Ёё"), "\xA8\xB8");
  EXPECT_EQ(to_cp1251("Из 6 сумм"), "\xC8\xE7 6 \xF1\xF3\xEC\xEC");
}

TEST(Cp1251, RefusesWhatItCannotStore) {
  EXPECT_THROW(to_cp1251("€"), std::invalid_argument);
  EXPECT_THROW(to_cp1251("\xD0"), std::invalid_argument);  // cut short
  EXPECT_THROW(to_cp1251("日"), std::invalid_argument);
}

namespace {

std::string write_report(const fs::path& path, const Parameters& p,
                         const std::vector<std::int32_t>& x, std::string_view lines,
                         std::string_view total, std::uint64_t found, bool* ok = nullptr) {
  ReportFile report;
  report.open(path);
  report.write_header(p, x);
  std::string crlf(lines);
  for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
    crlf.insert(at, 1, '\r');
  report.write_lines({lines, crlf});
  report.write_footer(total, found, p.m);
  const bool written = report.close();
  if (ok != nullptr)
    *ok = written;
  return std::string(report.error());
}

}  // namespace

TEST(Report, WorkedExampleByteForByte) {
  TemporaryDirectory dir;
  const fs::path path = dir.path() / "comb.txt";
  bool ok = false;
  EXPECT_EQ(write_report(path, {9, 4, 2, 10}, {0, 3, 7, 2, 8},
                         "x[ 1] + x[ 2] = 10\nx[ 3] + x[ 4] = 10\n", "6", 2, &ok),
            "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_bytes(path), test_data("example-comb.txt"));
}

TEST(Report, NoMatchAndARewriteOfALongerFile) {
  TemporaryDirectory dir;
  const fs::path path = dir.path() / "comb.txt";
  write_report(path, {9, 4, 2, 10}, {0, 3, 7, 2, 8}, "x[ 1] + x[ 2] = 10\n", "6", 1);
  write_report(path, {9, 1, 1, 5}, {0, 3}, "", "1", 0);
  const std::string bytes = read_bytes(path);
  // The totals line follows the caption of the sums directly, and nothing
  // of the first, longer report is left behind it.
  const std::string tail = to_cp1251(
      "Заданное натуральное число m =  5\r\n"
      "Заданное число слагаемых в сумме k =  1\r\n"
      "Суммы из 1 слагаемых, равные заданному числу 5\r\n"
      "Из 1 сумм 0 сумм равны 5\r\n");
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  EXPECT_EQ(bytes.find("x[ 2]"), std::string::npos);
}

TEST(Report, FailuresAreReportedNotHidden) {
  TemporaryDirectory dir;
  fs::create_directory(dir.path() / "comb.txt");
  bool ok = true;
  const std::string error = write_report(dir.path() / "comb.txt", {9, 1, 1, 5}, {0, 3}, "",
                                         "1", 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

#ifndef _WIN32
  // A full disk shows only when the bytes are written out.
  const std::string full = write_report("/dev/full", {9, 1, 1, 5}, {0, 3}, "", "1", 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(full.find("No space left"), std::string::npos) << full;
#endif
}
