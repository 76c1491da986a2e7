#include "ministry/stock/its_export.h"

namespace korvane::ministry {

base::Result<StockExport> FetchStockExport(Session&, const std::string&) {
  return base::fail("İTS stok export'u bu derlemede henüz yok");
}

}  // namespace korvane::ministry
