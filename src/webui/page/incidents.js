// incidents: the banner of open incidents (one line each, on every tab) and
// the history list of the panel, from "/api/incidents" on every tick.

async function refreshIncidents() {
  let r;
  try {
    r = await getJSON("/api/incidents");
  } catch (e) {
    return;  // a failed poll leaves the last display in place
  }
  S.incidents = r.incidents || [];
  drawIncidents();
}

function incidentDuration(sec) {
  sec = Math.max(0, Math.floor(sec || 0));
  if (sec >= 3600) return Math.floor(sec / 3600) + " sa " + Math.floor((sec % 3600) / 60) + " dk";
  if (sec >= 60) return Math.floor(sec / 60) + " dk " + (sec % 60) + " sn";
  return sec + " sn";
}

function drawIncidents() {
  const all = S.incidents || [];
  const open = all.filter(i => !i.closed_at);
  const banner = $("incidentBanner");
  banner.hidden = open.length === 0;
  banner.replaceChildren(...open.map(i => h("div", { class: "incident" },
    h("b", {}, "⚠ " + i.title),
    " — " + i.detail,
    h("span", { class: "muted" }, " · " + dateTime(i.opened_at) + " tarihinden beri" +
      (i.repeat_count ? " · " + i.repeat_count + " kez yinelendi" : "")))));

  $("noIncidents").hidden = all.length > 0;
  $("incidentHistory").replaceChildren(...all.map(i => h("tr", {},
    h("td", {}, dateTime(i.opened_at)),
    h("td", {}, i.title),
    h("td", {}, i.detail),
    h("td", {}, i.repeat_count),
    h("td", {}, i.closed_at
      ? h("span", { class: "green" }, "Kapandı " + dateTime(i.closed_at) + " (süre " + incidentDuration(i.duration_sec) + ")")
      : h("span", { class: "red" }, "Açık")))));
}
