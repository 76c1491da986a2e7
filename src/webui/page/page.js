"use strict";
// The console page. Every value from outside reaches the document through
// textContent or a property (h() below), never as markup.

const AGENT_HEADER = "@AGENT_HEADER_NAME@";
const AGENT_VALUE = "@AGENT_HEADER_VALUE@";
const DEFAULT_SERVER = "https://lab.korvane.com";
const KEY_PREFIX = "klab_";
const NPCAP_PAGE = "https://npcap.com/#download";

const DRIVERS = [
  ["auto", "Otomatik (algıla)"],
  ["mindray-hematology", "Mindray Hematoloji (BC-5000)"],
  ["mindray-chemistry", "Mindray Biyokimya/İmmün (Cube)"],
  ["generic-hl7", "Genel HL7 (standart ORU)"],
];
const MODES = [
  ["lis", "Mod A — LIS (order push + sonuç)"],
  ["passive", "Mod B — Pasif dinleme"],
];
const TABS = ["kurulum", "panel", "kesif", "ayarlar"];

const S = {
  tab: "",
  setupNeeded: false,
  status: null,
  devices: [],          // the device list being edited
  serverDevices: null,  // the server's devices, once known
  pendingAdd: null,     // {ip, port} from the discovery tab
  settingsLoaded: false,
  bannerDrawn: false,
  controlBusy: false,
  wiz: { conn: "checking", connErr: "", npcap: null, npcapSkipped: false, task: "idle", taskErr: "",
         cfg: null, fields: { server: "", key: "" } },
  ministryTimer: 0,
  update: null,
  updating: false,
};

// ---- helpers ---------------------------------------------------------------

function $(id) { return document.getElementById(id); }

// h("td", {class: "x", onclick: fn}, "text", node) builds an element; texts
// become text nodes.
function h(tag, props, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") e.className = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else if (k === "value" || k === "checked" || k === "disabled" || k === "hidden") e[k] = v;
    else e.setAttribute(k, v === true ? "" : String(v));
  }
  for (const kid of kids.flat()) {
    if (kid === null || kid === undefined || kid === false) continue;
    e.append(kid instanceof Node ? kid : document.createTextNode(String(kid)));
  }
  return e;
}

function setText(el, text, cls) {
  if (typeof el === "string") el = $(el);
  el.textContent = text ?? "";
  if (cls !== undefined) el.className = cls;
}

async function getJSON(path) {
  const r = await fetch(path, { headers: { [AGENT_HEADER]: AGENT_VALUE }, cache: "no-store" });
  if (!r.ok) throw new Error("HTTP " + r.status);
  return r.json();
}

