#pragma once
// An INI store with the semantics of the Windows profile functions that the
// settings file was always written with: sections and keys are matched
// without regard to letter case, booleans are 1 and 0, a missing or
// unreadable key takes the default of the read, and lines the program does
// not touch are kept as they are. Every write is saved at once, atomically
// (temporary file, then rename).
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lomerin {

class IniFile {
 public:
  // How the file's text is read: Windows-1251 (or as its byte-order mark
  // says), as the program writes it; or, for a file the program only
  // reads, UTF-8 when it is valid UTF-8 (decodeUtf8Or1251).
  enum class Encoding { Windows1251, Utf8WhenValid };

  IniFile() = default;
  explicit IniFile(const QString& path, Encoding encoding = Encoding::Windows1251) : encoding_(encoding) {
    open(path);
  }

  // Points the store at a file and reads it when it exists.
  void open(const QString& path);
  const QString& path() const { return path_; }
  bool fileExists() const;
  // Reads the file again (another program may have changed it).
  void reload();

  QString readString(const QString& section, const QString& key, const QString& def = {}) const;
  int readInteger(const QString& section, const QString& key, int def) const;
  bool readBool(const QString& section, const QString& key, bool def) const;
  bool hasKey(const QString& section, const QString& key) const;
  QStringList sectionKeys(const QString& section) const;

  // Each write saves the file; false when it could not be written.
  bool writeString(const QString& section, const QString& key, const QString& value);
  bool writeInteger(const QString& section, const QString& key, qint64 value);
  bool writeBool(const QString& section, const QString& key, bool value);
  bool deleteKey(const QString& section, const QString& key);
  QString lastError() const { return error_; }

  // A file that cannot be read or written is told once through this, with
  // the file's name and what becomes of the settings. A file that exists
  // but cannot be read is never written over: the store keeps its values
  // in memory only.
  void setProblemHandler(std::function<void(const QString&)> handler);
  bool readable() const { return !unreadable_; }

  // Batches several writes into one save.
  void beginUpdate() { ++batch_; }
  bool endUpdate();

 private:
  struct Line {
    QString text;     // the line as it stands in the file
    QString section;  // for section headers: the name; else empty
    QString key;      // for key lines: the key (trimmed); else empty
    bool isSection = false;
    bool isKey = false;
  };
  int findSection(const QString& section) const;
  int findKey(const QString& section, const QString& key) const;
  bool save();
  void parse(const QByteArray& bytes);

  QString path_;
  Encoding encoding_ = Encoding::Windows1251;
  std::vector<Line> lines_;
  QString error_;
  int batch_ = 0;
  bool dirty_ = false;
  bool unreadable_ = false;
  bool told_ = false;
  QString pendingProblem_;
  std::function<void(const QString&)> onProblem_;
  void tell(const QString& text);
};

}  // namespace lomerin
