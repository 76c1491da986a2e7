#include "ministry/stock/ats_export.h"

namespace korvane::ministry {

base::Result<AtsStockExport> FetchAtsStockExport(Session&, const std::string&) {
  return base::fail("ATS stok export'u bu derlemede henüz yok");
}

}  // namespace korvane::ministry
