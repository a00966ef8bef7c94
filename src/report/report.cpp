#include "report/report.h"

#include "common/format.h"
#include "common/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;  // written out once this full
constexpr std::size_t kBufferCapacity = 2 * kBufferSize;
constexpr std::size_t kLargePiece = kBufferSize / 8;  // written out as it is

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
  if (file_ < 0)
    return;
  put_filled(range_line_, {Decimal(parameters.max)});
  put_filled(count_line_, {Decimal(parameters.n)});
  put(list_line_);
  // "x[%2d] = %2d\n" for every position, rendered straight into the buffer.
  // One line takes at most 2 + 16 + 4 + 20 + 2 bytes, and the buffer has a
  // whole kBufferSize of room beyond the point where it is written out.
  // Everything the loop reads is in locals: its byte stores could otherwise
  // alias the members and force reloads.
  char* const start = buffer_.get();
  char* const full = start + kBufferSize;
  char* at = start + used_;
  const std::int32_t* const values = x.data();
  const std::size_t count = x.size();
  CountingDecimal position;
  for (std::size_t i = 1; i < count; ++i, position.next()) {
    at = put_sample_line(at, position, "] = ", values[i], "\r\n");
    if (at >= full) {
      used_ = static_cast<std::size_t>(at - start);
      write_buffer();
      if (file_ < 0)
        return;
      at = start;
    }
  }
  used_ = static_cast<std::size_t>(at - start);
  put_filled(target_line_, {Decimal(parameters.m)});
  put_filled(terms_line_, {Decimal(parameters.k)});
  put_filled(sums_line_, {Decimal(parameters.k), Decimal(parameters.m)});
}

bool ReportFile::write_lines(const SumLines& lines) {
  put(lines.crlf);
  return true;  // the console run goes on whatever happens to the report
}

void ReportFile::write_footer(std::string_view total, std::uint64_t found,
                              std::int32_t m) {
  put_filled(totals_line_, {total, Decimal(found), Decimal(m)});
}

bool ReportFile::close() {
  write_buffer();
  if (file_ >= 0) {
    if (!close_report_file(file_))
      fail("cannot close");
    file_ = -1;
  }
  return error_[0] == '\0';
}
