"use strict";
// The console page's script, kept in one file per part and joined in the
// order CMakeLists.txt lists them (core, views, results, settings, cards, wizard,
// main) into one script. Every value from outside reaches the document
// through textContent or a property (h() below), never as markup.
//
// core: constants, state, helpers, tabs, the 2 s tick and the Npcap banner.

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
const TABS = ["kurulum", "panel", "sonuclar", "kesif", "ayarlar"];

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
  incidents: [],  // "/api/incidents", newest first
  results: null,          // the last /api/results answer
  resSelected: new Set(), // IDs of the refused results ticked
  resBusy: false,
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
  if (name === "sonuclar") refreshResults();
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
  refreshIncidents();
  if (S.tab === "kesif") refreshDiscovery();
  if (S.tab === "sonuclar") refreshResults();
}

function drawHeader() {
  setText("version", "v" + (S.status.version || ""));
  setText("uptime", uptimeText(S.status.uptime_sec));
  drawResultCounts();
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

