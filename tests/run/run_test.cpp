#include "run/run.h"

#include "report/report.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The clock second at which the generator draws 3, 7, 2, 8 for max = 9: the
// sample of the worked example, found by trying the seconds in turn.
constexpr std::int64_t kExampleSecond = 1798001971;

const std::string kMaxPrompt = "input maximum natural number:  max=";
const std::string kNPrompt = "input quantity of natural numbers:  n = ";
const std::string kKPrompt4 = "input quantity of items in sums 0 <= k <= 4 :  k = ";
const std::string kMPrompt2 = "input natural number 2 <=  m <= 18  :   m = ";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::optional<std::string> report;  // comb.txt, when it is a file
  int pauses = 0;
  std::size_t out_at_pause = 0;  // how much had been printed when it paused
};

// One whole run in-process, at a fixed second, in a fresh directory.
Outcome run_with(const std::string& input, const fs::path& dir) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome outcome;
  const RunEnvironment env{.in = in,
                           .out = out,
                           .err = err,
                           .clock_seconds = [] { return kExampleSecond; },
                           .pause =
                               [&] {
                                 ++outcome.pauses;
                                 outcome.out_at_pause = out.str().size();
                               },
                           .working_directory = dir,
                           .out_is_terminal = false};
  outcome.status = run(env);
  outcome.out = out.str();
  outcome.err = err.str();
  if (fs::is_regular_file(dir / "comb.txt"))
    outcome.report = read_bytes(dir / "comb.txt");
  return outcome;
}

Outcome run_with(const std::string& input) {
  TemporaryDirectory dir;
  return run_with(input, dir.path());
}

// The console after the four prompts of the worked example.
std::string example_after_prompts() {
  const std::string all = test_data("example-console.txt");
  return all.substr(all.find("x[ 1]= 3"));
}

}  // namespace

TEST(Run, WorkedExampleByteForByte) {
  const Outcome got = run_with("9\n4\n2\n10\n");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, test_data("example-console.txt"));
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.report, test_data("example-comb.txt"));
  EXPECT_EQ(got.pauses, 1);
  EXPECT_EQ(got.out_at_pause, got.out.size());  // the pause comes last
}

TEST(Run, AllAnswersOnOneLine) {
  const Outcome got = run_with("9 4 2 10");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, test_data("example-console.txt"));
}

// Refused values, one-line answers and junk: the prompts printed, in order,
// before the listing of the worked example.  stdout carries nothing else.
TEST(Run, PromptsRepeatUntilAnAnswerFits) {
  struct Case {
    const char* what;
    std::string input;
    std::string prompts;
    bool hint;  // a line on stderr about a token that is no number
  };
  const std::string example_prompts = kMaxPrompt + kNPrompt + kKPrompt4 + kMPrompt2;
  const Case cases[] = {
      {"k = 0 and k = n + 1 refused", "9 4 0 5 2 10",
       kMaxPrompt + kNPrompt + kKPrompt4 + kKPrompt4 + kKPrompt4 + kMPrompt2, false},
      {"m = k - 1 and m = k * max + 1 refused", "9 4 2 1 19 10",
       kMaxPrompt + kNPrompt + kKPrompt4 + kMPrompt2 + kMPrompt2 + kMPrompt2, false},
      {"max and n below 1 refused", "0 -3 9 0 4 2 10",
       kMaxPrompt + kMaxPrompt + kMaxPrompt + kNPrompt + kNPrompt + kKPrompt4 + kMPrompt2,
       false},
      {"letters at max", "abc 1\n9 4 2 10", kMaxPrompt + example_prompts, true},
      {"a lone sign at n", "9\n- 5\n4\n2\n10",
       kMaxPrompt + kNPrompt + kNPrompt + kKPrompt4 + kMPrompt2, true},
      {"a plus sign is a sign", "+9 +4 +2 +10", example_prompts, false},
      {"2.5 answers k with 2, its .5 is junk at m", "9 4 2.5 7\n10",
       kMaxPrompt + kNPrompt + kKPrompt4 + kMPrompt2 + kMPrompt2, true},
      {"beyond 32 bits at m", "9 4 2\n99999999999 3\n10",
       kMaxPrompt + kNPrompt + kKPrompt4 + kMPrompt2 + kMPrompt2, true},
      {"2^31 is out of range", "9 4 2 2147483648\n10",
       kMaxPrompt + kNPrompt + kKPrompt4 + kMPrompt2 + kMPrompt2, true},
      {"leading zeros and CR LF", "0009\r\n4\r\n02\r\n10\r\n", example_prompts, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = run_with(c.input);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, c.prompts + example_after_prompts());
    EXPECT_EQ(got.report, test_data("example-comb.txt"));
    if (c.hint) {
      EXPECT_EQ(got.err.rfind("comb: ", 0), 0u) << got.err;
    } else {
      EXPECT_EQ(got.err, "");
    }
  }
}

