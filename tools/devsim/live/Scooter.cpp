#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Scooter(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_Scooter(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
