#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Vcu(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_Vcu(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
