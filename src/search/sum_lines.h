// What the search hands to its outputs: whole sum lines in both line-end
// forms, and the receiver that takes them.
#pragma once

#include <string_view>

// One or more whole sum lines, assembled once in each line-end form, so
// that neither stream has to convert them.
struct SumLines {
  std::string_view lf;    // each line ended by "\n"
  std::string_view crlf;  // the same lines, each ended by "\r\n"
  // The CR LF bytes can stay as they are until the next write_lines(), for
  // a stream that says it goes on reading them (reads_crlf_later()).
  bool crlf_can_last = false;
};

// One receiver of sum lines: the console, then the report.
class SumLineStream {
 public:
  virtual ~SumLineStream() = default;
  // Returns false when the stream can take nothing more; the search then
  // stops.
  virtual bool write_lines(const SumLines& lines) = 0;
  // True when the stream goes on reading the CR LF bytes it was last given,
  // offered as lasting, until its next write_lines(): the search then puts
  // the next lines into another block.
  virtual bool reads_crlf_later() const { return false; }
  // The search is done with its blocks: a stream that reads them later has
  // finished with them when this returns.
  virtual void finish_reading() {}
};
