// The settings tab's cards: ministry, ParsLab, system and update.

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
  // A test may overlap the worker's cycle (the profile lock keeps them
  // apart); only a test of its own keeps the button down.
  $("btnPlTest").disabled = !!S.plTesting;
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

