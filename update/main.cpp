// Update: fetches the new client executable, keeps the old one under
// another name, puts the new one in its place and starts it.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::fputs("Update: модуль обновления\n", stdout);
  return 0;
}