TEST(Run, BoundsOfKAndMAreAccepted) {
  // k = n and m = k * max.
  const Outcome all = run_with("9 4 4 36");
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("input natural number 4 <=  m <= 36  :   m = x[ 1]= 3\n"),
            std::string::npos);
  EXPECT_NE(all.out.find("Total quantity of sums : 1 sums\n0 sums equal 36\n"),
            std::string::npos);
  // k = 1 and m = k.
  const Outcome one = run_with("9 4 1 2");
  EXPECT_NE(one.out.find("input natural number 1 <=  m <= 9  :   m = x[ 1]= 3\n"),
            std::string::npos);
  EXPECT_NE(one.out.find("x[ 4]= 8\nx[ 3] = 2\nTotal quantity of sums : 4 sums\n"),
            std::string::npos);
}

TEST(Run, UpperBoundOfMIsNeverWrapped) {
  const Outcome got = run_with("2000000000 2 2 2147483647");
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.out.find("input natural number 2 <=  m <= 4000000000  :   m = x[ 1]="),
            std::string::npos)
      << got.out;
  EXPECT_NE(got.out.find("0 sums equal 2147483647\n"), std::string::npos);
}

TEST(Run, CountsAreNeverWrapped) {
  // C(40, 20) = 137,846,528,820 choices: more than 32 bits can count.
  const Outcome got = run_with("9 40 20 180");
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.out.find("Total quantity of sums : 137846528820 sums\n0 sums equal 180\n"),
            std::string::npos);
  ASSERT_TRUE(got.report);
  EXPECT_NE(got.report->find("\xC8\xE7 137846528820 "), std::string::npos);
}

TEST(Run, EndOfInputAtAnyPromptLeavesEverythingAlone) {
  const char* inputs[] = {"", "  \n", "9", "9 4", "9 4 2", "9 4 0 5", "9 4 2 1 19",
                          "9 4 abc", "9 x\n"};
  for (const char* input : inputs) {
    SCOPED_TRACE(std::string("input: ") + input);
    TemporaryDirectory dir;
    {
      std::ofstream old(dir.path() / "comb.txt", std::ios::binary);
      old << "an older report";
    }
    const Outcome got = run_with(input, dir.path());
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out.find("x["), std::string::npos);  // no sample
    EXPECT_EQ(got.err.substr(got.err.rfind("comb: ")),
              "comb: the input ended before max, n, k and m were all given\n");
    EXPECT_EQ(got.report, "an older report");
    EXPECT_EQ(got.pauses, 0);
  }
}

TEST(Run, AReportThatCannotBeWrittenIsAFailure) {
  TemporaryDirectory dir;
  fs::create_directory(dir.path() / "comb.txt");
  const Outcome got = run_with("9 4 2 10", dir.path());
  EXPECT_EQ(got.status, 1);
  // The console run is complete but for the closing message.
  const std::string all = test_data("example-console.txt");
  EXPECT_EQ(got.out, all.substr(0, all.find("look the file")));
  EXPECT_EQ(got.err.rfind("comb: comb.txt: cannot create: ", 0), 0u) << got.err;
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1);
  EXPECT_EQ(got.pauses, 1);
}

