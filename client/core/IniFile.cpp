/*
 * Holds the file as a list of lines marked as section header, key or neither, and edits that list
 * in place, so comments and blank lines survive a save. Reads find a line and take the value from
 * its text; writes change the line, set dirty_ and save unless a batch is open. reload rebuilds
 * the list through parse; when an existing file cannot be read it sets unreadable_, and save then
 * refuses. Problems go through tell, which passes on one per opened file and holds it until there
 * is a handler.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/Text.h"

namespace lomerin {
namespace {
// Longest line the store keeps; a longer one (a damaged file) is cut.
constexpr qsizetype kMaxLine = 65536;
constexpr qint64 kMaxFile = 16 * 1024 * 1024;
}  // namespace

void IniFile::open(const QString& path) {
  path_ = path;
  // A newly opened file gets its own report. This must come before reload, which may already have
  // a problem to tell.
  told_ = false;
  pendingProblem_.clear();
  reload();
}

void IniFile::setProblemHandler(std::function<void(const QString&)> handler) {
  onProblem_ = std::move(handler);
  if (!pendingProblem_.isEmpty()) {
    // Copied and cleared first: if the handler is empty, tell finds the slot free and stores the
    // text again.
    const QString text = pendingProblem_;
    pendingProblem_.clear();
    tell(text);
  }
}

void IniFile::tell(const QString& text) {
  if (told_) return;
  if (!onProblem_) {
    // Told when a handler is set: the file is opened before the window is.
    if (pendingProblem_.isEmpty()) pendingProblem_ = text;
    return;
  }
  // Set before the call, so a handler that runs into another problem is not called again from
  // within itself.
  told_ = true;
  onProblem_(text);
}

bool IniFile::fileExists() const { return QFileInfo::exists(path_); }

void IniFile::reload() {
  lines_.clear();
  unreadable_ = false;
  const QFileInfo info(path_);
  // exists() is false for a link whose target is gone. Such a link goes on to the open that fails,
  // and does not pass for a new file.
  if (!info.exists() && !info.isSymLink()) return;  // a new file: written at the first save
  QFile f(path_);
  QString why;
  if (info.isDir()) {
    why = QStringLiteral("это папка");
  } else if (!f.open(QIODevice::ReadOnly)) {
    why = f.errorString();
  } else {
    const QByteArray bytes = f.read(kMaxFile);
    // Part of a file is not parsed: a later save would put that part in place of the whole.
    if (f.error() != QFileDevice::NoError) {
      why = f.errorString();
    } else {
      parse(bytes);
      return;
    }
  }
  unreadable_ = true;
  tell(QStringLiteral("Не удается прочитать файл настроек \"%1\" (%2). Программа работает с настройками по "
                      "умолчанию; изменения настроек не будут сохранены.")
           .arg(path_, why));
}

void IniFile::parse(const QByteArray& bytes) {
  const QStringList raw =
      splitLines(encoding_ == Encoding::Utf8WhenValid ? decodeUtf8Or1251(bytes) : decodeText(bytes));
  lines_.reserve(raw.size());
  QString current;
  for (QString text : raw) {
    if (text.size() > kMaxLine) text.truncate(kMaxLine);
    text.replace(QChar(0), QChar(u' '));
    Line l;
    l.text = text;
    const QString t = text.trimmed();
    if (t.startsWith(u'[')) {
      const qsizetype close = t.indexOf(u']');
      l.isSection = true;
      // A header without its closing bracket takes the rest of the line as its name: "[Main" is
      // the section Main.
      l.section = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
      current = l.section;
    } else if (!t.isEmpty() && !t.startsWith(u';')) {
      const qsizetype eq = text.indexOf(u'=');
      // A line without an equals sign, or with one as its first character, stays plain text: saved
      // again but not found as a key.
      if (eq > 0) {
        l.isKey = true;
        l.key = text.left(eq).trimmed();
        l.section = current;
      }
    }
    lines_.push_back(std::move(l));
  }
}

int IniFile::findSection(const QString& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].isSection && lines_[i].section.compare(section, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

int IniFile::findKey(const QString& section, const QString& key) const {
  // Windows reads the first matching section only.
  const int s = findSection(section);
  if (s < 0) return -1;
  // The search ends at the next header, and of duplicate keys the first one counts.
  for (size_t i = s + 1; i < lines_.size() && !lines_[i].isSection; ++i)
    if (lines_[i].isKey && lines_[i].key.compare(key, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

bool IniFile::hasKey(const QString& section, const QString& key) const { return findKey(section, key) >= 0; }

QStringList IniFile::sectionKeys(const QString& section) const {
  QStringList keys;
  const int s = findSection(section);
  if (s < 0) return keys;
  for (size_t i = s + 1; i < lines_.size() && !lines_[i].isSection; ++i)
    if (lines_[i].isKey) keys << lines_[i].key;
  return keys;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
  const int i = findKey(section, key);
  if (i < 0) return def;
  const QString& text = lines_[i].text;
  // Only the first equals sign divides the line, so "a=b=c" has the value "b=c".
  QString v = text.mid(text.indexOf(u'=') + 1).trimmed();
  // The profile functions drop one pair of enclosing quotes.
  if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\'')))
    v = v.mid(1, v.size() - 2);
  return v;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
  const int i = findKey(section, key);
  if (i < 0) return def;
  const QString v = readString(section, key);
  bool ok = false;
  int n = v.toInt(&ok, 10);
  // Hexadecimal is tried only after decimal has failed: 0x1F gives 31. Text such as 12abc, an
  // empty value or a number too large for int gives the default.
  if (!ok && v.startsWith(u"0x", Qt::CaseInsensitive)) n = v.mid(2).toInt(&ok, 16);
  return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  QString v = value;
  // A line break in the value would split it into further lines, which the next parse could take
  // for keys or headers.
  v.replace(u'\r', u' ').replace(u'\n', u' ');
  const QString text = key + u'=' + v;
  const int i = findKey(section, key);
  if (i >= 0) {
    // An unchanged value costs no disk write, unless changes are still waiting, for instance after
    // a failed save; then the save is tried again.
    if (lines_[i].text == text) return batch_ ? true : (dirty_ ? save() : true);
    lines_[i].text = text;
  } else {
    int s = findSection(section);
    Line l;
    l.text = text;
    l.key = key;
    l.section = section;
    l.isKey = true;
    if (s < 0) {
      Line h;
      h.text = u'[' + section + u']';
      h.section = section;
      h.isSection = true;
      lines_.push_back(h);
      lines_.push_back(l);
    } else {
      // After the section's last key, before trailing blank lines.
      size_t at = s + 1;
      for (size_t j = s + 1; j < lines_.size() && !lines_[j].isSection; ++j)
        if (!lines_[j].text.trimmed().isEmpty()) at = j + 1;
      lines_.insert(lines_.begin() + at, l);
    }
  }
  dirty_ = true;
  return batch_ ? true : save();
}

bool IniFile::writeInteger(const QString& section, const QString& key, qint64 value) {
  return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
  return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString& section, const QString& key) {
  const int i = findKey(section, key);
  // A key that is not there counts as deleted, and nothing is saved.
  if (i < 0) return true;
  lines_.erase(lines_.begin() + i);
  dirty_ = true;
  return batch_ ? true : save();
}

bool IniFile::endUpdate() {
  if (batch_ > 0) --batch_;
  // Batches nest: only the call that brings the count to zero saves, and only when something has
  // changed. The result of that save stands for all writes of the batch, which returned true
  // unsaved.
  return batch_ == 0 && dirty_ ? save() : true;
}

bool IniFile::save() {
  if (unreadable_) {
    // What the file holds is unknown: writing it would put the defaults in
    // place of the pharmacist's settings.
    error_ = QStringLiteral("файл настроек не прочитан");
    return false;
  }
  QStringList out;
  out.reserve(qsizetype(lines_.size()));
  for (const Line& l : lines_) out << l.text;
  QString err;
  // Must be asked before writing, since afterwards the file exists either way.
  const bool isNew = !QFileInfo::exists(path_);
  // On failure dirty_ stays set and the lines keep their new values, so the next write tries to
  // save them all again.
  if (!writeText1251(path_, out, &err, true)) {
    error_ = err;
    tell(err + QStringLiteral(". Изменения настроек не будут сохранены."));
    return false;
  }
  // The settings hold the proxy account: readable by the owner only.
  if (isNew) QFile(path_).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  dirty_ = false;
  return true;
}

}  // namespace lomerin
