#include "app/connect_mode.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "driver/driver.h"
#include "ingest/client.h"
#include "lisclient/connector.h"
#include "runner/runner.h"

namespace korvane::app {

base::Status runConnect(const base::Context& ctx, const std::string& addr,
                        const std::string& driverName, std::shared_ptr<const ingest::Client> client,
                        bool dryRun, const OutboxOpener& openOutbox) {
  const driver::Driver* drv = driver::ByName(driverName);
  if (drv == nullptr) return base::fail(fmt::format("bilinmeyen sürücü: {}", driverName));
  const driver::OrderResponder* responder = drv->orderResponder();
  if (responder == nullptr) {
    return base::fail(
        fmt::format("sürücü {} order push (Mod A) desteklemiyor", base::quote(driverName)));
  }
  if (!client) {
    return base::fail("Mod A için config'te server_url + api_key gerekli (worklist çekilemez)");
  }

  auto r = std::make_shared<runner::Runner>();
  r->Driver = drv;
  r->Client = client;
  r->DeviceName = "connect";
  r->DryRun = dryRun;
  if (openOutbox) r->Outbox = openOutbox();

  auto conn = std::make_shared<lisclient::Connector>();
  conn->Addr = addr;
  conn->Responder = responder;
  conn->Runner = r;
  conn->Fetch = [client](const base::Context& c) { return client->Worklist(c); };
  conn->DeviceName = "connect";

  base::logf("Mod A (LIS istemci) bağlanıyor: {} (sürücü={})", addr, driverName);
  auto st = conn->Run(ctx);
  if (ctx.done()) return base::ok();  // stopped by the caller, not a failure
  if (!st) return base::fail(base::Error::Wrap("connector durdu: ", st.error()));
  return base::ok();
}

}  // namespace korvane::app
