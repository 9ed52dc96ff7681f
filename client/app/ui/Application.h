#pragma once
namespace lomerin {
// The program entry: one running copy, the batch mode or the windows.
int runApplication(int argc, char** argv);
}  // namespace lomerin
