#include "report/report.h"

#include "common/format.h"
#include "common/platform.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;  // written out once this full
// Room for the header's four slots of lines; the other writes use half.
constexpr std::size_t kBufferCapacity = 4 * kBufferSize;
constexpr std::size_t kLargePiece = kBufferSize / 8;  // written out as it is
// The writer beside starts at this full block of the search's lines: its
// start and each hand-over wait for the other processor to wake, about a
// millisecond in all on a virtual machine, which an answer of fewer
// blocks does not win back (three terms among 2000 values up to 32768,
// two blocks: half again the time of the report written in turn).
constexpr int kBlocksBeforeWriter = 4;

// The header's sample lines: blocks of kBlockLines positions, each in a
// slot of its own in the buffer, so written in pieces of about 640 kB.  A
// line takes at most 2 + 10 + 4 + 5 + 2 bytes (a position below 2^31, a
// value up to 32768), and its copies run up to 16 bytes past its end.
constexpr std::size_t kBlockLines = 1 << 15;
constexpr std::size_t kLongestSampleLine = 23;
constexpr std::size_t kSlotSize = kBufferCapacity / 4;
static_assert(kBlockLines * kLongestSampleLine + 16 <= kSlotSize);

// How long a helper waits for a free slot before it leaves the rest to the
// writer: far longer than a block takes to be written to a file on disk.
constexpr std::chrono::milliseconds kLongestHelperWait{5};

// The captions as they read; to_cp1251 turns them into the file's bytes.
constexpr std::string_view kRangeLine = "Из множества натуральных чисел от 1 до %d\n";
constexpr std::string_view kCountLine = "выбрано случайно  %d  чисел\n";
constexpr std::string_view kListLine = "Список случайных чисел:\n";
constexpr std::string_view kTargetLine = "Заданное натуральное число m = %2d\n";
constexpr std::string_view kTermsLine = "Заданное число слагаемых в сумме k = %2d\n";
constexpr std::string_view kSumsLine = "Суммы из %d слагаемых, равные заданному числу %d\n";
constexpr std::string_view kTotalsLine = "Из %d сумм %d сумм равны %d\n";

// A caption as the file stores it: Windows-1251, each "\n" as CR LF.
std::string stored(std::string_view caption) {
  std::string bytes;
  for (const char c : to_cp1251(caption))
    bytes += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
  return bytes;
}

}  // namespace

std::string to_cp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    if ((lead & 0xE0) != 0xC0 || i + 1 == utf8.size())
      throw std::invalid_argument("text has a character outside Windows-1251");
    const auto trail = static_cast<unsigned char>(utf8[++i]);
    const unsigned code = ((lead & 0x1Fu) << 6) | (trail & 0x3Fu);
    // А..я are one run in both Unicode and Windows-1251; Ё and ё stand apart.
    if (code >= 0x410 && code <= 0x44F)
      out += static_cast<char>(0xC0 + (code - 0x410));
    else if (code == 0x401)
      out += static_cast<char>(0xA8);
    else if (code == 0x451)
      out += static_cast<char>(0xB8);
    else
      throw std::invalid_argument("text has a character outside Windows-1251");
  }
  return out;
}

ReportFile::~ReportFile() {
  if (writing_beside_)
    finish_writer();
  if (file_ >= 0)
    close_report_file(file_);
}

// The buffer is left uninitialised: a short report touches only the pages
// it uses.
ReportFile::ReportFile()
    : buffer_(std::make_unique_for_overwrite<char[]>(kBufferCapacity)),
      range_line_(stored(kRangeLine)),
      count_line_(stored(kCountLine)),
      list_line_(stored(kListLine)),
      target_line_(stored(kTargetLine)),
      terms_line_(stored(kTermsLine)),
      sums_line_(stored(kSumsLine)),
      totals_line_(stored(kTotalsLine)) {}

void ReportFile::open(const std::filesystem::path& path) {
  file_ = create_report_file(path);
  if (file_ < 0)
    fail("cannot create");
}

void ReportFile::fail(const char* what) {
  // Into room of its own: the report fails without allocating.
  if (error_[0] == '\0')
    std::snprintf(error_, sizeof error_, "%s: %s", what, std::strerror(errno));
}

