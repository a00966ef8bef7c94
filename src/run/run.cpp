#include "run/run.h"

#include "common/binomial.h"
#include "common/format.h"
#include "report/report.h"
#include "run/dialogue.h"
#include "sample/sample.h"
#include "search/search.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Writes what it is given to the console; refuses more once writing fails.
class ConsoleStream : public SumLineStream {
 public:
  explicit ConsoleStream(std::ostream& out) : out_(out) {}
  bool write_lines(const SumLines& lines) override {
    out_.write(lines.lf.data(), static_cast<std::streamsize>(lines.lf.size()));
    out_.flush();
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
};

}  // namespace

int run(const RunEnvironment& env) {
  const std::optional<Parameters> read = read_parameters(env.in, env.out, env.err);
  if (!read) {
    env.err << "comb: the input ended before max, n, k and m were all given\n";
    return 1;
  }
  const Parameters& p = *read;
  // The seed is taken now, once the last answer is in.
  const std::uint32_t seed = seed_from_clock(env.clock_seconds());

  // Everything the run needs is allocated before comb.txt is touched.
  std::vector<std::int32_t> x;
  std::optional<CombinationSearch> search;
  std::optional<ReportFile> report_file;
  std::string total;  // C(n, k), the number of choices, in decimal
  try {
    total = binomial_decimal(p.n, p.k);
    x = draw_sample(p.max, p.n, seed);
    search.emplace(x, p);
    report_file.emplace();
  } catch (const std::bad_alloc&) {
    env.err << "comb: not enough memory for n = " << p.n << ", k = " << p.k << "\n";
    env.pause();
    return 1;
  }
  print_sample(env.out, x);

  ReportFile& report = *report_file;
  report.open(env.working_directory / "comb.txt");
  report.write_header(p, x);

  ConsoleStream console(env.out);
  SumLineStream* const outputs[] = {&console, &report};
  const SearchCounts counts = search->run(outputs, env.out_is_terminal);

  env.out << filled("Total quantity of sums : %d sums\n", {total})
          << filled("%d sums equal %d\n", {decimal(counts.found), decimal(p.m)});
  report.write_footer(total, counts.found, p.m);
  const bool report_written = report.close();
  if (report_written)
    env.out << "look the file 'comb.txt' \n";
  env.out.flush();
  const bool console_written = static_cast<bool>(env.out);
  if (!report_written)
    env.err << "comb: comb.txt: " << report.error() << "\n";
  if (!console_written)
    env.err << "comb: cannot write to standard output\n";

  env.pause();
  return report_written && console_written ? 0 : 1;
}
