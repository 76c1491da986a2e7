#include "ministry/ats/ats_tour.h"

namespace korvane::ministry {

base::Status AtsTour(Session&, const std::string&, const AtsTourInput&, const AtsWaits&) {
  return base::fail("aşı turu bu derlemede henüz yok");
}

}  // namespace korvane::ministry
