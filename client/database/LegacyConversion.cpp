#include "database/LegacyConversion.h"

namespace lomerin {
// The conversion of the earlier client's database comes with its own work;
// until then a b.vt file is left where it is.
void ConvertLegacyDatabase(ClientContext&) {}
}  // namespace lomerin
