// Times the search against the time of copying the bytes it writes.
//
// Each case runs in a child process of its own, so that its peak RSS is
// its own.  The search writes its lines as a run does: the console stream
// to /dev/null, the report to a real file.  The copy floor writes as many
// bytes, in the same blocks, the same two ways.  Cases A and B are also
// checked against a straightforward search (every choice, every sum afresh,
// fprintf per piece), byte for byte.
//
// Usage: search_bench [--dir DIRECTORY] [--second S] [--only NAME]
//                     [--terms J] [--whole] [--case MAX N K M]...
// Without --case it runs the standard cases on the sample of clock second
// 1798001971; each --case adds one (named by its numbers) and drops them.
// A case given by its numbers writes its first 256 MB, or with --whole its
// whole answer, timed with the build as the standard cases are.
#include "report/report.h"
#include "sample/sample.h"
#include "search/search.h"
#include "heap_count.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;


namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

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

// Refuses more once `limit` bytes have come: the sample of an answer too
// long to write whole.
class Limit : public SumLineStream {
 public:
  explicit Limit(std::size_t limit) : limit_(limit) {}
  bool write_lines(const SumLines& lines) override {
    bytes += lines.lf.size();
    return bytes < limit_;
  }
  std::size_t bytes = 0;

 private:
  std::size_t limit_;
};

// Notes when the first lines came.
class FirstLines : public SumLineStream {
 public:
  explicit FirstLines(Clock::time_point start) : start_(start) {}
  bool write_lines(const SumLines&) override {
    if (seconds < 0)
      seconds = seconds_since(start_);
    return true;
  }
  double seconds = -1;

 private:
  Clock::time_point start_;
};

