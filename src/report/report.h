// The report file comb.txt: the question and its answer, with Russian
// captions, stored in Windows-1251 with CR LF after every line, whatever
// the platform.
#pragma once

#include "common/parameters.h"
#include "common/platform.h"
#include "search/sum_lines.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The Windows-1251 bytes of a UTF-8 text made of ASCII and Cyrillic letters.
// Throws std::invalid_argument for any other character.
std::string to_cp1251(std::string_view utf8);

// Owns the open report.  Everything it needs is allocated by the
// constructor, so that writing the report allocates nothing.  A failure to
// create or write the file does not stop the run: the first one is kept,
// later writes are dropped, and close() reports it.
//
// Once a fourth full block of sum lines shows that the answer is long, and
// the process has a second processor, the sum lines are written on a
// thread of their own, straight from the search's blocks, while the search
// fills the next one.  The bytes and the errors are the same either way.
class ReportFile : public SumLineStream {
 public:
  ReportFile();  // allocates the write buffer and the captions
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile() override;

  // Creates the file, or truncates an existing one, never waiting for it.
  void open(const std::filesystem::path& path);
  // Lines 1 to 7: the parameters and the sample.
  void write_header(const Parameters& parameters, const std::vector<std::int32_t>& x);

  // The same header shared out between two threads.  begin_header() on
  // the thread that owns the report; then write_header() on one thread,
  // while help_with_header() may run on another and format sample lines
  // ahead of it.  Whoever formats a line, the bytes and the errors are
  // those of write_header(parameters, x).  Nothing else may touch the
  // report until both have returned; `x` must outlive them.
  void begin_header(const Parameters& parameters, const std::vector<std::int32_t>& x);
  void write_header();
  // Returns when no line is left to take, or when a free slot has not
  // come for a while (the file takes its bytes slowly: a pipe, say); the
  // writer then formats the rest itself.
  void help_with_header();

  bool write_lines(const SumLines& lines) override;
  bool reads_crlf_later() const override { return writing_beside_; }
  void finish_reading() override;
  void write_footer(std::string_view total, std::uint64_t found, std::int32_t m);
  // Writes what is buffered and closes.  True when every byte reached the
  // file.
  bool close();

  // Every write on the calling thread, the writer beside never started
  // (the benchmark's comparison).
  void write_here() { writer_tried_ = true; }
  // Whether the sum lines went to the file from the writer beside.
  bool wrote_beside() const { return wrote_beside_; }

  // Why the report could not be written; empty while all is well.
  std::string_view error() const { return error_; }

 private:
  // A caption in the file's bytes, CR LF included, with its holes.
  void put_filled(const std::string& caption, std::initializer_list<std::string_view> values);
  void put(std::string_view bytes);  // stored as they are
  void write_buffer();
  void write_out(std::string_view bytes);  // to the file; the first failure is kept
  void fail(const char* what);
  bool take_block(std::size_t& block);
  void format_block(std::size_t block);
  char* slot_bytes(std::size_t block) const;
  // The writer beside: started once, at the fourth full block of lines.
  void start_writer();
  void hand_over(std::string_view bytes);  // empty: the writer ends
  void wait_written(std::uint32_t count);
  void drain_writer();
  void finish_writer();
  void write_pieces();  // the writer's loop

  int file_ = -1;
  std::unique_ptr<char[]> buffer_;  // bytes as stored, CR LF included
  std::size_t used_ = 0;
  std::string range_line_, count_line_, list_line_, target_line_, terms_line_, sums_line_,
      totals_line_;
  char error_[256] = {};

  // The header's sample lines in blocks, each formatted into a slot of the
  // buffer (see report.cpp).
  struct Slot {
    std::atomic<std::size_t> ready{0};  // 1 + the block formatted here; 0: none yet
    std::size_t size = 0;               // its bytes
  };
  static constexpr std::size_t kSlots = 4;
  Slot slots_[kSlots];
  Parameters header_parameters_{};
  const std::vector<std::int32_t>* sample_ = nullptr;
  std::size_t blocks_ = 0;
  std::atomic<std::size_t> next_block_{0};     // the first block nobody has taken
  std::atomic<std::size_t> written_blocks_{0};  // blocks written out, in order

  // The search's blocks of lines handed to the writer beside, as they lie:
  // the search fills another block meanwhile and leaves this one alone
  // until its next write_lines().  While pieces are being written only the
  // writer touches the file and the error; the counts only grow, and are
  // compared by difference.
  static constexpr std::uint32_t kPieces = 2;
  std::string_view pieces_[kPieces];
  BackgroundThread writer_;
  bool writer_tried_ = false, writing_beside_ = false, wrote_beside_ = false;
  int full_blocks_ = 0;                      // of lines, before the writer starts
  std::uint32_t handed_count_ = 0;           // the main thread's own count
  std::atomic<std::uint32_t> handed_{0};     // pieces handed over
  std::atomic<std::uint32_t> written_{0};    // of those, written out
  std::atomic<bool> writer_failed_{false};   // the file failed: drop the rest
};
