// The results tab: refused and set-aside results (send again, discard) and
// the results waiting in the outbox; the counts in the header.

function drawResultCounts() {
  const c = S.status && S.status.results, el = $("resultCounts");
  el.hidden = !c;
  if (!c) return;
  setText(el, "Reddedilen: " + c.refused + " · Kuyrukta: " + c.queued, c.refused > 0 ? "counts amber" : "counts muted");
}

async function refreshResults() {
  let r;
  try {
    r = await getJSON("/api/results?limit=1000");
  } catch (e) {
    return;
  }
  if (r.ok === false) {
    setText("resMsg", r.error || "", "err");
    return;
  }
  S.results = r;
  drawResults();
}

function resultDevices() {
  const names = new Set();
  for (const x of (S.results.refused || []).concat(S.results.queued || [])) if (x.device) names.add(x.device);
  return [...names].sort();
}

function drawResults() {
  const r = S.results;
  if (!r) return;
  $("resUnavailable").hidden = r.available !== false;
  const sel = $("resDevice"), chosen = sel.value;
  sel.replaceChildren(h("option", { value: "" }, "Tüm cihazlar"),
    ...resultDevices().map(d => h("option", { value: d }, d)));
  sel.value = resultDevices().includes(chosen) ? chosen : "";
  const shown = x => !sel.value || x.device === sel.value;

  const refused = (r.refused || []).filter(shown);
  const ids = new Set(refused.map(x => x.id));
  for (const id of [...S.resSelected]) if (!ids.has(id)) S.resSelected.delete(id);
  $("resRefused").replaceChildren(...refused.map(x => h("tr", { "data-id": x.id },
    h("td", {}, h("input", { type: "checkbox", checked: S.resSelected.has(x.id),
      onchange: ev => { ev.target.checked ? S.resSelected.add(x.id) : S.resSelected.delete(x.id); drawResultButtons(); } })),
    h("td", {}, x.device || "—"),
    h("td", { class: "sample" }, x.sample_id || "—"),
    h("td", {}, dateTime(x.measured_at) || "—"),
    h("td", {}, x.state === "unreadable"
      ? h("span", { class: "badge error" }, "okunamıyor")
      : h("span", { class: "badge unmatched" }, "reddedildi · " + x.http_status)),
    h("td", { class: "reason" }, x.reason),
    h("td", {}, dateTime(x.refused_at)))));
  $("resNoRefused").hidden = refused.length > 0;

  const queued = (r.queued || []).filter(shown);
  $("resQueued").replaceChildren(...queued.map(x => h("tr", { "data-id": x.id },
    h("td", {}, x.device),
    h("td", { class: "sample" }, x.sample_id || "—"),
    h("td", {}, dateTime(x.measured_at) || "—"),
    h("td", {}, h("span", { class: "badge" }, "kuyrukta" + (x.attempts ? " · " + x.attempts + " deneme" : ""))),
    h("td", { class: "reason" }, x.reason),
    h("td", {}, dateTime(x.queued_at)))));
  $("resNoQueued").hidden = queued.length > 0;
  drawResultButtons();
}

function drawResultButtons() {
  const n = S.resSelected.size;
  $("btnResend").disabled = n === 0 || S.resBusy;
  $("btnDiscard").disabled = n === 0 || S.resBusy;
  setText("resSelected", n ? n + " seçili" : "", "muted");
}

async function resultAction(path, confirmText) {
  const ids = [...S.resSelected];
  if (!ids.length || !confirm(confirmText(ids.length))) return;
  S.resBusy = true;
  drawResultButtons();
  const r = await send(path, { ids }).catch(e => ({ ok: false, error: errText(e) }));
  for (const id of r.done || []) S.resSelected.delete(id);
  if (r.ok) setText("resMsg", (r.done || []).length + " sonuç işlendi.", "ok");
  else setText("resMsg", "✕ " + (r.error || "hata"), "err");
  S.resBusy = false;
  await refreshResults();
}

function resend() {
  const unreadable = (S.results.refused || []).some(x => S.resSelected.has(x.id) && x.state === "unreadable");
  if (unreadable) {
    setText("resMsg", "✕ Okunamayan dosyalar yeniden gönderilemez; yalnız silinebilir.", "err");
    return;
  }
  return resultAction("/api/results/resend",
    n => n + " sonuç yeniden gönderilsin mi? Her cihazın sonuçları ölçüm sırasıyla gönderilir.");
}

function discard() {
  return resultAction("/api/results/discard",
    n => n + " sonuç kalıcı olarak silinsin mi? Bu geri alınamaz.");
}
