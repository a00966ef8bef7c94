#include "report/report.h"

#include "common/format.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;  // written out once this full
constexpr std::size_t kBufferCapacity = 2 * kBufferSize;

// The captions as they read; to_cp1251 turns them into the file's bytes.
constexpr std::string_view kRangeLine = "Из множества натуральных чисел от 1 до %d\n";
constexpr std::string_view kCountLine = "выбрано случайно  %d  чисел\n";
constexpr std::string_view kListLine = "Список случайных чисел:\n";
constexpr std::string_view kValueLine = "x[%2d] = %2d\n";
constexpr std::string_view kTargetLine = "Заданное натуральное число m = %2d\n";
constexpr std::string_view kTermsLine = "Заданное число слагаемых в сумме k = %2d\n";
constexpr std::string_view kSumsLine = "Суммы из %d слагаемых, равные заданному числу %d\n";
constexpr std::string_view kTotalsLine = "Из %d сумм %d сумм равны %d\n";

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
  if (file_ != nullptr)
    std::fclose(file_);
}

// Left uninitialised: a short report touches only the pages it uses.
ReportFile::ReportFile() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferCapacity)) {}

void ReportFile::open(const std::filesystem::path& path) {
  // Binary mode: the CR LF line ends are written here, not by the C library.
  file_ = std::fopen(path.string().c_str(), "wb");
  if (file_ == nullptr) {
    fail("cannot create");
    return;
  }
  // This class buffers whole blocks itself; a second buffer would only copy.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

void ReportFile::fail(const char* what) {
  if (error_.empty())
    error_ = std::string(what) + ": " + std::strerror(errno);
}

void ReportFile::put(std::string_view text) {
  while (file_ != nullptr && !text.empty()) {
    // Each '\n' grows into two bytes, so a piece of half the free room fits.
    const std::string_view piece = text.substr(0, (kBufferCapacity - used_) / 2);
    text.remove_prefix(piece.size());
    const char* from = piece.data();
    const char* const end = from + piece.size();
    char* to = buffer_.get() + used_;
    while (from != end) {
      const auto* line_end = static_cast<const char*>(
          std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      const char* stop = line_end != nullptr ? line_end : end;
      std::memcpy(to, from, static_cast<std::size_t>(stop - from));
      to += stop - from;
      if (line_end == nullptr)
        break;
      *to++ = '\r';
      *to++ = '\n';
      from = line_end + 1;
    }
    used_ = static_cast<std::size_t>(to - buffer_.get());
    if (used_ >= kBufferSize)
      write_buffer();
  }
}

void ReportFile::put_stored(std::string_view bytes) {
  if (file_ == nullptr)
    return;
  if (bytes.size() < kBufferSize / 8 && used_ + bytes.size() <= kBufferSize) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  // A large block goes to the file as it is, after what is buffered: no
  // copy of the bulk of a long report.
  write_buffer();
  write_out(bytes);
}

void ReportFile::write_buffer() {
  write_out({buffer_.get(), used_});
  used_ = 0;
}

void ReportFile::write_out(std::string_view bytes) {
  if (file_ != nullptr && !bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    fail("cannot write");
    std::fclose(file_);
    file_ = nullptr;
  }
}

void ReportFile::write_header(const Parameters& parameters,
                              const std::vector<std::int32_t>& x) {
  static const std::string range_line = to_cp1251(kRangeLine);
  static const std::string count_line = to_cp1251(kCountLine);
  static const std::string list_line = to_cp1251(kListLine);
  static const std::string target_line = to_cp1251(kTargetLine);
  static const std::string terms_line = to_cp1251(kTermsLine);
  static const std::string sums_line = to_cp1251(kSumsLine);

  put(filled(range_line, {decimal(parameters.max)}));
  put(filled(count_line, {decimal(parameters.n)}));
  put(list_line);
  std::string lines;
  for (std::size_t i = 1; i < x.size(); ++i) {
    append_filled(lines, kValueLine, {decimal(i), decimal(x[i])});
    if (lines.size() >= kBufferSize / 2) {
      put(lines);
      lines.clear();
    }
  }
  put(lines);
  put(filled(target_line, {decimal(parameters.m)}));
  put(filled(terms_line, {decimal(parameters.k)}));
  put(filled(sums_line, {decimal(parameters.k), decimal(parameters.m)}));
}

bool ReportFile::write_lines(const SumLines& lines) {
  put_stored(lines.crlf);
  return true;  // the console run goes on whatever happens to the report
}

void ReportFile::write_footer(std::string_view total, std::uint64_t found,
                              std::int32_t m) {
  static const std::string totals_line = to_cp1251(kTotalsLine);
  put(filled(totals_line, {total, decimal(found), decimal(m)}));
}

bool ReportFile::close() {
  write_buffer();
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0)
      fail("cannot write");
    if (std::fclose(file_) != 0)
      fail("cannot close");
    file_ = nullptr;
  }
  return error_.empty();
}
