// The window's own icon: drawn by the program (no SVG plugin needed), in
// the sizes a desktop asks for, the white cross on the green face.
#include <QImage>
#include <gtest/gtest.h>

#include "app/ui/ProgramIcon.h"

using namespace lomerin;

TEST(ProgramIcon, CrossOnTheFaceInEverySize) {
  const QIcon icon = programIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // The middle of the cross is nearly white, the face beside its arm green,
    // the corners outside the rounded face transparent.
    const QColor middle = image.pixelColor(size / 2, size / 2);
    EXPECT_GT(middle.lightness(), 200) << middle.name().toStdString();
    const QColor face = image.pixelColor(size * 12 / 64, size * 14 / 64);
    EXPECT_GT(face.green(), face.red() + 40) << face.name().toStdString();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  }
}
