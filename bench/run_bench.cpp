// Times whole runs, from the dialogue to the exit status, against the time
// of copying the bytes they write.
//
// Each run is the real run() in this process: the four numbers from a
// string, the sample of clock second 1798001971, the console to /dev/null
// through the C library (as std::cout writes), comb.txt to a real file.
// Two yardsticks: writing as many bytes, the run's own, in the same pieces
// (the console's to /dev/null, the report's to a file with the report's
// own calls), and copying them from files in the page cache, as cp does.
//
// Usage: run_bench [DIRECTORY-FOR-THE-REPORT-FILES [CASE...]]
//        (default: /tmp, cases L and I)
#include "common/binomial.h"
#include "common/platform.h"
#include "run/run.h"
#include "sample/sample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecond = 1798001971;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The console: every piece handed to fwrite on an unbuffered /dev/null,
// as std::cout hands its pieces to stdout, and counted.  The first
// kKeep bytes are kept for the yardstick.
class NullConsole : public std::streambuf {
 public:
  static constexpr std::size_t kKeep = std::size_t{1} << 20;
  NullConsole() : null_(std::fopen("/dev/null", "wb")) {
    std::setvbuf(null_, nullptr, _IONBF, 0);
  }
  ~NullConsole() override { std::fclose(null_); }
  std::size_t bytes = 0;
  std::string kept;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    const auto n = static_cast<std::size_t>(size);
    if (kept.size() < kKeep)
      kept.append(data, std::min(n, kKeep - kept.size()));
    bytes += n;
    return static_cast<std::streamsize>(std::fwrite(data, 1, n, null_));
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::FILE* null_;
};

struct Case {
  const char* name;
  const char* input;  // max, n, k, m
  int runs;           // the best of these
};

struct Outcome {
  double seconds = 0;
  std::size_t console_bytes = 0, report_bytes = 0;
  std::string console_start, report_start;  // up to 1 MiB of each
  int status = -1;
};

Outcome run_once(const Case& c, const fs::path& dir) {
  std::istringstream in(c.input);
  NullConsole console;
  std::ostream out(&console);
  std::ostringstream err;
  const RunEnvironment env{.in = in,
                           .out = out,
                           .err = err,
                           .clock_seconds = [] { return kSecond; },
                           .pause = [] {},
                           .working_directory = dir,
                           .out_is_terminal = false};
  Outcome o;
  fs::remove(dir / "comb.txt");  // each run, like the yardstick, writes a new file
  const auto start = Clock::now();
  o.status = run(env);
  o.seconds = seconds_since(start);
  o.console_bytes = console.bytes;
  o.console_start = std::move(console.kept);
  o.report_bytes = static_cast<std::size_t>(fs::file_size(dir / "comb.txt"));
  std::ifstream report(dir / "comb.txt", std::ios::binary);
  o.report_start.resize(std::min(o.report_bytes, NullConsole::kKeep));
  report.read(o.report_start.data(), static_cast<std::streamsize>(o.report_start.size()));
  if (!err.str().empty())
    std::printf("  stderr: %s", err.str().c_str());
  return o;
}

// Writes `bytes` bytes, `piece` bytes of `pattern` at a time.
template <class Write>
void copy_out(std::size_t bytes, const std::string& pattern, std::size_t piece, Write write) {
  std::string block;
  while (block.size() < piece)
    block += pattern;
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min(left, piece);
    write(block.data(), n);
    left -= n;
  }
}

// The console's bytes to /dev/null in the listing's pieces, then the
// report's to a file in the report's 1 MiB pieces.
double copy_time(const Outcome& o, const fs::path& path) {
  fs::remove(path);
  const auto start = Clock::now();
  std::FILE* null = std::fopen("/dev/null", "wb");
  std::setvbuf(null, nullptr, _IONBF, 0);
  copy_out(o.console_bytes, o.console_start, kListingBlock,
           [&](const char* data, std::size_t n) { std::fwrite(data, 1, n, null); });
  std::fclose(null);
  const int report = create_report_file(path);
  copy_out(o.report_bytes, o.report_start, std::size_t{1} << 20,
           [&](const char* data, std::size_t n) { write_report_file(report, data, n); });
  close_report_file(report);
  return seconds_since(start);
}

