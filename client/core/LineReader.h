#pragma once
// Lines of a text that arrives block by block (a file read in pieces, a
// stream inflated on the way), cut as splitLines cuts them: at CR LF, LF or
// CR, no empty last line after a final line end. Only the unfinished last
// line of a block is kept for the next one, so the whole text is never held
// at once; a line longer than the bound is refused as soon as that many
// bytes of it are pending, so a file without line ends costs no more than
// the bound and one block.
//
// Every file the supplier or the pharmacy's software writes has short
// lines (a price line is under a kilobyte); kMaxTextLine leaves room for
// the longest announcement paragraph.
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Errors.h"

namespace lomerin {

inline constexpr size_t kMaxTextLine = 64 * 1024;

// The refusal of a line that is too long: which line and the bound.
inline QString longLineText(int number, size_t bound) {
  return QStringLiteral("строка %1 длиннее %2 байт: файл поврежден или это не текстовый файл")
      .arg(number)
      .arg(qulonglong(bound));
}

// What drain throws for a line over the bound; the caller names the file.
class LongLineError : public OperationError {
 public:
  using OperationError::OperationError;
};

struct TextLine {
  const char* begin;
  const char* end;
  int number;  // 1-based line number in the text
};

class LineSplitter {
 public:
  // skipEmpty: empty lines are counted but not handed on.
  explicit LineSplitter(size_t maxLine = kMaxTextLine, bool skipEmpty = true)
      : max_(maxLine), skipEmpty_(skipEmpty) {}

  // Room for n more bytes at the end of the pending text.
  char* room(size_t n) {
    if (used_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, used_ + n));
    return buf_.data() + used_;
  }
  void added(size_t n) { used_ += n; }
  void add(const char* data, size_t n) {
    if (n == 0) return;
    std::memcpy(room(n), data, n);
    added(n);
  }
  // Hands on every finished line (all of them at the end of the text);
  // false as soon as onLine returns false. Throws LongLineError
  // (longLineText) for a line longer than the bound, finished or not.
  template <class F>
  bool drain(bool atEnd, F&& onLine) {
    const char* base = buf_.data();
    size_t cut = used_;
    // Nothing pending (a text that was only a byte-order mark): the buffer
    // may have no data at all, and no search may be made in it.
    if (used_ == 0) return true;
    if (!atEnd) {
      // After the last LF; without one, after a CR that is not the last
      // byte (a last CR may be the first half of CR LF).
      const void* nl = memrchr(base, '\n', used_);
      if (nl) {
        cut = size_t(static_cast<const char*>(nl) - base) + 1;
      } else {
        cut = 0;
        if (used_ > 1) {
          const void* cr = memrchr(base, '\r', used_ - 1);
          if (cr) cut = size_t(static_cast<const char*>(cr) - base) + 1;
        }
      }
    }
    const bool going = split(base, base + cut, atEnd, onLine);
    // The unfinished line moves to the front (an empty buffer has no data
    // at all: nothing to move then).
    if (cut > 0 && used_ > cut) std::memmove(buf_.data(), buf_.data() + cut, used_ - cut);
    used_ -= cut;
    // A last CR is still pending as the possible first half of CR LF.
    if (used_ > max_ + 1) throw LongLineError(longLineText(number_ + 1, max_));
    return going;
  }

 private:
  template <class F>
  bool split(const char* p, const char* end, bool atEnd, F&& onLine) {
    auto add = [&](const char* b, const char* e) {
      ++number_;
      if (size_t(e - b) > max_) throw LongLineError(longLineText(number_, max_));
      return e > b || !skipEmpty_ ? onLine(TextLine{b, e, number_}) : true;
    };
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      const bool lf = nl != nullptr;
      if (!nl) nl = end;
      const char* q = p;
      for (;;) {
        const char* cr = static_cast<const char*>(std::memchr(q, '\r', size_t(nl - q)));
        if (!cr) {
          // The text after the last line end is a line of its own only at
          // the end of the text; otherwise its rest is still to come.
          if ((lf || (atEnd && nl > q)) && !add(q, nl)) return false;
          break;
        }
        if (!add(q, cr)) return false;
        q = cr + 1;
        if (q == nl) break;
      }
      p = nl + 1;
    }
    return true;
  }

  std::vector<char> buf_;
  size_t used_ = 0;
  int number_ = 0;
  size_t max_;
  bool skipEmpty_;
};

}  // namespace lomerin
