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
//                     [--terms J] [--without NAME[,NAME...]] [--whole]
//                     [--report-here] [--case MAX N K M]...
//        search_bench --switches
// Without --case it runs the standard cases on the sample of clock second
// 1798001971; each --case adds one (named by its numbers) and drops them.
// A case given by its numbers writes its first 256 MB, or with --whole its
// whole answer, timed with the build as the standard cases are.  --without
// turns the named switches off in every case (--switches lists them), to
// see what each structure or shortcut buys; --report-here writes the report
// on the search's own thread, as on one processor.
#include "report/report.h"
#include "sample/sample.h"
#include "search/search.h"
#include "heap_count.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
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

// What decided the branches of a walk of p.k terms: for one or two terms
// and for a target no k values make, no pruning is built at all.
std::string walk_pruning_name(const CombinationSearch& search, const Parameters& given) {
  const Parameters& p = given;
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
    case Pruning::reach_table:
      return search.memory().reach_table == 0 ? "last starts of every count asked" : "reach table";
    case Pruning::windows:
      if (search.windows().most_values() < p.k)
        return "windows of the last " + std::to_string(search.windows().most_values()) +
               " values, " + edges + " above";
      return search.edges().built() ? "windows (" + edges + " until they were ready)" : "windows";
    case Pruning::edges: return edges;
    case Pruning::sum_bounds: return "sum bounds";
    case Pruning::halves: return "halves met in the middle";
    case Pruning::pairs: return "the pairs alone";
  }
  return "?";
}

// The same for the search of `given`, whose walk may choose the positions
// left out of each line or leave out those in every line.
std::string pruning_name(const CombinationSearch& search, const Parameters& given) {
  const std::int32_t every = search.positions_in_every_line();
  if (every == 0 && search.walk_terms() == given.k)
    return walk_pruning_name(search, given);
  Parameters walked = given;
  walked.k = search.walk_terms();
  const std::string how = walked.k == 0 ? "nothing built" : walk_pruning_name(search, walked);
  if (every > 0)
    return std::to_string(every) + " positions in every line, " + std::to_string(walked.k) +
           " terms among the others: " + how;
  return "the " + std::to_string(walked.k) + " positions left out, " + how;
}

enum class Mode {
  whole,      // the whole answer, best of several runs
  reference,  // the same, and against the straightforward search
  sample,     // an answer too long to write: its first kSampleBytes per stream
};

constexpr std::size_t kSampleBytes = std::size_t{1} << 28;
// An answer too long to write, as a run meets it: its first this many bytes
// per stream from the start, the rows built beside the walk as they come.
constexpr std::size_t kStartBytes = std::size_t{1} << 26;

// What every case's search may build: --terms J for windows of at most J
// values, to see what fewer rows cost.
SearchOptions options;
bool report_here = false;  // --report-here: no writer beside the search

// Runs `search` into the console and a report at `path` until each has
// `bytes` of lines.
SearchCounts run_sampled(CombinationSearch& search, NullConsole& console, const fs::path& path,
                         std::size_t bytes) {
  ReportFile report;
  if (report_here)
    report.write_here();
  report.open(path);
  Limit limit(bytes);
  SumLineStream* const outputs[] = {&console, &report, &limit};
  const SearchCounts counts = search.run(outputs, false);
  report.close();
  return counts;
}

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

// Where a standard case's target lies, resolved once its sample is drawn:
// m itself, the least k-sum plus d, the greatest less d, the middle of the
// two, or the sum of the whole sample.
enum class Target { given, least, greatest, middle, all };

struct Case {
  std::string name;
  Parameters p;  // p.m as given, or resolved from `target`
  Mode mode;
  Target target = Target::given;
  std::int64_t d = 0;
  // Added to d: this many percent of the span from the least to the
  // greatest k-sum.
  std::int64_t percent = 0;
};

