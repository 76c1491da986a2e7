#include <string>

#include "webui/agent_header.h"
#include "webui/assets.h"

namespace korvane::webui {

namespace {

// The status view: polls the status, messages and log every 2 s. Every
// request carries the agent header (the guard needs it for everything but
// GET and HEAD).
constexpr const char* pageTemplate = R"html(<!DOCTYPE html>
<html lang="tr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>korvane Lab Agent</title>
<style>
body{margin:0;font:14px system-ui,sans-serif;background:#10161d;color:#dde6ee}
header{display:flex;align-items:center;gap:12px;padding:12px 20px;background:#16202a}
header img{background:#fff;border-radius:8px;padding:4px;width:32px;height:32px}
h1{font-size:18px;margin:0}
main{padding:16px 20px;display:grid;gap:16px}
section{background:#16202a;border-radius:8px;padding:12px 16px}
h2{font-size:15px;margin:0 0 8px}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #24313d}
.muted{color:#8696a5}
#log{font:12px ui-monospace,monospace;max-height:320px;overflow:auto;white-space:pre-wrap}
</style>
</head>
<body>
<header><img src="/logo.png" alt=""><h1>korvane Lab Agent</h1>
<span id="version" class="muted"></span><span id="uptime" class="muted"></span></header>
<main>
<section><h2>Durum</h2><div id="summary" class="muted">Yükleniyor…</div></section>
<section><h2>Cihazlar</h2><table><thead><tr><th>Cihaz</th><th>Sürücü</th><th>Mod</th>
<th>Adres</th><th>Gelen</th><th>Eşleşen</th><th>Eşleşmeyen</th><th>Hata</th></tr></thead>
<tbody id="devices"></tbody></table></section>
<section><h2>Son mesajlar</h2><table><thead><tr><th>Saat</th><th>Cihaz</th><th>Numune</th>
<th>Durum</th><th>İçerik</th><th>Not</th></tr></thead><tbody id="messages"></tbody></table></section>
<section><h2>Canlı günlük</h2><div id="log"></div></section>
</main>
<script>
const AGENT_HEADER = "@AGENT_HEADER_NAME@";
const AGENT_VALUE = "@AGENT_HEADER_VALUE@";
function esc(v) {
  return String(v ?? "").replace(/&/g, "&amp;").replace(/</g, "&lt;")
      .replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}
async function getJSON(path) {
  const r = await fetch(path, {headers: {[AGENT_HEADER]: AGENT_VALUE}});
  if (!r.ok) throw new Error(r.status);
  return r.json();
}
function uptime(s) {
  if (s >= 3600) return Math.floor(s / 3600) + "sa " + Math.floor(s % 3600 / 60) + "dk çalışıyor";
  return Math.floor(s / 60) + "dk " + (s % 60) + "sn çalışıyor";
}
function clock(t) { return new Date(t).toLocaleTimeString("tr-TR"); }
async function tick() {
  try {
    const [st, msgs, logs] = await Promise.all([getJSON("/api/status"),
        getJSON("/api/messages?limit=50"), getJSON("/api/logs?limit=200")]);
    document.getElementById("version").textContent = "v" + st.version;
    document.getElementById("uptime").textContent = uptime(st.uptime_sec);
    const devs = st.devices || [];
    const server = !st.server.configured ? "Ayarsız" : st.server.reachable ? "Erişilebilir" : "Erişilemiyor";
    document.getElementById("summary").innerHTML =
        esc(devs.filter(d => d.connected).length + "/" + devs.length + " çevrimiçi") +
        " · korvane Sunucu: " + esc(server) + " · npcap: " + (st.npcap ? "Kurulu" : "Yok") +
        " · Worker'lar: " + (st.workers_running ? "Çalışıyor" : "Durduruldu");
    document.getElementById("devices").innerHTML = devs.map(d => "<tr><td>" +
        (d.connected ? "● " : "○ ") + esc(d.name) + "</td><td>" + esc(d.driver) + "</td><td>" +
        (d.mode === "lis" ? "Mod A (LIS)" : "Mod B (pasif)") + "</td><td>" +
        esc((d.ip || "*") + ":" + d.port) + "</td><td>" + esc(d.received) + "</td><td>" +
        esc(d.matched) + "</td><td>" + esc(d.unmatched) + "</td><td>" + esc(d.errors) +
        "</td></tr>").join("");
    document.getElementById("messages").innerHTML = (msgs || []).slice().reverse().map(m =>
        "<tr><td>" + esc(clock(m.time)) + "</td><td>" + esc(m.device) + "</td><td>" +
        esc(m.sample_id || "—") + "</td><td>" + esc(m.status) + "</td><td>" +
        esc(m.params + " param" + (m.images ? ", " + m.images + " görüntü" : "")) +
        "</td><td>" + esc(m.note) + "</td></tr>").join("");
    const log = document.getElementById("log");
    const follow = log.scrollHeight - log.scrollTop - log.clientHeight < 40;
    log.innerHTML = (logs || []).map(l => esc(l.text)).join("\n");
    if (follow) log.scrollTop = log.scrollHeight;
  } catch (e) {
    // A failed poll leaves the last display in place.
  }
}
tick();
setInterval(tick, 2000);
</script>
</body>
</html>
)html";

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace

std::string_view consolePage() {
  static const std::string page =
      replaceAll(replaceAll(pageTemplate, "@AGENT_HEADER_NAME@", AgentHeaderName),
                 "@AGENT_HEADER_VALUE@", AgentHeaderValue);
  return page;
}

}  // namespace korvane::webui
