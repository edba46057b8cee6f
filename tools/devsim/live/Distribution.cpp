#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Distribution(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_Distribution(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
