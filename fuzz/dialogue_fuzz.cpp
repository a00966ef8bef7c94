// Arbitrary bytes as the whole console input of a run, in-process.  Every
// input must end in a complete run whose console and report agree, or in
// the end-of-input exit; never a crash, a sanitizer report or a hang.
#include "report/report.h"
#include "run/dialogue.h"
#include "run/run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "dialogue_fuzz: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> split(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size())
    lines.push_back(text.substr(from, at - from));
  check(from == text.size(), "text does not end with a line end");
  return lines;
}

const fs::path& work_directory() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("comb-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    // Keep every search small: at most C(12, 6) choices.
    std::istringstream in(input);
    std::ostringstream out, err;
    const auto p = read_parameters(in, out, err);
    if (p && p->n > 12)
      return 0;
  }
  const fs::path report_path = work_directory() / "comb.txt";
  fs::remove(report_path);

  std::istringstream in(input);
  std::ostringstream out, err;
  const RunEnvironment env{.in = in,
                           .out = out,
                           .err = err,
                           .clock_seconds = [] { return std::int64_t{1798001971}; },
                           .pause = [] {},
                           .working_directory = work_directory(),
                           .out_is_terminal = false};
  const int status = run(env);
  const std::string console = out.str();

  if (status == 1) {
    check(err.str().find("comb: the input ended before") != std::string::npos,
          "exit 1 without the end-of-input message");
    check(console.find("x[") == std::string::npos, "a sample after the input ended");
    check(!fs::exists(report_path), "a report after the input ended");
    return 0;
  }
  check(status == 0, "unexpected exit status");

  std::ifstream file(report_path, std::ios::binary);
  const std::string report{std::istreambuf_iterator<char>(file), {}};
  const std::vector<std::string> report_lines = split(report, "\r\n");
  const std::vector<std::string> console_lines =
      split(console.substr(console.find("x[ 1]=")), "\n");

  // Console: n sample lines "x[%2d]=%2d", the sum lines, two totals and the
  // closing line.  Report: 3 header lines, the n sample lines as
  // "x[%2d] = %2d", 3 more header lines, the sum lines and the totals.
  std::size_t n = 0;
  while (n < console_lines.size() && console_lines[n].find("]=") != std::string::npos)
    ++n;
  check(n >= 1 && console_lines.size() >= n + 3, "console too short");
  check(report_lines.size() >= n + 7, "report too short");
  for (std::size_t i = 0; i < n; ++i) {
    std::string listed = console_lines[i];
    listed.replace(listed.find("]="), 2, "] = ");
    check(report_lines[i + 3] == listed, "sample lines differ");
  }
  const std::size_t console_sums = console_lines.size() - n - 3;
  check(report_lines.size() - n - 7 == console_sums, "different numbers of sum lines");
  for (std::size_t i = 0; i < console_sums; ++i)
    check(console_lines[n + i] == report_lines[n + 6 + i], "sum lines differ");
  check(console_lines.back() == "look the file 'comb.txt' ", "closing message");

  // "Total quantity of sums : T sums", "F sums equal M" against "Из T сумм F сумм равны M".
  const std::string& total_line = console_lines[console_lines.size() - 3];
  const std::string& found_line = console_lines[console_lines.size() - 2];
  const std::string prefix = "Total quantity of sums : ";
  check(total_line.rfind(prefix, 0) == 0, "totals line");
  const std::string total =
      total_line.substr(prefix.size(), total_line.size() - prefix.size() - 5);
  const std::string found = found_line.substr(0, found_line.find(' '));
  const std::string target = found_line.substr(found_line.rfind(' ') + 1);
  check(report_lines.back() ==
            to_cp1251("Из " + total + " сумм " + found + " сумм равны " + target),
        "totals differ");
  check(std::to_string(console_sums) == found, "found is not the number of sum lines");
  return 0;
}
