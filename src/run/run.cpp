#include "run/run.h"

#include "common/binomial.h"
#include "common/format.h"
#include "common/platform.h"
#include "report/report.h"
#include "run/dialogue.h"
#include "sample/sample.h"
#include "search/search.h"

#include <memory>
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
    return !failed();
  }
  bool failed() const { return !out_; }

 private:
  std::ostream& out_;
};

// Passes sum lines on to the report only while the console takes them: the
// report stops where the console stopped, so it never holds lines that
// nobody was shown, nor totals that would claim a complete answer.
class ReportStream : public SumLineStream {
 public:
  ReportStream(const ConsoleStream& console, ReportFile& report)
      : console_(console), report_(report) {}
  bool write_lines(const SumLines& lines) override {
    if (console_.failed())
      return false;
    return report_.write_lines(lines);
  }
  bool reads_crlf_later() const override { return report_.reads_crlf_later(); }
  void finish_reading() override { report_.finish_reading(); }

 private:
  const ConsoleStream& console_;
  ReportFile& report_;
};

// The report's header, written on a thread of its own while the main
// thread lists the sample on the console: the two are the run's longest
// writes and need nothing of each other.  Once the listing is done, the
// main thread formats header lines for the writer until they are all
// taken.  If no thread can be had, the main thread writes the header
// itself after the listing; the bytes and the messages are the same
// either way.
class HeaderBeside {
 public:
  HeaderBeside(ReportFile& report, const Parameters& parameters,
               const std::vector<std::int32_t>& x)
      : report_(report) {
    report_.begin_header(parameters, x);
    beside_ = start_background(thread_, write, &report_);
  }
  HeaderBeside(const HeaderBeside&) = delete;
  HeaderBeside& operator=(const HeaderBeside&) = delete;
  // Nothing else touches the report before this returns.
  void finish() {
    if (beside_)
      report_.help_with_header();
    else
      report_.write_header();
    join_background(thread_);
    beside_ = false;
  }
  // The thread uses the run's locals: it ends before they do, whichever
  // way the run leaves.
  ~HeaderBeside() { join_background(thread_); }

 private:
  static void write(void* report) { static_cast<ReportFile*>(report)->write_header(); }

  ReportFile& report_;
  BackgroundThread thread_;
  bool beside_ = false;
};

int out_of_memory(const RunEnvironment& env, const std::optional<Parameters>& p) {
  env.err << "comb: not enough memory";
  if (p)
    env.err << " for n = " << p->n << ", k = " << p->k;
  env.err << "\n";
  env.pause();
  return 1;
}

// The run from the dialogue on.  `p` is filled as soon as the dialogue
// has its numbers.
int run_steps(const RunEnvironment& env, std::optional<Parameters>& p) {
  p = read_parameters(env.in, env.out, env.err);
  if (!p) {
    env.err << "comb: the input ended before max, n, k and m were all given\n";
    return 1;
  }
  // The seed is taken now, once the last answer is in.
  const std::uint32_t seed = seed_from_clock(env.clock_seconds());

  // Everything the run needs is allocated before comb.txt is touched: a
  // lack of memory then leaves an existing report as it was.  From the open
  // on, nothing allocates.
  // The sample first: it takes more room than even the largest count, so
  // a run too large for memory stops there at once.
  const std::vector<std::int32_t> x = draw_sample(p->max, p->n, seed);
  const std::string total = binomial_decimal(p->n, p->k);  // C(n, k), the number of choices
  // What the run must have comes before what the search may take: the
  // search's optional structures get only the memory these leave, so a
  // larger limit never refuses a run that a smaller one completes.
  ReportFile report;
  const auto listing = std::make_unique_for_overwrite<char[]>(kListingBlock);
  CombinationSearch search(x, *p);
  const std::filesystem::path report_path = env.working_directory / "comb.txt";

  report.open(report_path);
  HeaderBeside header(report, *p, x);
  print_sample(env.out, x, {listing.get(), kListingBlock});
  env.out.flush();  // a console that fails shows it here, before the search
  header.finish();

  ConsoleStream console(env.out);
  ReportStream to_report(console, report);
  SumLineStream* const outputs[] = {&console, &to_report};
  SearchCounts counts;
  if (!console.failed())
    counts = search.run(outputs, env.out_is_terminal);

  write_filled(env.out, "Total quantity of sums : %d sums\n", {total});
  write_filled(env.out, "%d sums equal %d\n", {Decimal(counts.found), Decimal(p->m)});
  env.out.flush();
  const bool console_complete = !counts.stopped && !console.failed();
  if (console_complete)
    report.write_footer(total, counts.found, p->m);
  const bool report_written = report.close();
  if (report_written && console_complete)
    env.out << "look the file 'comb.txt' \n";
  env.out.flush();
  const bool console_written = static_cast<bool>(env.out);

  if (!console_written)
    env.err << "comb: cannot write to standard output\n";
  if (!report_written)
    env.err << "comb: comb.txt: " << report.error() << "\n";
  else if (!console_complete)
    env.err << "comb: comb.txt: incomplete, with no totals line: the run stopped when "
               "standard output failed\n";

  env.pause();
  return report_written && console_written ? 0 : 1;
}

}  // namespace

int run(const RunEnvironment& env) {
  std::optional<Parameters> p;
  try {
    return run_steps(env, p);
  } catch (const std::bad_alloc&) {
    return out_of_memory(env, p);
  }
}