// POST answers are read as JSON whatever the status; a plain-text refusal
// becomes an error answer.
async function send(path, body, method = "POST") {
  const r = await fetch(path, {
    method,
    headers: { [AGENT_HEADER]: AGENT_VALUE, "Content-Type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  const text = await r.text();
  try {
    return JSON.parse(text);
  } catch (e) {
    return { ok: false, error: text.trim() || "HTTP " + r.status };
  }
}

function errText(e) { return (e && e.message) || String(e); }
const sleep = ms => new Promise(res => setTimeout(res, ms));

function uptimeText(sec) {
  sec = Math.max(0, Math.floor(sec || 0));
  if (sec >= 3600) return Math.floor(sec / 3600) + "sa " + Math.floor((sec % 3600) / 60) + "dk çalışıyor";
  return Math.floor(sec / 60) + "dk " + (sec % 60) + "sn çalışıyor";
}

function relTime(t) {
  if (!t) return "—";
  const d = Math.max(0, (Date.now() - new Date(t).getTime()) / 1000);
  if (d < 60) return Math.floor(d) + " sn önce";
  if (d < 3600) return Math.floor(d / 60) + " dk önce";
  return Math.floor(d / 3600) + " sa önce";
}

function clock(t) {
  if (!t) return "";
  const d = new Date(t);
  return isNaN(d) ? String(t) : d.toLocaleTimeString("tr-TR");
}

function dateTime(t) {
  if (!t) return "";
  const d = new Date(t);
  return isNaN(d) ? String(t) : d.toLocaleString("tr-TR");
}

function mb(bytes) { return (bytes / 1048576).toFixed(1) + " MB"; }

// ---- tabs ------------------------------------------------------------------

function showTab(name) {
  if (!TABS.includes(name) || (name === "kurulum" && !S.setupNeeded)) name = "panel";
  S.tab = name;
  for (const t of TABS) $("view-" + t).hidden = t !== name;
  for (const b of document.querySelectorAll("#tabs button")) b.classList.toggle("active", b.dataset.tab === name);
  if (location.hash !== "#" + name) history.replaceState(null, "", "#" + name);
  window.scrollTo(0, 0);
  if (name === "panel" && S.status) drawPanel();
  if (name === "kesif") refreshDiscovery();
  if (name === "ayarlar") enterSettings();
  if (name === "kurulum") enterSetup();
}

function fragment() { return location.hash.replace(/^#/, ""); }

// ---- the 2 s tick ----------------------------------------------------------

async function tick() {
  try {
    const [st, msgs, logs] = await Promise.all([
      getJSON("/api/status"), getJSON("/api/messages?limit=50"), getJSON("/api/logs?limit=200")]);
    S.status = st;
    S.messages = msgs;
    S.logs = logs;
    drawHeader();
    drawSummary();
    drawBanner();
    drawWorkerBar();
    if (S.tab === "panel") drawPanel();
  } catch (e) {
    // A failed poll leaves the last display in place.
  }
  if (S.tab === "kesif") refreshDiscovery();
}

function drawHeader() {
  setText("version", "v" + (S.status.version || ""));
  setText("uptime", uptimeText(S.status.uptime_sec));
}

function drawSummary() {
  const st = S.status, devs = st.devices || [];
  setText("sumDevices", devs.filter(d => d.connected).length + "/" + devs.length + " çevrimiçi", "value");
  const srv = st.server || {};
  if (!srv.configured) setText("sumServer", "Ayarsız", "value grey");
  else if (srv.reachable) setText("sumServer", "Erişilebilir", "value green");
  else setText("sumServer", "Erişilemiyor", "value red");
  setText("sumNpcap", st.npcap ? "Kurulu" : "Yok", st.npcap ? "value green" : "value amber");
}

function drawWorkerBar() {
  const running = !!S.status.workers_running;
  setText("workerState", running ? "Çalışıyor" : "Durduruldu", running ? "green" : "red");
  $("btnStart").hidden = running;
  $("btnRestart").hidden = !running;
  $("btnStop").hidden = !running;
  for (const id of ["btnStart", "btnRestart", "btnStop"]) $(id).disabled = S.controlBusy;
}

async function control(action) {
  S.controlBusy = true;
  drawWorkerBar();
  try {
    const r = await send("/api/control", { action });
    if (r && r.ok === false) alert(r.error || "hata");
  } catch (e) {
    alert(errText(e));
  }
  await tick();
  S.controlBusy = false;
  if (S.status) drawWorkerBar();
}

// The banner is built once; later ticks only show or hide it, so that a
// message written into it stays.
function drawBanner() {
  const st = S.status;
  const need = !st.npcap && (st.devices || []).some(d => d.mode === "passive");
  const box = $("npcapBanner");
  if (need && !S.bannerDrawn) {
    S.bannerDrawn = true;
    const msg = h("span", { id: "bannerMsg" });
    box.replaceChildren(
      h("b", {}, "Pasif dinleme için npcap sürücüsü gerekli"),
      h("span", {}, "Mod B (pasif) cihazlar npcap olmadan veri alamaz. Kurduktan sonra \"Yeniden Denetle\"ye basın ve worker'ları yeniden başlatın."),
      h("div", { class: "row" },
        h("button", { type: "button", id: "bannerInstall", onclick: () => npcapInstall(msg) }, "İndir ve Başlat"),
        h("button", { type: "button", id: "bannerRecheck", onclick: () => npcapRecheck(msg) }, "Yeniden Denetle"),
        h("a", { href: NPCAP_PAGE, target: "_blank", rel: "noopener" }, "Resmi sayfa"),
        msg));
  }
  box.hidden = !need;
}

async function npcapRecheck(msg) {
  try {
    const r = await getJSON("/api/npcap");
    if (r.installed) {
      setText(msg, "");
      await tick();
    } else {
      setText(msg, "npcap hâlâ algılanamadı — kurulum tamamlandı mı?", "err");
    }
  } catch (e) {
    setText(msg, errText(e), "err");
  }
  return null;
}

// Downloads the Npcap installer and starts it; writes the outcome into `out`.
async function npcapInstall(out) {
  setText(out, "İndiriliyor…", "muted");
  let r;
  try {
    r = await send("/api/npcap/install", {});
  } catch (e) {
    r = { ok: false, error: errText(e) };
  }
  if (!r.ok) {
    out.replaceChildren("İndirilemedi (" + (r.error || "") + "). ",
      h("a", { href: safeURL(r.url), target: "_blank", rel: "noopener" }, "Manuel indir"));
    out.className = "err";
  } else if (r.started) {
    setText(out, "Installer başlatıldı — yönetici onayını verin, kurulum sihirbazını tamamlayın, sonra Yeniden Denetle.", "ok");
  } else {
    setText(out, "İndirildi: " + (r.path || "") + " — " + (r.note || "bu dosyayı çift tıklayıp kurun."), "amber");
  }
}

// Only web addresses become links.
function safeURL(u) {
  return /^https?:\/\//i.test(String(u || "")) ? String(u) : NPCAP_PAGE;
}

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

// ---- settings --------------------------------------------------------------

async function enterSettings() {
  if (!S.settingsLoaded) {
    S.settingsLoaded = true;
    await loadConfig();
    loadInterfaces();
    loadServerDevices();
  } else if (S.pendingAdd) {
    applyPendingAdd();
  }
  refreshService();
  refreshUpdate();
  refreshParslab();
  refreshMinistry();
}

function withDefaults(d) {
  return {
    name: d.name || "", driver: d.driver || "mindray-hematology", ip: d.ip || "",
    port: Number(d.port) || 5100, mode: d.mode || "lis",
    korvane_device_ids: Array.isArray(d.korvane_device_ids) ? d.korvane_device_ids.slice() : [],
  };
}

async function loadConfig() {
  try {
    const c = await getJSON("/api/config");
    S.config = c;
    $("cfgServer").value = c.server_url || "";
    $("cfgServer").placeholder = DEFAULT_SERVER;
    $("cfgKey").value = "";
    $("cfgKey").placeholder = c.has_key ? (c.key_prefix || "") + "… (değiştirmek için yeni anahtar girin)" : KEY_PREFIX + "…";
    S.devices = (c.devices || []).map(withDefaults);
    selectInterface(c.interface || "");
  } catch (e) {
    setText("saveMsg", errText(e), "err");
  }
  applyPendingAdd();
  drawDevices();
}

function applyPendingAdd() {
  if (!S.pendingAdd) return;
  const p = S.pendingAdd;
  S.pendingAdd = null;
  S.devices.push({ name: "", driver: "auto", ip: p.ip, port: p.port, mode: "lis", korvane_device_ids: [] });
  setText("addedNote", "Keşiften cihaz eklendi (sürücü: Otomatik) — ad verip Kaydet'e basın.");
  $("addedNote").hidden = false;
  drawDevices();
}

async function loadInterfaces() {
  try {
    const r = await getJSON("/api/interfaces");
    S.interfaces = r.available ? (r.interfaces || []) : [];
  } catch (e) {
    S.interfaces = [];
  }
  selectInterface(S.config ? S.config.interface || "" : "");
}

function selectInterface(current) {
  const sel = $("cfgIface");
  const opts = [h("option", { value: "" }, "(otomatik)")];
  for (const i of S.interfaces || []) {
    const ips = (i.IPs || []).join(", ");
    opts.push(h("option", { value: i.Name }, (i.Description || i.Name) + (ips ? " — " + ips : "")));
  }
  if (current && !(S.interfaces || []).some(i => i.Name === current)) opts.push(h("option", { value: current }, current));
  sel.replaceChildren(...opts);
  sel.value = current;
}

async function loadServerDevices() {
  try {
    const r = await getJSON("/api/server-devices");
    S.serverDevices = r.ok ? (r.devices || []) : null;
  } catch (e) {
    S.serverDevices = null;
  }
  drawDevices();
}

function options(list, current) {
  const opts = list.map(([v, l]) => h("option", { value: v }, l));
  if (current && !list.some(([v]) => v === current)) opts.push(h("option", { value: current }, current));
  return opts;
}

function drawDevices() {
  const box = $("deviceEditor");
  box.replaceChildren(...S.devices.map((d, i) => {
    const field = (label, input) => h("label", {}, label, input);
    const inp = (key, props) => h("input", Object.assign({ value: String(d[key] ?? ""),
      oninput: ev => { d[key] = key === "port" ? ev.target.value : ev.target.value; } }, props));
    const sel = (key, list) => {
      const s = h("select", { onchange: ev => { d[key] = ev.target.value; } }, options(list, d[key]));
      s.value = d[key];
      return s;
    };
    const map = S.serverDevices && S.serverDevices.length ? h("div", { class: "map" },
      h("span", { class: "muted" }, "Sunucu cihazları (hiçbiri seçilmezse tüm order'lar bu cihaza):"),
      S.serverDevices.map(sd => h("label", { class: "check" },
        h("input", { type: "checkbox", checked: d.korvane_device_ids.includes(sd.id),
          onchange: ev => {
            d.korvane_device_ids = d.korvane_device_ids.filter(x => x !== sd.id);
            if (ev.target.checked) d.korvane_device_ids.push(sd.id);
          } }),
        sd.name + (sd.lab_type ? " (" + sd.lab_type + ")" : "")))) : null;
    return h("div", { class: "device", "data-index": i },
      h("div", { class: "fields" },
        field("Ad", inp("name", { placeholder: "BC-5000", class: "dev-name" })),
        field("Sürücü", sel("driver", DRIVERS)),
        field("IP", inp("ip", { placeholder: "192.168.1.150", class: "dev-ip" })),
        field("Port", inp("port", { type: "number", min: 1, max: 65535, style: "width:90px" })),
        field("Mod", sel("mode", MODES)),
        h("button", { type: "button", class: "danger", onclick: () => { S.devices.splice(i, 1); drawDevices(); } }, "Kaldır")),
      map);
  }));
}

async function validate() {
  setText("validateMsg", "…", "muted");
  const r = await send("/api/validate", { server_url: $("cfgServer").value.trim(), api_key: $("cfgKey").value.trim() })
      .catch(e => ({ ok: false, error: errText(e) }));
  if (r.ok) {
    S.serverDevices = r.devices || [];
    setText("validateMsg", "✓ Bağlantı başarılı — " + S.serverDevices.length + " korvane cihazı bulundu.", "ok");
    drawDevices();
  } else {
    setText("validateMsg", "✕ " + (r.error || ""), "err");
  }
}

async function saveConfig() {
  const msg = $("saveMsg");
  for (const d of S.devices) {
    if (!String(d.name).trim()) { setText(msg, "Her cihaza ad verin.", "err"); return; }
    if (d.mode === "lis" && !String(d.ip).trim()) {
      setText(msg, "\"" + String(d.name).trim() + "\" Mod A için IP gerekli.", "err");
      return;
    }
  }
  const body = {
    server_url: $("cfgServer").value.trim(),
    api_key: $("cfgKey").value.trim(),
    interface: $("cfgIface").value,
    devices: S.devices.map(d => ({
      name: String(d.name).trim(), driver: d.driver, ip: String(d.ip).trim(),
      port: Number(d.port) > 0 ? Number(d.port) : 5100, mode: d.mode,
      korvane_device_ids: d.korvane_device_ids,
    })),
  };
  setText(msg, "Kaydediliyor…", "muted");
  const r = await send("/api/config", body).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) { setText(msg, "✕ " + (r.error || ""), "err"); return; }
  setText(msg, "✓ Kaydedildi. Worker'lar yeniden başlatıldı.", "ok");
  $("addedNote").hidden = true;
  await loadConfig();
  loadServerDevices();
  setTimeout(() => showTab("panel"), 900);
}

// ---- ministry card ---------------------------------------------------------

const MINISTRY_STATES = {
  open: ["Oturum açık", "green"],
  closed: ["Oturum kapalı", "red"],
  unknown: ["Oturum durumu bilinmiyor", "amber"],
  awaiting_login: ["Giriş bekleniyor — açılan pencereden e-Devlet girişi yapın", "amber"],
};
const QUEUE_RESULTS = {
  ok: "Form dolduruldu — KAYDET'e basılmadı",
  skipped: "Atlandı",
  precondition: "Ön koşul kaybı (oturum) — yeniden denenecek",
  timeout: "Zaman aşımı — yeniden denenecek",
  error: "İş hatası",
};

async function refreshMinistry() {
  clearTimeout(S.ministryTimer);
  let m;
  try {
    m = await getJSON("/api/ministry");
  } catch (e) {
    return;
  }
  $("ministryCard").hidden = !m.available;
  if (!m.available) return;
  const [label, cls] = MINISTRY_STATES[m.state] || MINISTRY_STATES.unknown;
  const kids = [h("div", { class: cls }, label)];
  const q = m.last_queue_run;
  if (q) {
    kids.push(h("div", {}, "Son iş: ", h("b", {}, QUEUE_RESULTS[q.result] || String(q.result ?? "")),
      q.label ? " · " + q.label : "", q.detail ? " · " + q.detail : "",
      q.at ? h("span", { class: "muted" }, " · " + dateTime(q.at)) : null));
  }
  $("ministryBody").replaceChildren(...kids);
  if (m.state === "awaiting_login" && S.tab === "ayarlar") S.ministryTimer = setTimeout(refreshMinistry, 5000);
}

async function ministryCheck() {
  setText("ministryMsg", "Kontrol ediliyor…", "muted");
  const r = await send("/api/ministry/check", {}).catch(e => ({ ok: false, error: errText(e) }));
  if (r.ok === false) { setText("ministryMsg", r.error || "", "err"); return; }
  setTimeout(() => { setText("ministryMsg", ""); refreshMinistry(); }, 4000);
}

// ---- ParsLab card ----------------------------------------------------------

async function refreshParslab() {
  let p;
  try {
    p = await getJSON("/api/parslab");
  } catch (e) {
    return;
  }
  $("parslabCard").hidden = !p.available;
  if (p.available) drawParslab(p.status || {});
}

function drawParslab(st) {
  S.parslab = st;
  const lines = [];
  if (!st.has_creds) lines.push(h("div", { class: "amber" }, "Hesap kayıtlı değil — ParsLab e-posta/parolanızı girip kaydedin."));
  else lines.push(h("div", {}, "Hesap: ", h("b", {}, st.email || "")));
  if (st.enabled) {
    lines.push(h("div", { class: "green" }, "Otomatik çekme " + (st.running ? "çalışıyor" : "beklemede") +
      " · her " + (st.poll_minutes || 15) + " dk"));
  } else {
    lines.push(h("div", { class: "muted" }, "Otomatik çekme kapalı"));
  }
  if (st.last_run) {
    if (st.last_ok) {
      lines.push(h("div", { class: "ok" }, "Son çalışma başarılı (" + relTime(st.last_run) + ") · " +
        (st.catalog_count || 0) + " test · " + (st.uploaded || 0) + " rapor yüklendi"));
    } else {
      lines.push(h("div", { class: "err" }, "Son çalışma başarısız (" + relTime(st.last_run) + "): " +
        (st.last_error || "") + (st.last_err_kind ? " [" + st.last_err_kind + "]" : "")));
    }
  }
  const s = st.settings;
  if (s) {
    lines.push(h("div", { class: "muted" }, "Klinik ayarları: ödeme " + (s.payment_type ?? "—") +
      " · indirim %" + (s.discount_percentage ?? 0) + " · kurye " + (s.courier_fee ?? 0)));
  }
  $("parslabStatus").replaceChildren(...lines);
  $("btnPlDelete").hidden = !st.has_creds;
  $("btnPlTest").disabled = !!st.running || S.plTesting;
  if (document.activeElement !== $("plEnabled")) $("plEnabled").checked = !!st.enabled;
  if (document.activeElement !== $("plPoll")) $("plPoll").value = st.poll_minutes || 15;
  if (st.email && !$("plEmail").value) $("plEmail").value = st.email;
}

async function parslabSaveAccount() {
  const email = $("plEmail").value.trim(), password = $("plPassword").value;
  if (!email || !password) { setText("plMsg", "E-posta ve parola gerekli.", "err"); return; }
  const r = await send("/api/parslab/credentials", { email, password }).catch(e => ({ ok: false, error: errText(e) }));
  $("plPassword").value = "";
  if (!r.ok) { setText("plMsg", r.error || "", "err"); return; }
  setText("plMsg", "Hesap kaydedildi (şifreli). Bağlantıyı test edebilirsiniz.", "ok");
  if (r.status) drawParslab(r.status);
}

async function parslabTest() {
  S.plTesting = true;
  $("btnPlTest").disabled = true;
  setText("plMsg", "Bağlanılıyor… (ilk seferde 1 dakika kadar sürebilir)", "muted");
  const r = await send("/api/parslab/test", {}).catch(e => ({ ok: false, error: errText(e) }));
  S.plTesting = false;
  $("btnPlTest").disabled = false;
  if (r.ok) setText("plMsg", "Bağlantı başarılı — " + (r.catalog_count || 0) + " test okundu.", "ok");
  else setText("plMsg", "Bağlanamadı: " + (r.error || "") + (r.err_kind ? " [" + r.err_kind + "]" : ""), "err");
  if (r.status) drawParslab(r.status);
}

async function parslabDelete() {
  if (!confirm("ParsLab hesabı bu bilgisayardan silinsin mi? Otomatik çekme duracak.")) return;
  const r = await send("/api/parslab/credentials", {}, "DELETE").catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) { setText("plMsg", r.error || "", "err"); return; }
  setText("plMsg", "");
  if (r.status) drawParslab(r.status);
}

// Sends only the two settings the card edits; the route resets the rest.
async function parslabConfig() {
  const poll = Math.min(240, Math.max(5, Math.round(Number($("plPoll").value)) || 15));
  const body = { enabled: $("plEnabled").checked, poll_minutes: poll };
  const r = await send("/api/parslab/config", body).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) { setText("plMsg", r.error || "", "err"); return; }
  setText("plMsg", "");
  if (r.status) drawParslab(r.status);
}

// ---- system card -----------------------------------------------------------

async function refreshService() {
  let s;
  try {
    s = await getJSON("/api/service");
  } catch (e) {
    return;
  }
  const btn = $("btnSvc");
  if (!s.supported) {
    setText("svcState", "Yalnız Windows'ta yönetilebilir.", "muted");
    btn.hidden = true;
  } else if (s.installed) {
    setText("svcState", "✓ Kurulu — oturum açılınca otomatik başlar (kullanıcı oturumu)", "ok");
    btn.textContent = "Kaldır";
    btn.dataset.action = "remove";
    btn.hidden = false;
  } else {
    setText("svcState", "Kurulu değil (agent el ile çalışıyor).", "muted");
    btn.textContent = "Oturum açılınca başlat";
    btn.dataset.action = "install";
    btn.hidden = false;
  }
}

async function serviceAction() {
  const btn = $("btnSvc");
  btn.disabled = true;
  const r = await send("/api/service", { action: btn.dataset.action }).catch(e => ({ ok: false, error: errText(e) }));
  btn.disabled = false;
  if (!r.ok) alert(r.error || "hata");
  refreshService();
}

// ---- update card -----------------------------------------------------------

async function refreshUpdate() {
  try {
    drawUpdate(await getJSON("/api/update"));
  } catch (e) {
    // left as it was
  }
}

function drawUpdate(u, checked) {
  S.update = u;
  setText("updCurrent", u.current ? "v" + u.current : "—");
  const badge = $("updBadge");
  if (u.available && u.latest) {
    setText(badge, "yeni: v" + u.latest, "badge new");
    badge.hidden = false;
  } else if (checked) {
    setText(badge, "güncel", "badge matched");
    badge.hidden = false;
  } else {
    badge.hidden = true;
  }
  setText("updNotes", u.notes || "");
  $("updNotes").hidden = !u.notes;
  $("btnUpdApply").hidden = !u.available;
  $("btnUpdCheck").disabled = !!u.checking;
  if (!S.updating) $("btnUpdApply").disabled = !!u.applying;
  if (document.activeElement !== $("updAuto")) $("updAuto").checked = !!u.auto_update;
}

async function updateCheck() {
  $("btnUpdCheck").disabled = true;
  setText("updMsg", "Denetleniyor…", "muted");
  const r = await send("/api/update/check", {}).catch(e => ({ ok: false, error: errText(e) }));
  $("btnUpdCheck").disabled = false;
  if (!r.ok) { setText("updMsg", "✕ " + (r.error || ""), "err"); return; }
  const u = r.status || {};
  drawUpdate(u, true);
  setText("updMsg", u.available ? "Yeni sürüm var: v" + u.latest : "En güncel sürümdesiniz.", u.available ? "ok" : "muted");
}

function phaseLabel(u) {
  switch (u.phase) {
    case "downloading":
      if (u.total > 0) {
        const pct = Math.min(100, Math.floor((u.downloaded || 0) * 100 / u.total));
        return "İndiriliyor… %" + pct + " (" + mb(u.downloaded || 0) + " / " + mb(u.total) + ")";
      }
      return "İndiriliyor… " + mb(u.downloaded || 0);
    case "verifying": return "Doğrulanıyor (imza + bütünlük)…";
    case "installing": return "Yeni sürüm yerleştiriliyor…";
    case "restarting": return "Yeniden başlatılıyor…";
    case "error": return "✕ " + (u.error || "");
    default: return "Hazırlanıyor…";
  }
}

async function updateApply() {
  if (!confirm("Yeni sürüm indirilip kurulacak ve agent yeniden başlatılacak. Devam edilsin mi?")) return;
  const btn = $("btnUpdApply"), msg = $("updMsg");
  S.updating = true;
  btn.disabled = true;
  setText(msg, "Hazırlanıyor…", "muted");
  const r = await send("/api/update/apply", {}).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) {
    S.updating = false;
    btn.disabled = false;
    setText(msg, "✕ " + (r.error || ""), "err");
    return;
  }
  let idle = 0, restarting = false;
  for (let i = 0; i < 300; i++) {
    await sleep(1000);
    let u;
    try {
      u = await getJSON("/api/update");
    } catch (e) {
      restarting = true;
      break;
    }
    if (u.phase === "error") {
      setText(msg, phaseLabel(u), "err");
      S.updating = false;
      btn.disabled = false;
      return;
    }
    if (u.phase === "restarting") { restarting = true; break; }
    if (u.applying) {
      idle = 0;
      setText(msg, phaseLabel(u), "muted");
    } else if (++idle >= 3) {
      // The install never got under way (for example no update was
      // available after all); what the restart check finds tells the rest.
      break;
    }
  }
  setText(msg, restarting ? "Yeniden başlatılıyor, agent yeniden bağlanıyor…"
                          : "Güncelleme başlamadı; agent durumu denetleniyor…", "muted");
  for (let i = 0; i < 90; i++) {
    await sleep(2000);
    try {
      const st = await getJSON("/api/status");
      if (restarting) setText(msg, "✓ Güncellendi — agent v" + st.version + " çalışıyor.", "ok");
      else setText(msg, "Güncelleme uygulanmadı — agent v" + st.version + " çalışıyor.", "amber");
      S.updating = false;
      btn.disabled = false;
      refreshUpdate();
      return;
    } catch (e) {
      // not back yet
    }
  }
  setText(msg, "Agent yanıt vermiyor. Sayfayı yenileyin; olmazsa Görev Zamanlayıcı'da \"KorvaneLabAgent\" görevini denetleyin.", "err");
}

async function updateAuto() {
  const value = $("updAuto").checked;
  const r = await send("/api/update/auto", { value }).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) {
    setText("updMsg", "✕ " + (r.error || ""), "err");
    $("updAuto").checked = !value;
  }
}