struct Reference {
  std::uint64_t found = 0;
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
double copy_floor(std::size_t bytes, std::size_t lines, const fs::path& path) {
  if (bytes == 0)
    return 0;
  const std::size_t line = std::max<std::size_t>(bytes / std::max<std::size_t>(lines, 1), 2);
  std::string lf(line - 1, 'x');
  lf += '\n';
  std::string block, crlf_block;
  while (block.size() < (std::size_t{1} << 19)) {
    block += lf;
    crlf_block += lf.substr(0, lf.size() - 1) + "\r\n";
  }
  const auto start = Clock::now();
  std::FILE* console = std::fopen("/dev/null", "wb");
  std::FILE* report = std::fopen(path.string().c_str(), "wb");
  std::setvbuf(report, nullptr, _IONBF, 0);
  std::size_t crlf_pending = 0;
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    const std::size_t size = std::min(block.size(), bytes - written);
    std::fwrite(block.data(), 1, size, console);
    std::fflush(console);
    crlf_pending += size + size / line;
    if (crlf_pending >= (std::size_t{1} << 20) || written + size >= bytes) {
      for (; crlf_pending > 0;) {
        const std::size_t part = std::min(crlf_pending, crlf_block.size());
        std::fwrite(crlf_block.data(), 1, part, report);
        crlf_pending -= part;
      }
    }
  }
  std::fclose(console);
  std::fclose(report);
  fs::remove(path);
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

// What decided the branches: for one or two terms and for a target no k
// values make, no pruning is built at all.
std::string pruning_name(const CombinationSearch& search, const Parameters& p) {
  if (search.nothing_to_find())
    return "nothing built (no k values make m)";
  if (p.k == 1)
    return "nothing built (one term: a pass over the positions)";
  if (p.k == 2)
    return "last positions only (exact for two terms)";
  const std::string edges =
      search.edges().built() ? "edges of " + std::to_string(search.edges().stats().narrowest) +
                                   ".." + std::to_string(search.edges().stats().widest) + " sums"
                             : "sum bounds";
  switch (search.pruning()) {
    case Pruning::reach_table: return "reach table";
    case Pruning::windows:
      if (search.windows().most_values() < p.k)
        return "windows of the last " + std::to_string(search.windows().most_values()) +
               " values, " + edges + " above";
      return search.edges().built() ? "windows (" + edges + " until they were ready)" : "windows";
    case Pruning::edges: return edges;
    case Pruning::sum_bounds: return "sum bounds";
  }
  return "?";
}

enum class Mode {
  whole,      // the whole answer, best of several runs
  reference,  // the same, and against the straightforward search
  sample,     // an answer too long to write: its first kSampleBytes per stream
};

constexpr std::size_t kSampleBytes = std::size_t{1} << 28;

// What every case's search may build: --terms J for windows of at most J
// values, to see what fewer rows cost.
SearchOptions options;

// The dead ends by the number of values left to choose when the slot was
// entered, in ranges where there are any.
void print_dead_ends(const CombinationSearch& search, std::int32_t) {
  const auto by_slot = search.dead_ends_by_slot();
  // The walk's slots: k, or n - k where it chooses the complement.
  const auto k = static_cast<std::int32_t>(by_slot.size()) - 1;
  std::uint64_t all = 0;
  for (std::int32_t s = 1; s <= k; ++s)
    all += by_slot[static_cast<std::size_t>(s)];
  if (all == 0)
    return;
  std::printf("  dead ends by the values left after the slot:");
  // Slot s leaves k - s values; ranges of 10 slots.
  for (std::int32_t from = 1; from <= k; from += 10) {
    std::uint64_t sum = 0;
    const std::int32_t to = std::min(k, from + 9);
    for (std::int32_t s = from; s <= to; ++s)
      sum += by_slot[static_cast<std::size_t>(s)];
    if (sum != 0)
      std::printf(" %d-%d: %llu", k - to, k - from, static_cast<unsigned long long>(sum));
  }
  std::printf("\n");
}

struct Case {
  std::string name;
  Parameters p;
  Mode mode;
};

void print_memory(const CombinationSearch& search) {
  const SearchMemory memory = search.memory();
  std::printf("  memory (MiB): reach table %.2f, windows %.2f (build peak %.2f), edges %.2f, "
              "sum bounds %.2f, last positions %.2f, last starts %.2f (of every count %.2f), "
              "positions by value %.2f, minima %.2f, dead ends %.2f, lines %.2f\n",
              mib(memory.reach_table), mib(memory.windows), mib(memory.windows_build_peak),
              mib(memory.edges), mib(memory.sum_bounds), mib(memory.last_positions),
              mib(memory.last_starts), mib(memory.all_last_starts), mib(memory.value_positions),
              mib(memory.min_pyramid), mib(memory.dead_ends), mib(memory.lines));
  if (search.edges().built()) {
    const EdgeRows::Stats& stats = search.edges().stats();
    std::printf("  edges: %zu rows of positions %d.. (%zu of them kept), %zu low and %zu high "
                "edges of %d..%d sums (build peak %.2f MiB)\n",
                stats.rows, search.edges().first_position(), stats.kept, stats.low_edges,
                stats.high_edges, stats.narrowest, stats.widest, mib(stats.build_peak));
  }
  if (search.pruning() == Pruning::windows) {
    const WindowRows::Stats& stats = search.windows().stats();
    std::printf("  windows: %zu rows of 2..%d values, %zu runs, %zu rows as bitsets in %zu words "
                "(factor %zu)%s\n",
                stats.rows, stats.most_values, stats.runs, stats.bitset_rows, stats.bitset_words,
                stats.factor, stats.built_twice ? ", built twice" : "");
  }
}

void run_case(const Case& c, std::uint32_t second, const fs::path& dir) {
  const std::vector<std::int32_t> x = draw_sample(c.p.max, c.p.n, second);
  const fs::path ours = dir / "comb-bench-search.txt";
  const fs::path theirs = dir / "comb-bench-reference.txt";
  const fs::path floor_file = dir / "comb-bench-floor.txt";
  fs::remove(ours);
  std::printf("%s: max=%d n=%d k=%d m=%d\n", c.name.c_str(), c.p.max, c.p.n, c.p.k, c.p.m);
  {
    // Targets near the least sum are the walk's hardest: say where it lies.
    // Counted by value, which takes no room beside the sample's.
    std::vector<std::int32_t> count(static_cast<std::size_t>(std::min(c.p.max, 32768)) + 1, 0);
    for (std::size_t i = 1; i < x.size(); ++i)
      ++count[static_cast<std::size_t>(x[i])];
    long long least = 0;
    std::int32_t left = c.p.k;
    for (std::size_t v = 1; v < count.size() && left > 0; ++v) {
      const std::int32_t take = std::min(left, count[v]);
      least += static_cast<long long>(take) * static_cast<long long>(v);
      left -= take;
    }
    long long greatest = 0;
    left = c.p.k;
    for (std::size_t v = count.size() - 1; v >= 1 && left > 0; --v) {
      const std::int32_t take = std::min(left, count[v]);
      greatest += static_cast<long long>(take) * static_cast<long long>(v);
      left -= take;
    }
    std::printf("  the least %d-sum of the sample: %lld, the greatest %lld\n", c.p.k, least,
                greatest);
  }

  heap_peak = heap_now.load();
  const std::size_t heap_before = heap_now;
  if (c.mode == Mode::sample) {
    {
      const auto start = Clock::now();
      FirstLines first(start);
      CombinationSearch search(x, c.p, options);
      Limit limit(1);
      SumLineStream* const outputs[] = {&first, &limit};
      search.run(outputs, true);
      std::printf("  first sum line after %.4f s\n", first.seconds);
    }
    heap_peak = heap_now.load();
    const auto start = Clock::now();
    auto search = std::make_unique<CombinationSearch>(x, c.p, options);
    // Waits for rows built beside the walk: the rate below is the rows'.
    const std::string name = pruning_name(*search, c.p);
    const double built = seconds_since(start);
    std::printf("  %s, built in %.4f s\n", name.c_str(), built);
    print_memory(*search);
    const auto begin = Clock::now();
    NullConsole console;
    ReportFile report;
    report.open(ours);
    Limit limit(kSampleBytes);
    SumLineStream* const outputs[] = {&console, &report, &limit};
    const SearchCounts counts = search->run(outputs, false);
    report.close();
    const double took = seconds_since(begin);
    print_dead_ends(*search, c.p.k);
    std::printf("  %llu dead ends, %llu more skipped as remembered\n",
                static_cast<unsigned long long>(counts.dead_ends),
                static_cast<unsigned long long>(counts.dead_ends_skipped));
    // The copy below holds a block of whole lines, tens of MB where the
    // lines are long: not beside the search, whose peak is measured.
    search.reset();
    const double floor = copy_floor(console.bytes, counts.found, floor_file);
    std::printf("  lines: %llu lines, %zu bytes per stream in %.4f s: %.1f MB/s a stream, "
                "%.2f M lines/s\n",
                static_cast<unsigned long long>(counts.found), console.bytes, took,
                static_cast<double>(console.bytes) / took / 1e6,
                static_cast<double>(counts.found) / took / 1e6);
    std::printf("  copying the same bytes: %.4f s (%.1f MB/s); the lines come at %.2f of the "
                "copying rate\n",
                floor, static_cast<double>(console.bytes) / floor / 1e6, floor / took);
  } else {
    const int runs = c.p.n >= 1000000 ? 3 : 5;
    double took = 1e9, built = 1e9;
    SearchCounts counts;
    std::size_t bytes = 0;
    std::string pruning;
    for (int run = 0; run < runs; ++run) {
      fs::remove(ours);
      const auto begin = Clock::now();
      CombinationSearch search(x, c.p, options);
      built = std::min(built, seconds_since(begin));
      NullConsole console;
      ReportFile report;
      report.open(ours);
      SumLineStream* const outputs[] = {&console, &report};
      counts = search.run(outputs, false);
      report.close();
      took = std::min(took, seconds_since(begin));
      bytes = console.bytes;
      pruning = pruning_name(search, c.p);
      if (run == 0) {
        print_memory(search);
        print_dead_ends(search, c.p.k);
      }
    }
    std::printf("  %s: %.5f s in all, built in %.5f s (best of %d), %llu lines, "
                "%zu bytes per stream, %llu dead ends (%llu more skipped as remembered)\n",
                pruning.c_str(), took, built, runs,
                static_cast<unsigned long long>(counts.found), bytes,
                static_cast<unsigned long long>(counts.dead_ends),
                static_cast<unsigned long long>(counts.dead_ends_skipped));
    if (bytes != 0) {
      double floor = 1e9;
      for (int run = 0; run < runs; ++run)
        floor = std::min(floor, copy_floor(bytes, counts.found, floor_file));
      std::printf("  copying the same bytes: %.5f s (best of %d); the search takes %.2fx that\n",
                  floor, runs, took / floor);
    }
    if (c.mode == Mode::reference) {
      const Reference ref = straightforward(x, c.p, theirs);
      std::printf("  straightforward: %.4f s, %llu lines; %.1fx slower; report files %s\n",
                  ref.seconds, static_cast<unsigned long long>(ref.found), ref.seconds / took,
                  same_bytes(ours, theirs) ? "identical" : "DIFFER");
      fs::remove(theirs);
    }
  }
  std::printf("  peak heap during the search: %.2f MiB\n",
              mib(heap_peak - heap_before));
  fs::remove(ours);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path();
  std::uint32_t second = 1798001971;
  std::string only;
  bool whole = false;
  std::vector<Case> cases;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--dir" && a + 1 < argc) {
      dir = argv[++a];
    } else if (arg == "--second" && a + 1 < argc) {
      second = static_cast<std::uint32_t>(std::strtoul(argv[++a], nullptr, 10));
    } else if (arg == "--terms" && a + 1 < argc) {
      options.most_window_values = static_cast<std::int32_t>(std::atoi(argv[++a]));
    } else if (arg == "--whole") {
      whole = true;
    } else if (arg == "--only" && a + 1 < argc) {
      only = argv[++a];
    } else if (arg == "--case" && a + 4 < argc) {
      Parameters p{};
      p.max = std::atoi(argv[a + 1]);
      p.n = std::atoi(argv[a + 2]);
      p.k = std::atoi(argv[a + 3]);
      p.m = std::atoi(argv[a + 4]);
      a += 4;
      cases.push_back({"case", p, Mode::sample});
    } else {
      std::fprintf(stderr, "usage: search_bench [--dir D] [--second S] [--only NAME] [--terms J] "
                           "[--whole] [--case MAX N K M]...\n");
      return 2;
    }
  }
  if (cases.empty()) {
    cases = {
        {"A", {100, 28, 14, 676}, Mode::reference},
        {"B", {1, 24, 12, 12}, Mode::reference},
        {"C", {100, 40, 20, 480}, Mode::whole},
        {"D", {32768, 200, 100, 100}, Mode::whole},
        {"E", {32768, 200, 100, 1638400}, Mode::sample},
        {"F", {32768, 100, 50, 458237}, Mode::whole},
        {"G", {32768, 100, 50, 819200}, Mode::sample},
        {"H", {2, 10000, 6000, 6000}, Mode::whole},
        {"I", {32768, 1000000, 500000, 500000}, Mode::whole},
        {"K1", {32768, 100000, 3, 1000}, Mode::whole},
        {"K2", {32768, 100000, 2, 30000}, Mode::whole},
        {"K2'", {32768, 1000000, 2, 30000}, Mode::whole},
        {"L", {32768, 10000000, 1, 1}, Mode::whole},
        // The least 250-sum plus 1.5 M: rows of every value do not fit.
        {"M", {32768, 500, 250, 3439251}, Mode::sample},
    };
  } else {
    for (Case& c : cases) {
      c.name = "max=" + std::to_string(c.p.max) + " n=" + std::to_string(c.p.n) + " k=" +
               std::to_string(c.p.k) + " m=" + std::to_string(c.p.m);
      if (whole)
        c.mode = Mode::whole;
    }
  }
  std::printf("clock second %u, memory budget %zu MiB\n\n", second, kSearchMemoryBudget >> 20);
  std::fflush(stdout);
  for (const Case& c : cases) {
    if (!only.empty() && c.name != only)
      continue;
    const pid_t child = fork();
    if (child == 0) {
      run_case(c, second, dir);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("  peak RSS of the process: %.1f MiB%s\n\n",
                static_cast<double>(usage.ru_maxrss) / 1024,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (the case FAILED)");
    std::fflush(stdout);
  }
  return 0;
}
