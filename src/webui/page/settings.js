// The settings tab: server connection, interface, device editor.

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
        field("Port", inp("port", { type: "number", min: 1, max: 65535, class: "dev-port" })),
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