// ---- setup wizard ----------------------------------------------------------

async function enterSetup() {
  const w = S.wiz;
  w.conn = "checking";
  drawWizard();
  try {
    w.cfg = await getJSON("/api/config");
    if (w.cfg.has_key && w.cfg.server_url) {
      const r = await getJSON("/api/server-devices");
      w.conn = r.ok ? "ok" : "fail";
      w.connErr = r.ok ? "" : (r.error || "");
    } else {
      w.conn = "missing";
      w.connErr = "";
    }
  } catch (e) {
    w.conn = "fail";
    w.connErr = errText(e);
  }
  try {
    w.npcap = await getJSON("/api/npcap");
  } catch (e) {
    w.npcap = null;
  }
  drawWizard();
}

function stepBox(n, title, done, ...kids) {
  return h("div", { class: done ? "step done" : "step" },
    h("h3", {}, (done ? "✓ " : n + ". ") + title), ...kids);
}

function drawWizard() {
  const w = S.wiz, f = w.fields;
  const connDone = w.conn === "ok";
  const npcapDone = w.npcapSkipped || (w.npcap && (w.npcap.installed || w.npcap.supported === false));
  const taskDone = w.task === "done";

  let step1;
  if (w.conn === "checking") {
    step1 = [h("div", { class: "muted" }, "Bağlantı denetleniyor…")];
  } else if (connDone) {
    step1 = [h("div", { class: "ok" }, "Sunucu bağlantısı tamam.")];
  } else {
    const msg = h("span", { id: "wizConnMsg", class: w.connErr ? "err" : "muted" }, w.connErr ? "✕ " + w.connErr : "");
    step1 = [h("div", { class: "form" },
      h("label", {}, "Sunucu adresi", h("input", { id: "wizServer", value: f.server || DEFAULT_SERVER,
        oninput: ev => { f.server = ev.target.value; } })),
      h("label", {}, "API anahtarı", h("input", { id: "wizKey", type: "password", value: f.key,
        placeholder: KEY_PREFIX + "…", oninput: ev => { f.key = ev.target.value; } }))),
      h("div", { class: "row" }, h("button", { type: "button", class: "primary", id: "wizConnect",
        onclick: () => wizardConnect(msg) }, "Doğrula ve Kaydet"), msg)];
  }

  const npcapOut = h("span", { id: "wizNpcapMsg" });
  const step2 = npcapDone ? [h("div", { class: "muted" }, w.npcapSkipped ? "Atlandı." : "npcap hazır.")] : [
    h("div", { class: "muted" }, "Pasif dinleme (Mod B) için gerekir."),
    h("div", { class: "row" },
      h("button", { type: "button", onclick: () => npcapInstall(npcapOut) }, "İndir ve Başlat"),
      h("button", { type: "button", onclick: wizardNpcapRecheck }, "Yeniden Denetle"),
      h("button", { type: "button", onclick: () => { w.npcapSkipped = true; drawWizard(); } }, "Atla"),
      npcapOut)];

  const taskMsg = {
    idle: "", uac: "Yönetici onayı bekleniyor…", waitinstall: "Kurulum bekleniyor…",
    handoff: "Görev başlatılıyor, agent yeniden bağlanıyor…", done: "", error: w.taskErr,
  }[w.task] || "";
  const step3 = taskDone ? [h("div", { class: "ok" }, "Görev kuruldu ve çalışıyor.")] : [
    h("div", { class: "muted" }, "Windows yönetici onay penceresi açılacak."),
    h("div", { class: "row" },
      h("button", { type: "button", class: "primary", id: "wizTask",
        disabled: !connDone || !["idle", "error"].includes(w.task), onclick: wizardTask }, "Kur ve Başlat"),
      h("span", { class: w.task === "error" ? "err" : "muted" }, taskMsg))];

  $("wizard").replaceChildren(h("div", { class: "steps" },
    stepBox(1, "Sunucu bağlantısı", connDone, ...step1),
    stepBox(2, "npcap (isteğe bağlı)", npcapDone, ...step2),
    stepBox(3, "Oturum açılınca başlat", taskDone, ...step3),
    connDone && taskDone ? h("div", { class: "step done" }, h("h3", {}, "Kurulum tamamlandı 🎉"),
      h("div", {}, h("button", { type: "button", onclick: () => { location.hash = "#kesif"; } }, "Cihazları keşfet"))) : null));
}