// The other yardstick, copying as cp does: the same bytes read back from
// files already in the page cache, in 1 MiB pieces, the console's to
// /dev/null and the report's to a new file.  `report` is the run's own
// comb.txt; the console's bytes are laid out in a file first, untimed.
double file_copy_time(const Outcome& o, const fs::path& report, const fs::path& dir) {
  const fs::path console_copy = dir / "console.txt";
  {
    std::FILE* f = std::fopen(console_copy.string().c_str(), "wb");
    copy_out(o.console_bytes, o.console_start, std::size_t{1} << 20,
             [&](const char* data, std::size_t n) { std::fwrite(data, 1, n, f); });
    std::fclose(f);
  }
  std::vector<char> piece(std::size_t{1} << 20);
  const auto copy = [&](const fs::path& from, const fs::path& to) {
    std::FILE* in = std::fopen(from.string().c_str(), "rb");
    std::FILE* out = std::fopen(to.string().c_str(), "wb");
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;)
      std::fwrite(piece.data(), 1, got, out);
    std::fclose(in);
    std::fclose(out);
  };
  copy(console_copy, "/dev/null");  // both sources into the page cache
  copy(report, "/dev/null");
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    fs::remove(dir / "copy.txt");
    const auto start = Clock::now();
    copy(console_copy, "/dev/null");
    copy(report, dir / "copy.txt");
    best = std::min(best, seconds_since(start));
  }
  fs::remove(dir / "copy.txt");
  fs::remove(console_copy);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp");
  const Case cases[] = {
      {"L, a long listing", "32768 10000000 1 1", 5},
      {"I, the exact total", "32768 1000000 500000 500000", 3},
  };
  const fs::path work = dir / "comb-run-bench";
  fs::create_directories(work);
  for (const Case& c : cases) {
    if (argc > 2 && std::find_if(argv + 2, argv + argc, [&](const char* name) {
                      return c.name[0] == name[0];
                    }) == argv + argc)
      continue;
    std::printf("%s: max, n, k, m = %s\n", c.name, c.input);
    Outcome best;
    best.seconds = 1e300;
    for (int i = 0; i < c.runs; ++i) {
      Outcome o = run_once(c, work);
      if (o.seconds < best.seconds)
        best = std::move(o);
    }
    double copy = 1e300;
    for (int i = 0; i < 5; ++i)
      copy = std::min(copy, copy_time(best, work / "copy.txt"));
    fs::remove(work / "copy.txt");
    std::printf("  status %d; console %.1f MB, report %.1f MB\n", best.status,
                static_cast<double>(best.console_bytes) / 1e6,
                static_cast<double>(best.report_bytes) / 1e6);
    std::printf("  whole run %.3f s (best of %d); writing its bytes %.3f s (best of 5): %.2fx\n",
                best.seconds, c.runs, copy, best.seconds / copy);
    run_once(c, work);  // its comb.txt is the source of the copy
    const double file_copy = file_copy_time(best, work / "comb.txt", work);
    std::printf("  copying its bytes from file to file, as cp does, %.3f s (best of 5): %.2fx\n",
                file_copy, best.seconds / file_copy);
  }
  // What part of I the exact total takes on its own.
  if (argc <= 2 || std::find_if(argv + 2, argv + argc, [](const char* name) {
                     return name[0] == 'I';
                   }) != argv + argc) {
    const auto start = Clock::now();
    const std::string total = binomial_decimal(1000000, 500000);
    std::printf("  of which C(1000000, 500000), %zu digits, alone: %.3f s\n", total.size(),
                seconds_since(start));
  }
  fs::remove_all(work);
}
