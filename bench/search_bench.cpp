// Times the search against a straightforward one on the same samples.
//
// The straightforward search visits every choice, forms every sum with k
// additions and prints each sum line piece by piece with fprintf.  Both
// write their lines as a run does: the console stream to /dev/null, the
// report to a real file.  Every sample is drawn at clock second 1798001971.
//
// Usage: search_bench [DIRECTORY-FOR-THE-REPORT-FILES]   (default: /tmp)
#include "common/binomial.h"
#include "report/report.h"
#include "sample/sample.h"
#include "search/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Heap in use and its peak, counted by the replaced operator new below
// (glibc's malloc_usable_size: this benchmark is for Linux).
static std::atomic<std::size_t> heap_now{0}, heap_peak{0};

void* operator new(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr)
    throw std::bad_alloc();
  const std::size_t now = heap_now += malloc_usable_size(block);
  std::size_t peak = heap_peak;
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}
void operator delete(void* p) noexcept {
  if (p == nullptr)
    return;
  heap_now -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::uint32_t kSecond = 1798001971;
constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class NullConsole : public SumLineStream {
 public:
  NullConsole() : out_("/dev/null", std::ios::binary) {}
  bool write_lines(const SumLines& lines) override {
    out_.write(lines.lf.data(), static_cast<std::streamsize>(lines.lf.size()));
    out_.flush();
    bytes += lines.lf.size();
    return static_cast<bool>(out_);
  }
  std::size_t bytes = 0;

 private:
  std::ofstream out_;
};

// Stops the search after its first block, noting when that came.
class FirstLines : public SumLineStream {
 public:
  explicit FirstLines(Clock::time_point start) : start_(start) {}
  bool write_lines(const SumLines&) override {
    if (seconds < 0)
      seconds = seconds_since(start_);
    return ++blocks < 1000;
  }
  double seconds = -1;
  int blocks = 0;

 private:
  Clock::time_point start_;
};

struct Reference {
  std::uint64_t total = 0, found = 0;
  double seconds = 0;
};

// Every choice, every sum afresh, fprintf per piece.
Reference straightforward(const std::vector<std::int32_t>& x, const Parameters& p,
                          const fs::path& report_path) {
  const auto start = Clock::now();
  std::FILE* console = std::fopen("/dev/null", "wb");
  std::FILE* report = std::fopen(report_path.string().c_str(), "wb");
  std::vector<std::int32_t> pos(static_cast<std::size_t>(p.k) + 1);
  Reference r;
  for (std::int32_t i = 0; i <= p.k; ++i)
    pos[static_cast<std::size_t>(i)] = i;
  for (;;) {
    std::int64_t sum = 0;
    for (std::int32_t i = 1; i <= p.k; ++i)
      sum += x[static_cast<std::size_t>(pos[static_cast<std::size_t>(i)])];
    ++r.total;
    if (sum == p.m) {
      for (std::FILE* out : {console, report}) {
        for (std::int32_t i = 1; i < p.k; ++i)
          std::fprintf(out, "x[%2d] + ", pos[static_cast<std::size_t>(i)]);
        std::fprintf(out, "x[%2d] = %d%s", pos[static_cast<std::size_t>(p.k)], p.m,
                     out == report ? "\r\n" : "\n");
      }
      ++r.found;
    }
    std::int32_t i = p.k;
    while (i > 0 && pos[static_cast<std::size_t>(i)] == p.n - p.k + i)
      --i;
    if (i == 0)
      break;
    ++pos[static_cast<std::size_t>(i)];
    for (std::int32_t j = i + 1; j <= p.k; ++j)
      pos[static_cast<std::size_t>(j)] = pos[static_cast<std::size_t>(j) - 1] + 1;
  }
  std::fclose(console);
  std::fclose(report);
  r.seconds = seconds_since(start);
  return r;
}

// The time to write `bytes` to /dev/null and, with CR LF, to a real file, in
// the search's own block size: the floor under any search that prints them.
double write_floor(std::size_t bytes, std::size_t lines, const fs::path& path) {
  const std::size_t line = bytes / std::max<std::size_t>(lines, 1);
  std::string lf(line - 1, 'x');
  lf += '\n';
  std::string block, crlf_block;
  while (block.size() < (std::size_t{1} << 18)) {
    block += lf;
    crlf_block += lf.substr(0, lf.size() - 1) + "\r\n";
  }
  const auto start = Clock::now();
  std::FILE* console = std::fopen("/dev/null", "wb");
  std::FILE* report = std::fopen(path.string().c_str(), "wb");
  std::setvbuf(report, nullptr, _IONBF, 0);
  std::size_t crlf_pending = 0;
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    std::fwrite(block.data(), 1, block.size(), console);
    crlf_pending += crlf_block.size();
    if (crlf_pending >= (std::size_t{1} << 20)) {
      for (; crlf_pending >= crlf_block.size(); crlf_pending -= crlf_block.size())
        std::fwrite(crlf_block.data(), 1, crlf_block.size(), report);
    }
  }
  std::fclose(console);
  std::fclose(report);
  return seconds_since(start);
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() ||
        !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
    if (fa.gcount() == 0)
      return true;
  }
}