async function wizardConnect(msg) {
  const w = S.wiz;
  const server_url = (w.fields.server || DEFAULT_SERVER).trim(), api_key = w.fields.key.trim();
  setText(msg, "Doğrulanıyor…", "muted");
  const v = await send("/api/validate", { server_url, api_key }).catch(e => ({ ok: false, error: errText(e) }));
  if (!v.ok) { w.conn = "fail"; w.connErr = v.error || ""; drawWizard(); return; }
  try {
    const c = await getJSON("/api/config");
    const r = await send("/api/config", { server_url, api_key, interface: c.interface || "", devices: c.devices || [] });
    if (!r.ok) { w.conn = "fail"; w.connErr = r.error || ""; drawWizard(); return; }
    w.fields.key = "";
    S.settingsLoaded = false;
  } catch (e) {
    w.conn = "fail";
    w.connErr = errText(e);
    drawWizard();
    return;
  }
  enterSetup();
}

async function wizardNpcapRecheck() {
  try {
    S.wiz.npcap = await getJSON("/api/npcap");
  } catch (e) {
    return;
  }
  drawWizard();
  if (!S.wiz.npcap.installed) setText($("wizNpcapMsg"), "npcap hâlâ algılanamadı — kurulum tamamlandı mı?", "err");
}

async function pollUntil(fn, everyMs, forMs) {
  const until = Date.now() + forMs;
  while (Date.now() < until) {
    try {
      if (await fn()) return true;
    } catch (e) {
      // try again
    }
    await sleep(everyMs);
  }
  return false;
}

