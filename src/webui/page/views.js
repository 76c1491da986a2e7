// The panel and discovery views.

// ---- panel -----------------------------------------------------------------

function drawPanel() {
  const devs = S.status.devices || [];
  $("noDevices").hidden = devs.length > 0;
  $("devices").replaceChildren(...devs.map(d => h("tr", {},
    h("td", {}, h("span", { class: d.connected ? "dot on" : "dot" }), d.name),
    h("td", {}, d.driver),
    h("td", {}, d.mode === "lis" ? "Mod A (LIS)" : "Mod B (pasif)"),
    h("td", {}, (d.ip || "*") + ":" + d.port),
    h("td", {}, relTime(d.last_message_at)),
    h("td", {}, d.received), h("td", {}, d.matched), h("td", {}, d.unmatched), h("td", {}, d.errors))));

  // The store answers oldest first.
  const msgs = (S.messages || []).slice().reverse();
  $("messages").replaceChildren(...msgs.map(m => h("tr", {},
    h("td", {}, clock(m.time)),
    h("td", {}, m.device),
    h("td", {}, m.sample_id || "—"),
    h("td", {}, h("span", { class: "badge " + statusClass(m.status) }, m.status)),
    h("td", {}, m.params + " param" + (m.images ? " · " + m.images + " görüntü" : "")),
    h("td", {}, m.note))));

  const log = $("log");
  const follow = log.scrollHeight - log.scrollTop - log.clientHeight <= 40;
  log.replaceChildren(...(S.logs || []).map(l =>
    h("div", {}, h("span", { class: "t" }, clock(l.time)), l.text)));
  if (follow) log.scrollTop = log.scrollHeight;
}

function statusClass(s) {
  return s === "matched" ? "matched" : s === "unmatched" ? "unmatched" : s === "error" ? "error" : "";
}

// ---- discovery -------------------------------------------------------------

async function refreshDiscovery() {
  let d;
  try {
    d = await getJSON("/api/discover");
  } catch (e) {
    return;
  }
  S.discovery = d;
  $("btnScan").disabled = !!d.scanning;
  $("btnScanStop").hidden = !d.scanning;
  setText("scanState", d.scanning ? "Taranıyor…" : "", "muted");
  $("scanHosts").replaceChildren(...(d.hosts || []).map(x => h("tr", {},
    h("td", {}, x.ip), h("td", {}, x.port),
    h("td", {}, h("button", { type: "button", onclick: () => addFromDiscovery(x.ip, x.port) }, "Ekle")))));
  const btn = $("btnPassive"), note = $("passiveNote");
  if (!d.sniff_available) {
    btn.disabled = true;
    setText(note, "Bu agent pasif dinlemeyi desteklemiyor.", "muted");
  } else if (!d.npcap_installed) {
    btn.disabled = true;
    if (!note.dataset.npcap) {
      note.dataset.npcap = "1";
      const out = h("span", {});
      note.replaceChildren("npcap kurulu değil. ",
        h("a", { href: "#", onclick: ev => { ev.preventDefault(); npcapInstall(out); } }, "İndir ve Kur"), " ", out);
      note.className = "muted";
    }
  } else {
    btn.disabled = false;
    delete note.dataset.npcap;
    setText(note, d.passive_active ? "Dinleniyor…" : "", "muted");
  }
  btn.textContent = d.passive_active ? "Durdur" : "Pasif Dinlemeyi Başlat (2 dk)";
  $("sniffDevices").replaceChildren(...(d.devices || []).map(x => h("tr", {},
    h("td", {}, x.ip), h("td", {}, x.port), h("td", {}, x.msg_type), h("td", {}, x.sending_app),
    h("td", {}, x.count),
    h("td", {}, h("button", { type: "button", onclick: () => addFromDiscovery(x.ip, x.port) }, "Ekle")))));
}

async function scan() {
  const ports = $("scanPorts").value.split(",").map(s => s.trim())
      .filter(s => /^\d+$/.test(s)).map(Number).filter(n => n > 0);
  $("btnScan").disabled = true;
  setText("scanState", "Taranıyor…", "muted");
  const r = await send("/api/discover/scan", { ports }).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) setText("scanState", r.error || "", "err");
  refreshDiscovery();
}

async function scanStop() {
  const r = await send("/api/discover/scan", { action: "stop" }).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) setText("scanState", r.error || "", "err");
  refreshDiscovery();
}

async function passive() {
  let d;
  try {
    d = await getJSON("/api/discover");
  } catch (e) {
    alert(errText(e));
    return;
  }
  const body = d.passive_active ? { action: "stop" } : { action: "start", minutes: 2 };
  const r = await send("/api/discover/passive", body).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) alert(r.error || "hata");
  refreshDiscovery();
}

function addFromDiscovery(ip, port) {
  S.pendingAdd = { ip: String(ip || ""), port: Number(port) || 5100 };
  location.hash = "#ayarlar";
}