void ReportFile::put_filled(const std::string& caption,
                            std::initializer_list<std::string_view> values) {
  for_each_piece(caption, values, [this](std::string_view piece) { put(piece); });
}

void ReportFile::put(std::string_view bytes) {
  if (writing_beside_)
    drain_writer();  // the bytes go after the pieces, from this thread
  if (file_ < 0)
    return;
  const bool large = bytes.size() >= kLargePiece;
  if (large || used_ + bytes.size() > kBufferSize)
    write_buffer();
  if (large) {
    // A large block goes to the file as it is, after what is buffered: no
    // copy of the bulk of a long report.
    write_out(bytes);
    return;
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void ReportFile::write_buffer() {
  write_out({buffer_.get(), used_});
  used_ = 0;
}

void ReportFile::write_out(std::string_view bytes) {
  if (file_ >= 0 && !bytes.empty() &&
      !write_report_file(file_, bytes.data(), bytes.size())) {
    fail("cannot write");
    close_report_file(file_);
    file_ = -1;
  }
}

void ReportFile::write_header(const Parameters& parameters,
                              const std::vector<std::int32_t>& x) {
  begin_header(parameters, x);
  write_header();
}

// The sample lines of the header are formatted and written in blocks, so
// that a second thread can take a share of the formatting while the writer
// writes:
//  1. A block is taken, by moving next_block_ past it, only when its slot
//     is free: when the block kSlots before it has been written.  So a
//     block once taken is formatted at once, and a helper that leaves
//     never leaves a block unfinished.
//  2. Whoever took the block formats it into its slot, then marks the slot
//     ready for it (the release that hands the bytes over).
//  3. The writer writes the blocks in order: block w as soon as its slot
//     is ready for it, which then frees the slot for block w + kSlots.
//     While another thread is still formatting block w, the writer takes
//     and formats a later block itself, or yields.
// Lines 1 to 3 are written out first, so that the slots can take the whole
// buffer.
void ReportFile::begin_header(const Parameters& parameters,
                              const std::vector<std::int32_t>& x) {
  header_parameters_ = parameters;
  sample_ = &x;
  put_filled(range_line_, {Decimal(parameters.max)});
  put_filled(count_line_, {Decimal(parameters.n)});
  put(list_line_);
  write_buffer();
  // Nothing to format once the file has failed.
  blocks_ = file_ < 0 ? 0 : (x.size() - 1 + kBlockLines - 1) / kBlockLines;
  next_block_.store(0, std::memory_order_relaxed);
  written_blocks_.store(0, std::memory_order_relaxed);
  for (Slot& slot : slots_)
    slot.ready.store(0, std::memory_order_relaxed);
}

char* ReportFile::slot_bytes(std::size_t block) const {
  static_assert(kSlots * kSlotSize <= kBufferCapacity);
  return buffer_.get() + block % kSlots * kSlotSize;
}

bool ReportFile::take_block(std::size_t& block) {
  std::size_t next = next_block_.load(std::memory_order_relaxed);
  while (next < blocks_ && next < written_blocks_.load(std::memory_order_acquire) + kSlots) {
    if (next_block_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
      block = next;
      return true;
    }
  }
  return false;
}

// "x[%2d] = %2d\n" for each position of the block.  Everything the loop
// reads is in locals: its byte stores could otherwise alias the members
// and force reloads.
void ReportFile::format_block(std::size_t block) {
  char* const start = slot_bytes(block);
  char* at = start;
  const std::int32_t* const values = sample_->data();
  const std::size_t first = block * kBlockLines + 1;
  const std::size_t end = std::min(first + kBlockLines, sample_->size());
  CountingDecimal position(static_cast<std::uint32_t>(first));
  for (std::size_t i = first; i < end; ++i, position.next())
    at = put_sample_line(at, position, "] = ", values[i], "\r\n");
  Slot& slot = slots_[block % kSlots];
  slot.size = static_cast<std::size_t>(at - start);
  slot.ready.store(block + 1, std::memory_order_release);
}

void ReportFile::write_header() {
  for (std::size_t w = 0; w < blocks_;) {
    Slot& slot = slots_[w % kSlots];
    std::size_t block;
    if (slot.ready.load(std::memory_order_acquire) == w + 1) {
      write_out({slot_bytes(w), slot.size});
      if (file_ < 0) {
        // The report has failed: no block is taken any more.
        next_block_.store(blocks_, std::memory_order_relaxed);
        break;
      }
      written_blocks_.store(++w, std::memory_order_release);
    } else if (take_block(block)) {
      format_block(block);
    } else {
      std::this_thread::yield();  // block w is being formatted elsewhere
    }
  }
  const Parameters& p = header_parameters_;
  put_filled(target_line_, {Decimal(p.m)});
  put_filled(terms_line_, {Decimal(p.k)});
  put_filled(sums_line_, {Decimal(p.k), Decimal(p.m)});
}

void ReportFile::help_with_header() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_taken = Clock::now();
  while (next_block_.load(std::memory_order_relaxed) < blocks_) {
    std::size_t block;
    if (take_block(block)) {
      format_block(block);
      last_taken = Clock::now();
    } else if (Clock::now() - last_taken > kLongestHelperWait) {
      return;
    } else {
      std::this_thread::yield();
    }
  }
}

bool ReportFile::write_lines(const SumLines& lines) {
  // Full blocks of the search's (half the buffer each), which it can leave
  // as they are, say the answer is long: a shorter one would pay the
  // thread's start and the search's other block for nothing.
  if (!writer_tried_ && lines.crlf_can_last && lines.crlf.size() >= kBufferSize / 2 &&
      ++full_blocks_ == kBlocksBeforeWriter)
    start_writer();
  if (writing_beside_ && lines.crlf_can_last && !lines.crlf.empty()) {
    if (writer_failed_.load(std::memory_order_relaxed))
      return true;  // dropped, as after any failure
    hand_over(lines.crlf);
    // The block before is the search's to fill again once this returns.
    wait_written(handed_count_ - 1);
    return true;
  }
  put(lines.crlf);
  return true;  // the console run goes on whatever happens to the report
}

void ReportFile::finish_reading() {
  if (writing_beside_)
    drain_writer();
}

// The writer beside pays where the search makes lines about as fast as the
// file takes them: on one processor it would only take turns with it.
void ReportFile::start_writer() {
  writer_tried_ = true;
  if (file_ < 0 || usable_processors() < 2)
    return;
  write_buffer();  // what came before goes first
  if (file_ < 0)
    return;
  writing_beside_ = wrote_beside_ = start_background(
      writer_, [](void* report) { static_cast<ReportFile*>(report)->write_pieces(); }, this);
}

// Two pieces at most are handed over and not yet written: the one before
// is written by the time write_lines() returns.
void ReportFile::hand_over(std::string_view bytes) {
  pieces_[handed_count_ % kPieces] = bytes;
  handed_.store(++handed_count_, std::memory_order_release);
  wake_waiters();
}

void ReportFile::wait_written(std::uint32_t count) {
  for (;;) {
    const std::uint32_t written = written_.load(std::memory_order_acquire);
    if (static_cast<std::int32_t>(written - count) >= 0)
      return;
    wait_for_change(written_, written);
  }
}

// Every piece handed over is written: the file is the main thread's again.
void ReportFile::drain_writer() { wait_written(handed_count_); }

void ReportFile::finish_writer() {
  drain_writer();
  hand_over({});  // the end
  join_background(writer_);
  writing_beside_ = false;
}

void ReportFile::write_pieces() {
  for (std::uint32_t w = 0;; ++w) {
    while (handed_.load(std::memory_order_acquire) == w)
      wait_for_change(handed_, w);
    const std::string_view piece = pieces_[w % kPieces];
    if (piece.empty())
      return;
    write_out(piece);
    if (file_ < 0)
      writer_failed_.store(true, std::memory_order_relaxed);
    written_.store(w + 1, std::memory_order_release);
    wake_waiters();
  }
}

void ReportFile::write_footer(std::string_view total, std::uint64_t found,
                              std::int32_t m) {
  put_filled(totals_line_, {total, Decimal(found), Decimal(m)});
}

bool ReportFile::close() {
  if (writing_beside_)
    finish_writer();
  write_buffer();
  if (file_ >= 0) {
    if (!close_report_file(file_))
      fail("cannot close");
    file_ = -1;
  }
  return error_[0] == '\0';
}
