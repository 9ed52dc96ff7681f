#pragma once
// The record layer of an Excel 97-2003 workbook stream (BIFF8): records
// checked to lie inside the stream, and texts read across the CONTINUE
// records that carry them on. Used by the workbook reader alone.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace lomerin::xls {

// A record that carries on the body of the one before it.
constexpr quint16 kContinue = 0x003C;
// The largest record body BIFF8 writes; a longer one is damage.
constexpr quint16 kMaxRecord = 8224;

inline OperationError refusal(const QString& why) { return OperationError(why); }
inline OperationError damaged(const QString& what) { return refusal(QStringLiteral("книга повреждена (%1)").arg(what)); }

inline quint16 u16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
inline quint32 u32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
inline double f64(const uchar* p) {
  const quint64 bits = qFromLittleEndian<quint64>(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

struct Record {
  quint16 type = 0;
  const uchar* data = nullptr;
  quint16 size = 0;
};

// The records of the stream from an offset on, each checked to lie inside it.
class Records {
 public:
  Records(const QByteArray& s, qsizetype from)
      : base_(reinterpret_cast<const uchar*>(s.constData())), size_(s.size()), pos_(from) {}
  bool next(Record& r) {
    if (pos_ + 4 > size_) return false;
    r.type = u16(base_ + pos_);
    r.size = u16(base_ + pos_ + 2);
    if (r.size > kMaxRecord || pos_ + 4 + r.size > size_)
      throw damaged(QStringLiteral("запись по смещению %1 выходит за конец книги").arg(pos_));
    r.data = base_ + pos_ + 4;
    pos_ += 4 + r.size;
    return true;
  }
  quint16 peekType() const { return pos_ + 4 <= size_ ? u16(base_ + pos_) : quint16(0); }

 private:
  const uchar* base_;
  qsizetype size_;
  qsizetype pos_;
};

// A record's body and the bodies of the CONTINUE records after it, read as
// one: a text that runs on into the next body repeats its flags byte there.
class Segments {
 public:
  void add(const uchar* p, qsizetype n) { parts_.push_back({p, n}); }
  qsizetype total() const {
    qsizetype t = 0;
    for (const auto& p : parts_) t += p.second;
    return t;
  }
  bool atEnd() {
    settle();
    return part_ >= parts_.size();
  }
  // n raw bytes, across bodies; false when the data ends first.
  bool read(uchar* out, qsizetype n) {
    while (n > 0) {
      settle();
      if (part_ >= parts_.size()) return false;
      const qsizetype take = std::min(n, parts_[part_].second - off_);
      if (out) {
        std::memcpy(out, parts_[part_].first + off_, size_t(take));
        out += take;
      }
      off_ += take;
      n -= take;
    }
    return true;
  }
  bool skip(qint64 n) {
    while (n > 0) {
      settle();
      if (part_ >= parts_.size()) return false;
      const qint64 take = std::min<qint64>(n, parts_[part_].second - off_);
      off_ += take;
      n -= take;
    }
    return true;
  }
  quint8 byte(bool* ok) {
    uchar b = 0;
    *ok = read(&b, 1) && *ok;
    return b;
  }
  quint16 word(bool* ok) {
    uchar b[2] = {};
    *ok = read(b, 2) && *ok;
    return u16(b);
  }
  quint32 dword(bool* ok) {
    uchar b[4] = {};
    *ok = read(b, 4) && *ok;
    return u32(b);
  }
  // A BIFF8 unicode string: 16-bit length, flags, optional rich-text and
  // phonetic counts, the characters (one or two bytes each, the width
  // restated at each body boundary), then the runs and the phonetic block.
  // Where the reader stands; seek() returns to it.
  struct Mark {
    quint32 part = 0;
    quint32 offset = 0;
  };
  Mark mark() {
    settle();
    return {quint32(part_), quint32(off_)};
  }
  void seek(Mark m) {
    part_ = m.part;
    off_ = m.offset;
  }
  // A BIFF8 unicode string: 16-bit length, flags, optional rich-text and
  // phonetic counts, the characters (one or two bytes each, the width
  // restated at each body boundary), then the runs and the phonetic block.
  // A null text skips it.
  bool string(QString* text) {
    bool ok = true;
    const quint16 chars = word(&ok);
    const quint8 flags = byte(&ok);
    if (!ok) return false;
    quint16 runs = 0;
    quint32 phonetic = 0;
    if (flags & 0x08) runs = word(&ok);
    if (flags & 0x04) phonetic = dword(&ok);
    if (!ok) return false;
    if (text) {
      text->clear();
      text->reserve(chars);
    }
    bool wide = flags & 0x01;
    for (quint16 left = chars; left > 0;) {
      if (part_ >= parts_.size() || off_ >= parts_[part_].second) {
        // The characters go on in the next body, behind a new flags byte.
        if (part_ + 1 >= parts_.size()) return false;
        ++part_;
        off_ = 0;
        const quint8 f = byte(&ok);
        if (!ok) return false;
        wide = f & 0x01;
        continue;
      }
      const qsizetype width = wide ? 2 : 1;
      const qsizetype here = std::min<qsizetype>(left, (parts_[part_].second - off_) / width);
      if (here == 0) return false;  // half a character before the boundary
      if (text) {
        const uchar* p = parts_[part_].first + off_;
        const qsizetype at = text->size();
        text->resize(at + here);
        QChar* out = text->data() + at;
        if (wide) {
          for (qsizetype i = 0; i < here; ++i) out[i] = QChar(u16(p + 2 * i));
        } else {
          for (qsizetype i = 0; i < here; ++i) out[i] = QChar(ushort(p[i]));
        }
      }
      off_ += here * width;
      left = quint16(left - here);
    }
    return skip(qint64(runs) * 4) && skip(phonetic);
  }

 private:
  void settle() {
    while (part_ < parts_.size() && off_ >= parts_[part_].second) {
      ++part_;
      off_ = 0;
    }
  }
  std::vector<std::pair<const uchar*, qsizetype>> parts_;
  size_t part_ = 0;
  qsizetype off_ = 0;
};

// The record and the CONTINUE records that follow it.
inline Segments withContinues(Records& in, const Record& first) {
  Segments s;
  s.add(first.data, first.size);
  Record c;
  while (in.peekType() == kContinue && in.next(c)) s.add(c.data, c.size);
  return s;
}

}  // namespace lomerin::xls
