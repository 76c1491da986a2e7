// The setup wizard.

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