const char* pruning_name(Pruning pruning) {
  switch (pruning) {
    case Pruning::reach_table: return "reach table";
    case Pruning::sum_bounds: return "sum bounds";
    case Pruning::windows: return "windows";
  }
  return "?";
}

struct Case {
  const char* name;
  Parameters p;
  bool reference;  // also time the straightforward search
  bool first_lines_only;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const Case cases[] = {
      {"A mid", {100, 28, 14, 676}, true, false},
      {"B dense", {1, 24, 12, 12}, true, false},
      {"C sparse", {100, 40, 20, 480}, false, false},
      {"D huge total", {32768, 200, 100, 100}, false, false},
      {"E huge middle", {32768, 200, 100, 1638400}, false, true},
  };
  std::printf("clock second %u, memory budget %zu MiB\n\n", kSecond,
              kSearchMemoryBudget >> 20);
  for (const Case& c : cases) {
    const std::vector<std::int32_t> x = draw_sample(c.p.max, c.p.n, kSecond);
    const fs::path ours = dir / "comb-bench-search.txt";
    const fs::path theirs = dir / "comb-bench-reference.txt";

    // A long file left by the case before would be truncated inside the
    // timed part otherwise.
    fs::remove(ours);
    fs::remove(theirs);
    heap_peak = heap_now.load();
    const std::size_t heap_before = heap_now;
    const auto start = Clock::now();
    CombinationSearch search(x, c.p);
    std::printf("%s: max=%d n=%d k=%d m=%d, %s\n", c.name, c.p.max, c.p.n, c.p.k, c.p.m,
                pruning_name(search.pruning()));
    if (c.first_lines_only) {
      FirstLines first(start);
      SumLineStream* const outputs[] = {&first};
      const SearchCounts counts = search.run(outputs, true);
      std::printf("  first sum line after %.3f s; stopped after %llu lines\n",
                  first.seconds, static_cast<unsigned long long>(counts.found));
    } else {
      // The best of several runs, for the search and for the floor alike:
      // the page cache's write-back makes single runs of files this long
      // vary by half.
      double took = 1e9;
      SearchCounts counts;
      std::size_t bytes = 0;
      for (int run = 0; run < kRuns; ++run) {
        fs::remove(ours);
        const auto begin = Clock::now();
        CombinationSearch again(x, c.p);
        NullConsole console;
        ReportFile report;
        report.open(ours);
        SumLineStream* const outputs[] = {&console, &report};
        counts = (run == 0 ? search : again).run(outputs, false);
        report.close();
        took = std::min(took, seconds_since(run == 0 ? start : begin));
        bytes = console.bytes;
      }
      std::printf("  search: %.5f s (best of %d), %llu of %s choices, %zu bytes per stream\n",
                  took, kRuns, static_cast<unsigned long long>(counts.found),
                  binomial_decimal(c.p.n, c.p.k).c_str(), bytes);
      if (c.reference) {
        const Reference ref = straightforward(x, c.p, theirs);
        double floor = 1e9;
        for (int run = 0; run < kRuns; ++run) {
          floor = std::min(floor, write_floor(bytes, counts.found, dir / "comb-bench-floor.txt"));
          fs::remove(dir / "comb-bench-floor.txt");
        }
        std::printf("  straightforward: %.4f s, %llu of %llu; %.1fx faster\n", ref.seconds,
                    static_cast<unsigned long long>(ref.found),
                    static_cast<unsigned long long>(ref.total), ref.seconds / took);
        std::printf("  writing the same bytes alone: %.4f s (best of %d); the search takes %.2fx that\n",
                    floor, kRuns, took / floor);
        std::printf("  report files %s\n", same_bytes(ours, theirs) ? "identical" : "DIFFER");
      }
    }
    std::printf("  peak heap during the search: %.2f MiB\n\n",
                static_cast<double>(heap_peak - heap_before) / (1 << 20));
  }
  fs::remove(dir / "comb-bench-search.txt");
  fs::remove(dir / "comb-bench-reference.txt");
  return 0;
}
