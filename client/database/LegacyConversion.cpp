#include "database/LegacyConversion.h"

namespace lomerin {
// The conversion of the earlier client's database comes with its own work;
// until then b.vt is left where it is and the start-up does not call this:
// the creation of base.abs records the conversion as pending instead.
void ConvertLegacyDatabase(ClientContext&) {}
}  // namespace lomerin