namespace {

// A console that takes `room` bytes, then fails every write.
class FailingConsole : public std::streambuf {
 public:
  explicit FailingConsole(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (taken.size() + static_cast<std::size_t>(size) > room_)
      return 0;
    taken.append(data, static_cast<std::size_t>(size));
    return size;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t room_;
};

}  // namespace

// The report stops where the console stopped and has no totals line;
// stderr says so in a line that names comb.txt.
TEST(Run, AFailingConsoleLeavesAVisiblyIncompleteReport) {
  // max = 1, n = 20, k = 10: every one of the 184,756 choices is a line.
  const std::string input = "1 20 10 10";
  struct Case {
    const char* what;
    std::size_t room;
  };
  const Case cases[] = {
      {"at the first prompt", 0},
      {"in the listing", 250},
      {"among the sum lines", 3 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory dir;
    FailingConsole console(c.room);
    std::ostream out(&console);
    std::istringstream in(input);
    std::ostringstream err;
    const RunEnvironment env{.in = in,
                             .out = out,
                             .err = err,
                             .clock_seconds = [] { return kExampleSecond; },
                             .pause = [] {},
                             .working_directory = dir.path(),
                             .out_is_terminal = false};
    EXPECT_EQ(run(env), 1);
    EXPECT_EQ(err.str(),
              "comb: cannot write to standard output\n"
              "comb: comb.txt: incomplete, with no totals line: the run stopped when "
              "standard output failed\n");
    // The whole header, then only lines the console took, each whole, and
    // no totals.
    const auto sum_lines = [](const std::string& text) {
      const std::size_t first = text.find("x[ 1] + ");
      return first == std::string::npos ? std::string() : text.substr(first);
    };
    const std::string report = read_bytes(dir.path() / "comb.txt");
    const std::string lines = sum_lines(report);
    const std::string header = report.substr(0, report.size() - lines.size());
    EXPECT_TRUE(header.ends_with(to_cp1251("равные заданному числу 10\r\n"))) << header;
    EXPECT_EQ(lines.find("\xC8\xE7 "), std::string::npos);  // "Из ", the totals
    std::string shown;
    for (const char ch : sum_lines(console.taken))
      shown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_LE(lines.size(), shown.size());
    EXPECT_EQ(shown.compare(0, lines.size(), lines), 0);
    EXPECT_TRUE(lines.empty() || lines.ends_with("\r\n"));
    if (c.room > (1 << 20)) {
      EXPECT_GT(lines.size(), 0u);
    }
  }
}

TEST(Run, OutOfMemoryEndsTheRunAndLeavesTheOldReport) {
  TemporaryDirectory dir;
  {
    std::ofstream old(dir.path() / "comb.txt", std::ios::binary);
    old << "an older report";
  }
  std::istringstream in("9 4 2 10");
  std::ostringstream out, err;
  int pauses = 0;
  const RunEnvironment env{.in = in,
                           .out = out,
                           .err = err,
                           .clock_seconds = []() -> std::int64_t { throw std::bad_alloc(); },
                           .pause = [&] { ++pauses; },
                           .working_directory = dir.path(),
                           .out_is_terminal = false};
  EXPECT_EQ(run(env), 1);
  EXPECT_EQ(err.str(), "comb: not enough memory for n = 4, k = 2\n");
  EXPECT_EQ(read_bytes(dir.path() / "comb.txt"), "an older report");
  EXPECT_EQ(pauses, 1);
}

#ifndef _WIN32
// Address-space limits stepped across the least in which one run completes:
// from there on every larger limit completes too, with the same report, and
// every smaller one ends in the message, exit 1 and the old report.  Each
// run is a child of its own, the limit set there, on a run whose search
// takes the bounds, the edges and the windows beside the walk.
TEST(Run, LargerMemoryLimitsCompleteWhatSmallerOnesDo) {
#ifdef COMB_SANITIZED
  GTEST_SKIP() << "a sanitized build needs more address space than the limits";
#endif
  TemporaryDirectory dir;
  // The least sum of 10000 of these 20000 values: a few lines, many rows.
  const std::string input = "32768 20000 10000 80987326";
  const auto mapped = [] {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  };
  const std::size_t base = mapped();
  // The exit status under each limit, the children run a few at a time.
  const auto statuses = [&](const std::vector<std::size_t>& limits) {
    std::vector<int> status(limits.size(), -1);
    constexpr std::size_t kAtOnce = 8;
    for (std::size_t from = 0; from < limits.size(); from += kAtOnce) {
      std::vector<pid_t> children;
      for (std::size_t at = from; at < std::min(limits.size(), from + kAtOnce); ++at) {
        const fs::path cwd = dir.path() / std::to_string(limits[at]);
        fs::create_directories(cwd);
        std::ofstream(cwd / "comb.txt", std::ios::binary) << "an older report";
        const pid_t child = fork();
        if (child == 0) {
          rlimit bound{limits[at], limits[at]};
          setrlimit(RLIMIT_AS, &bound);
          std::istringstream in(input);
          std::ofstream out("/dev/null"), err("/dev/null");
          const RunEnvironment env{.in = in,
                                   .out = out,
                                   .err = err,
                                   .clock_seconds = [] { return kExampleSecond; },
                                   .pause = [] {},
                                   .working_directory = cwd,
                                   .out_is_terminal = false};
          std::_Exit(run(env));
        }
        children.push_back(child);
      }
      for (std::size_t c = 0; c < children.size(); ++c) {
        int raw = 0;
        waitpid(children[c], &raw, 0);
        status[from + c] = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
    }
    return status;
  };
  // Coarse steps to find the edge, then fine ones across it.
  std::vector<std::size_t> limits;
  for (std::size_t mib = 2; mib <= 400; mib += 8)
    limits.push_back(base + (mib << 20));
  std::vector<int> status = statuses(limits);
  const auto first = std::find(status.begin(), status.end(), 0);
  ASSERT_NE(first, status.end()) << "no limit up to 400 MiB completes";
  const std::size_t edge = limits[static_cast<std::size_t>(first - status.begin())];
  for (std::size_t below = 8 << 20; below > 0; below -= std::size_t{1} << 19)
    limits.push_back(edge - below);
  for (std::size_t above = 0; above <= (std::size_t{16} << 20); above += std::size_t{1} << 19)
    limits.push_back(edge + above);
  status = statuses(limits);
  std::vector<std::pair<std::size_t, int>> by_limit;
  for (std::size_t at = 0; at < limits.size(); ++at)
    by_limit.emplace_back(limits[at], status[at]);
  std::sort(by_limit.begin(), by_limit.end());
  bool completed = false;
  std::string first_report, outcomes;  // outcomes: the statuses in order, for the message
  int refused = 0;
  for (const auto& [limit, got] : by_limit) {
    outcomes += std::to_string((limit - base) >> 19) + ":" + std::to_string(got) + " ";
    const std::string report = read_bytes(dir.path() / std::to_string(limit) / "comb.txt");
    if (completed) {
      EXPECT_EQ(got, 0) << "a larger limit refused what a smaller one completed: " << outcomes;
      EXPECT_TRUE(report == first_report) << "the report differs at " << limit - base;
    } else if (got == 0) {
      completed = true;
      first_report = report;
    } else {
      EXPECT_EQ(got, 1);
      EXPECT_TRUE(report == "an older report") << "the old report changed at " << limit - base;
      ++refused;
    }
  }
  if (refused == 0)
    GTEST_SKIP() << "every limit completed: this process holds enough freed memory for the "
                    "run; run the test alone, as ctest does";
}
#endif