async function wizardTask() {
  const w = S.wiz;
  const fail = text => { w.task = "error"; w.taskErr = text; drawWizard(); };
  w.task = "uac";
  drawWizard();
  const r = await send("/api/service", { action: "install" }).catch(e => ({ ok: false, error: errText(e) }));
  if (!r.ok) { fail(r.error || "hata"); return; }
  w.task = "waitinstall";
  drawWizard();
  if (!await pollUntil(async () => (await getJSON("/api/service")).installed, 2000, 120000)) {
    fail("Kurulum doğrulanamadı — UAC penceresi reddedilmiş olabilir.");
    return;
  }
  w.task = "handoff";
  drawWizard();
  await send("/api/shutdown", {}).catch(() => null);
  await sleep(2000);
  if (!await pollUntil(async () => { await getJSON("/api/status"); return true; }, 2000, 120000)) {
    fail("Agent yeniden bağlanmadı. Sayfayı yenileyin ya da Görev Zamanlayıcı'dan \"KorvaneLabAgent\" görevini elle başlatın.");
    return;
  }
  w.task = "done";
  drawWizard();
}

// ---- start-up --------------------------------------------------------------

function wire() {
  for (const b of document.querySelectorAll("#tabs button")) {
    b.addEventListener("click", () => { location.hash = "#" + b.dataset.tab; });
  }
  for (const id of ["btnStart", "btnRestart", "btnStop"]) {
    $(id).addEventListener("click", () => control($(id).dataset.action));
  }
  $("btnScan").addEventListener("click", scan);
  $("btnPassive").addEventListener("click", passive);
  $("btnValidate").addEventListener("click", validate);
  $("btnAddDevice").addEventListener("click", () => {
    S.devices.push(withDefaults({}));
    drawDevices();
  });
  $("btnSave").addEventListener("click", saveConfig);
  $("btnRevert").addEventListener("click", () => { setText("saveMsg", ""); loadConfig(); });
  $("btnMinistryCheck").addEventListener("click", ministryCheck);
  $("btnPlSave").addEventListener("click", parslabSaveAccount);
  $("btnPlTest").addEventListener("click", parslabTest);
  $("btnPlDelete").addEventListener("click", parslabDelete);
  $("plEnabled").addEventListener("change", parslabConfig);
  $("plPoll").addEventListener("change", parslabConfig);
  $("btnSvc").addEventListener("click", serviceAction);
  $("btnLogDownload").addEventListener("click", () => { location.href = "/api/logs/download"; });
  $("btnUpdCheck").addEventListener("click", updateCheck);
  $("btnUpdApply").addEventListener("click", updateApply);
  $("updAuto").addEventListener("change", updateAuto);
  window.addEventListener("hashchange", () => {
    if (fragment() !== S.tab) showTab(fragment());
  });
}

async function start() {
  wire();
  tick();
  setInterval(tick, 2000);
  try {
    const s = await getJSON("/api/service");
    S.setupNeeded = !!s.supported && !s.installed;
  } catch (e) {
    S.setupNeeded = false;
  }
  document.querySelector('#tabs button[data-tab="kurulum"]').hidden = !S.setupNeeded;
  showTab(fragment() || (S.setupNeeded ? "kurulum" : "panel"));
}

start();
