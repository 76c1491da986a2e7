// Start-up: wiring the controls and the first tick.

// ---- start-up --------------------------------------------------------------

function wire() {
  for (const b of document.querySelectorAll("#tabs button")) {
    b.addEventListener("click", () => { location.hash = "#" + b.dataset.tab; });
  }
  for (const id of ["btnStart", "btnRestart", "btnStop"]) {
    $(id).addEventListener("click", () => control($(id).dataset.action));
  }
  $("btnScan").addEventListener("click", scan);
  $("btnScanStop").addEventListener("click", scanStop);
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
  $("btnResend").addEventListener("click", resend);
  $("btnDiscard").addEventListener("click", discard);
  $("resDevice").addEventListener("change", drawResults);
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
