#include "report/report.h"

#include "common/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// A reader that leaves while the writer beside is writing the lines: the
// writer's failure is the report's, and what comes after is dropped.
TEST(Report, WriterBesideFailsWhenItsReaderLeaves) {
  TemporaryDirectory dir;
  const fs::path path = dir.path() / "comb.txt";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ReportFile report;
  report.open(path);
  report.write_header({9, 1, 1, 5}, {0, 5});
  // Takes the header and the first three blocks, which this thread writes,
  // and some of the fourth, which the writer beside does; then leaves.
  std::thread drain([reader] {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char bytes[4096];
    for (std::size_t taken = 0; taken < (std::size_t{7} << 19);) {
      const ssize_t got = ::read(reader, bytes, sizeof bytes);
      if (got <= 0)
        break;
      taken += static_cast<std::size_t>(got);
    }
    ::close(reader);
  });
  std::string lf, crlf;
  while (lf.size() < (std::size_t{1} << 20)) {
    lf += "x[ 1] = 5\n";
    crlf += "x[ 1] = 5\r\n";
  }
  // Offered as lasting: they stay as they are until the report closes.
  for (int block = 0; block < 6; ++block)
    EXPECT_TRUE(report.write_lines({lf, crlf, true}));
  report.write_footer("1", 1, 5);
  EXPECT_FALSE(report.close());
  drain.join();
  EXPECT_NE(std::string(report.error()).find("cannot write: Broken pipe"), std::string::npos)
      << report.error();
  EXPECT_EQ(report.wrote_beside(), usable_processors() >= 2);
}
#endif

namespace {

// A sample of every value width, and its header as snprintf writes it.
std::vector<std::int32_t> sample_of(const Parameters& p, std::uint32_t state) {
  std::vector<std::int32_t> x(static_cast<std::size_t>(p.n) + 1);
  for (std::size_t i = 1; i < x.size(); ++i) {
    state = state * 1103515245u + 12345u;
    x[i] = static_cast<std::int32_t>(state >> 17) % p.max + 1;
  }
  return x;
}

std::string header_of(const Parameters& p, const std::vector<std::int32_t>& x) {
  char line[128];
  std::string expected;
  const auto print = [&](const char* format, auto... values) {
    expected.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, format,
                                                                 values...)));
  };
  print(to_cp1251("Из множества натуральных чисел от 1 до %d\r\n").c_str(), p.max);
  print(to_cp1251("выбрано случайно  %d  чисел\r\n").c_str(), p.n);
  expected += to_cp1251("Список случайных чисел:\r\n");
  for (std::size_t i = 1; i < x.size(); ++i)
    print("x[%2zu] = %2d\r\n", i, x[i]);
  print(to_cp1251("Заданное натуральное число m = %2d\r\n").c_str(), p.m);
  print(to_cp1251("Заданное число слагаемых в сумме k = %2d\r\n").c_str(), p.k);
  print(to_cp1251("Суммы из %d слагаемых, равные заданному числу %d\r\n").c_str(), p.k, p.m);
  return expected;
}

}  // namespace

// The header written by one thread while another formats lines ahead of
// it: the same bytes, however the blocks fall to the two.  Several runs,
// so that the threads meet in different places; a short sample too, where
// the helper may take the only block before the writer begins.
TEST(Report, HeaderSharedBetweenTwoThreads) {
  for (const Parameters p : {Parameters{32768, 400000, 1, 77}, Parameters{9, 5, 2, 10}}) {
    const std::vector<std::int32_t> x = sample_of(p, 99);
    const std::string expected = header_of(p, x) + to_cp1251("Из 5 сумм 0 сумм равны 77\r\n");
    for (int attempt = 0; attempt < 4; ++attempt) {
      TemporaryDirectory dir;
      ReportFile report;
      report.open(dir.path() / "comb.txt");
      report.begin_header(p, x);
      BackgroundThread writer;
      ASSERT_TRUE(start_background(
          writer, [](void* r) { static_cast<ReportFile*>(r)->write_header(); }, &report));
      report.help_with_header();
      join_background(writer);
      report.write_footer("5", 0, 77);
      EXPECT_TRUE(report.close()) << report.error();
      const std::string bytes = read_bytes(dir.path() / "comb.txt");
      ASSERT_EQ(bytes.size(), expected.size()) << "n = " << p.n;
      EXPECT_TRUE(bytes == expected) << "n = " << p.n;  // not printed: megabytes
    }
  }
}

// Header and sum lines each far beyond the 1 MiB buffer, the lines handed
// over in blocks of every size, large ones included; the expected bytes
// come from snprintf.
TEST(Report, LongReportByteForByte) {
  const Parameters p{32768, 150000, 3, 4000};
  std::vector<std::int32_t> x(static_cast<std::size_t>(p.n) + 1);
  std::uint32_t state = 12345;
  for (std::size_t i = 1; i < x.size(); ++i) {
    state = state * 1103515245u + 12345u;
    x[i] = static_cast<std::int32_t>(state >> 17) % p.max + 1;
  }
  std::string expected = to_cp1251(
      "Из множества натуральных чисел от 1 до 32768\r\n"
      "выбрано случайно  150000  чисел\r\n"
      "Список случайных чисел:\r\n");
  char line[96];
  for (std::size_t i = 1; i < x.size(); ++i)
    expected.append(line, static_cast<std::size_t>(std::snprintf(
                              line, sizeof line, "x[%2zu] = %2d\r\n", i, x[i])));
  expected += to_cp1251(
      "Заданное натуральное число m = 4000\r\n"
      "Заданное число слагаемых в сумме k =  3\r\n"
      "Суммы из 3 слагаемых, равные заданному числу 4000\r\n");

  TemporaryDirectory dir;
  ReportFile report;
  report.open(dir.path() / "comb.txt");
  report.write_header(p, x);
  // 70,000 lines one by one (2.8 MB, as to a terminal), then blocks of 1,
  // 2, 4, ... lines up to 16,384 (0.6 MB), offered as lasting as the
  // search offers them (each kept here to the end): 160,000 lines in all.
  constexpr std::size_t kLines = 160000;
  std::size_t lines = 0;
  std::deque<std::string> kept;
  for (std::size_t block = 1; lines < kLines;
       block = lines < 70000 ? 1 : std::min<std::size_t>(block * 2, 16384)) {
    std::string lf;
    std::string& crlf = kept.emplace_back();
    for (std::size_t i = 0; i < block && lines < kLines; ++i, ++lines) {
      const int size = std::snprintf(line, sizeof line, "x[%2zu] + x[%2zu] + x[%2zu] = 4000",
                                     lines + 1, lines + 2, lines + 100);
      lf.append(line, static_cast<std::size_t>(size)) += "\n";
      crlf.append(line, static_cast<std::size_t>(size)) += "\r\n";
    }
    EXPECT_TRUE(report.write_lines({lf, crlf, lines > 70000}));
    expected += crlf;
  }
  report.write_footer("561375009375000", kLines, p.m);
  expected += to_cp1251("Из 561375009375000 сумм 160000 сумм равны 4000\r\n");
  EXPECT_TRUE(report.close()) << report.error();
  // With a second processor the blocks from the fourth large one on went
  // out from the writer beside.
  EXPECT_EQ(report.wrote_beside(), usable_processors() >= 2);
  const std::string bytes = read_bytes(dir.path() / "comb.txt");
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected);  // not printed: megabytes
}
