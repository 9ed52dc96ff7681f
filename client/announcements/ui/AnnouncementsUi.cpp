// The tab "Объявления".
#include "shell/ui/TMainForm.h"

namespace lomerin {

void TMainForm::TabSheet5Show() {}

}  // namespace lomerin
