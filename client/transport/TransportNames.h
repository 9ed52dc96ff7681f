#pragma once
// Remote file names as a listing returns them, and the masks they are
// listed with.
#include <QString>

namespace lomerin {

// A name that can only mean a file in the folder it was listed from: not
// empty, not "." or "..", no '/' or '\\', no drive or stream mark (':'), no
// control characters, none of the characters a Windows file name cannot
// hold (<>"|?*) and not a device name such as "CON" or "lpt1.txt". A listed
// name that fails this is never used as a local or remote path.
bool isPlainName(const QString& name);

// Whether a name matches a mask in which '*' stands for any run of
// characters (also an empty one); every other character stands for itself.
bool matchesMask(const QString& name, const QString& mask);

// "ftp/prog/rejections/OT*.123" -> folder "ftp/prog/rejections" and the
// mask "OT*.123"; a mask without a folder part lists ".".
struct SplitMask {
  QString folder;
  QString mask;
};
SplitMask splitMask(const QString& pathMask);

}  // namespace lomerin