void print_memory(const CombinationSearch& search) {
  const SearchMemory memory = search.memory();
  std::printf("  memory (MiB): reach table %.2f, windows %.2f (build peak %.2f), edges %.2f, "
              "sum bounds %.2f, last positions %.2f, last starts %.2f (of every count %.2f), "
              "positions by value %.2f, minima %.2f, dead ends %.2f, near ends %.2f, "
              "halves %.2f, lines %.2f\n",
              mib(memory.reach_table), mib(memory.windows), mib(memory.windows_build_peak),
              mib(memory.edges), mib(memory.sum_bounds), mib(memory.last_positions),
              mib(memory.last_starts), mib(memory.all_last_starts), mib(memory.value_positions),
              mib(memory.pyramid), mib(memory.dead_ends), mib(memory.near_ends),
              mib(memory.halves), mib(memory.lines));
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
                "(factor %zu",
                stats.rows, stats.most_values, stats.runs, stats.bitset_rows, stats.bitset_words,
                stats.factor);
    if (stats.leaning_to > 0)
      std::printf(", 8 up to %d values", stats.leaning_to);
    std::printf(")%s\n", stats.built_twice ? ", built twice" : "");
  }
}

// False where the case's target is below 1 or past an int.
bool run_case(const Case& c, std::uint32_t second, const fs::path& dir) {
  const std::vector<std::int32_t> x = draw_sample(c.p.max, c.p.n, second);
  const fs::path ours = dir / "comb-bench-search.txt";
  const fs::path theirs = dir / "comb-bench-reference.txt";
  const fs::path floor_file = dir / "comb-bench-floor.txt";
  fs::remove(ours);
  // Targets near the least sum are the walk's hardest: say where it lies.
  // Counted by value, which takes no room beside the sample's.
  long long least = 0, greatest = 0, all = 0;
  {
    std::vector<std::int32_t> count(static_cast<std::size_t>(std::min(c.p.max, 32768)) + 1, 0);
    for (std::size_t i = 1; i < x.size(); ++i) {
      ++count[static_cast<std::size_t>(x[i])];
      all += x[i];
    }
    std::int32_t left = c.p.k;
    for (std::size_t v = 1; v < count.size() && left > 0; ++v) {
      const std::int32_t take = std::min(left, count[v]);
      least += static_cast<long long>(take) * static_cast<long long>(v);
      left -= take;
    }
    left = c.p.k;
    for (std::size_t v = count.size() - 1; v >= 1 && left > 0; --v) {
      const std::int32_t take = std::min(left, count[v]);
      greatest += static_cast<long long>(take) * static_cast<long long>(v);
      left -= take;
    }
  }
  const long long d = c.d + (greatest - least) * c.percent / 100;
  long long m = c.p.m;
  switch (c.target) {
    case Target::given: break;
    case Target::least: m = least + d; break;
    case Target::greatest: m = greatest - d; break;
    case Target::middle: m = (least + greatest) / 2 + d; break;
    case Target::all: m = all + d; break;
  }
  if (m < 1 || m > INT_MAX) {
    std::printf("%s: max=%d n=%d k=%d: the target %lld is out of range\n", c.name.c_str(),
                c.p.max, c.p.n, c.p.k, m);
    return false;
  }
  Parameters p = c.p;
  p.m = static_cast<std::int32_t>(m);
  std::printf("%s: max=%d n=%d k=%d m=%d\n", c.name.c_str(), p.max, p.n, p.k, p.m);
  std::printf("  the least %d-sum of the sample: %lld, the greatest %lld\n", p.k, least,
              greatest);

  heap_peak = heap_now.load();
  const std::size_t heap_before = heap_now;
  if (c.mode == Mode::sample) {
    {
      const auto start = Clock::now();
      CombinationSearch search(x, p, options);
      NullConsole console;
      const SearchCounts counts = run_sampled(search, console, ours, kStartBytes);
      const double took = seconds_since(start);
      fs::remove(ours);
      const double floor = copy_floor(console.bytes, counts.found, floor_file);
      std::printf("  from the start: %zu bytes per stream in %.4f s; copying them: %.4f s; "
                  "the start takes %.2fx that\n",
                  console.bytes, took, floor, took / floor);
    }
    {
      const auto start = Clock::now();
      FirstLines first(start);
      CombinationSearch search(x, p, options);
      Limit limit(1);
      SumLineStream* const outputs[] = {&first, &limit};
      search.run(outputs, true);
      std::printf("  first sum line after %.4f s\n", first.seconds);
    }
    heap_peak = heap_now.load();
    const auto start = Clock::now();
    auto search = std::make_unique<CombinationSearch>(x, p, options);
    // Waits for rows built beside the walk: the rate below is the rows'.
    const std::string name = pruning_name(*search, p);
    const double built = seconds_since(start);
    std::printf("  %s, built in %.4f s\n", name.c_str(), built);
    print_memory(*search);
    const auto begin = Clock::now();
    NullConsole console;
    const SearchCounts counts = run_sampled(*search, console, ours, kSampleBytes);
    const double took = seconds_since(begin);
    print_dead_ends(*search, p.k);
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
    // A slow case once: its time is not noise.
    int runs = p.n >= 1000000 ? 3 : 5;
    double took = 1e9, built = 1e9;
    SearchCounts counts;
    std::size_t bytes = 0;
    std::string pruning;
    for (int run = 0; run < runs; ++run) {
      fs::remove(ours);
      const auto begin = Clock::now();
      CombinationSearch search(x, p, options);
      built = std::min(built, seconds_since(begin));
      NullConsole console;
      ReportFile report;
      if (report_here)
        report.write_here();
      report.open(ours);
      SumLineStream* const outputs[] = {&console, &report};
      counts = search.run(outputs, false);
      report.close();
      took = std::min(took, seconds_since(begin));
      bytes = console.bytes;
      pruning = pruning_name(search, p);
      if (run == 0) {
        print_memory(search);
        print_dead_ends(search, p.k);
        if (took > 2)
          runs = 1;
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
      const Reference ref = straightforward(x, p, theirs);
      std::printf("  straightforward: %.4f s, %llu lines; %.1fx slower; report files %s\n",
                  ref.seconds, static_cast<unsigned long long>(ref.found), ref.seconds / took,
                  same_bytes(ours, theirs) ? "identical" : "DIFFER");
      fs::remove(theirs);
    }
  }
  std::printf("  peak heap during the search: %.2f MiB\n",
              mib(heap_peak - heap_before));
  fs::remove(ours);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path();
  std::uint32_t second = 1798001971;
  std::string only;
  std::string without;  // the switches turned off, for the heading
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
    } else if (arg == "--switches") {
      for (const SwitchName& name : kSwitchNames)
        std::printf("%.*s\n", static_cast<int>(name.name.size()), name.name.data());
      return 0;
    } else if (arg == "--without" && a + 1 < argc) {
      const std::string names = argv[++a];
      for (std::size_t from = 0; from <= names.size();) {
        const std::size_t comma = std::min(names.find(',', from), names.size());
        const std::string name = names.substr(from, comma - from);
        const auto known = std::find_if(kSwitchNames.begin(), kSwitchNames.end(),
                                        [&](const SwitchName& s) { return s.name == name; });
        if (known == kSwitchNames.end()) {
          std::fprintf(stderr, "search_bench: no switch named '%s' (--switches lists them)\n",
                       name.c_str());
          return 2;
        }
        options.switches.*known->field = false;
        without += (without.empty() ? "" : ",") + name;
        from = comma + 1;
      }
    } else if (arg == "--whole") {
      whole = true;
    } else if (arg == "--report-here") {
      report_here = true;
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
                           "[--without NAME[,NAME...]] [--whole] [--report-here]\n"
                           "                    [--case MAX N K M]...\n"
                           "       search_bench --switches\n");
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
        // k = n: the one line of every position.
        {"N1", {1, 200000, 200000, 0}, Mode::whole, Target::all},
        {"N2", {1000, 300000, 300000, 0}, Mode::whole, Target::all},
        // k near n at the greatest sum: all but the few smallest values.
        {"N3", {32768, 100000, 99990, 0}, Mode::whole, Target::greatest},
        // Exactly the least sum: the smallest values, the copies of the
        // last one placed every way (tens of GB of lines of 140000
        // positions).
        {"N4", {32768, 300000, 140000, 0}, Mode::sample, Target::least},
        // k = n - 2 in the middle: every pair left out, lines of 60000
        // positions.
        {"N5", {32768, 60000, 59998, 0}, Mode::sample, Target::middle},
        // k = n - 16 in the middle: the walk of the complement asks first
        // the rows of the last positions, which are sparse.
        {"N7", {32768, 2000, 1984, 0}, Mode::sample, Target::middle},
        // The greatest sum, the largest value with more copies than k:
        // every way of placing k of them.
        {"N6", {2, 20000, 10000, 0}, Mode::sample, Target::greatest},
        // A few terms, the target inside the range.
        {"T3", {32768, 8000, 3, 20000}, Mode::whole},
        {"T5", {32768, 1000, 5, 20000}, Mode::sample},
        // Three terms among sparse values: in the middle each first
        // position reads the values' words; at 95% of the span the pairs
        // of the sums asked would make a line for one in thirteen.
        {"T3'", {32768, 2000, 3, 0}, Mode::whole, Target::middle},
        {"T3''", {32768, 8000, 3, 0}, Mode::whole, Target::least, 0, 95},
        // The same in the middle at 4000 positions, where the small table's
        // one row of two values takes more steps than a few milliseconds.
        {"T3'''", {32768, 4000, 3, 0}, Mode::whole, Target::middle},
        // Five terms among a hundred values up to 32768 in the middle:
        // 1,357 lines, where the small table's rows of two and three values
        // are most of the run.
        {"T5'", {32768, 100, 5, 0}, Mode::whole, Target::middle},
        // Near the least end, 5% of the span up.
        {"E5", {32768, 20000, 10000, 0}, Mode::sample, Target::least, 0, 5},
        // The same at n = 2000: sparser values, holes next to the end far
        // past a word of sums.
        {"E6", {32768, 2000, 1000, 0}, Mode::sample, Target::least, 0, 5},
        // A few dozen positions among large values, where the rows of sums
        // cost far more than the choices of each half: in the middle, and
        // 10% of the span up (22 lines).
        {"S1", {32768, 30, 15, 0}, Mode::whole, Target::middle},
        {"S2", {32768, 40, 20, 0}, Mode::whole, Target::least, 0, 10},
        // Past the halves' sizes, next to either end: the table cut to its
        // bands costs far less there than the small table of last starts
        // built on its own (the exact least sum: one line; 95% of the span:
        // 240 lines).
        {"S3", {32768, 50, 25, 0}, Mode::whole, Target::least},
        {"S4", {32768, 64, 32, 0}, Mode::whole, Target::least, 0, 95},
        // k = n / 2 at 5% of the span: the bands are narrow, and the table
        // takes more than an eighth of the budget.
        {"E7", {32768, 300, 150, 0}, Mode::sample, Target::least, 0, 5},
        // One above the least sum at n = 20000, k = n / 2: its one line
        // takes nearly all the positions of the least sum, which every
        // line takes, and the walk goes over the few others only.
        {"E8", {32768, 20000, 10000, 0}, Mode::whole, Target::least, 1},
    };
  } else {
    for (Case& c : cases) {
      c.name = "max=" + std::to_string(c.p.max) + " n=" + std::to_string(c.p.n) + " k=" +
               std::to_string(c.p.k) + " m=" + std::to_string(c.p.m);
      if (whole)
        c.mode = Mode::whole;
    }
  }
  if (!only.empty() && std::none_of(cases.begin(), cases.end(),
                                     [&](const Case& c) { return c.name == only; })) {
    std::fprintf(stderr, "search_bench: no case named '%s'\n", only.c_str());
    return 2;
  }
  std::printf("clock second %u, memory budget %zu MiB\n", second, kSearchMemoryBudget >> 20);
  if (!without.empty())
    std::printf("switched off: %s\n", without.c_str());
  std::printf("\n");
  std::fflush(stdout);
  for (const Case& c : cases) {
    if (!only.empty() && c.name != only)
      continue;
    const pid_t child = fork();
    if (child == 0) {
      const bool ran = run_case(c, second, dir);
      std::fflush(stdout);
      std::_Exit(ran ? 0 : 1);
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
