#include "parslab/scripts.h"

#include <fmt/format.h>

#include "cdp/page.h"

namespace korvane::parslab {

const std::string_view jsHasLoginForm = R"(!!document.querySelector('input[name="email"]') && )"
                                        R"(!!document.querySelector('input[name="password"]'))";

const std::string_view jsLoginAlert = R"((() => {
  const e = document.querySelector('.invalid-feedback, .alert-danger, .text-danger, [role="alert"]');
  return e ? (e.textContent || '').trim() : '';
})())";

std::string jsAnalyses(int limit) {
  return fmt::format(R"((() => {{
  const n = {};
  const out = [];
  for (const el of document.querySelectorAll('[id^="analysis-row-"]')) {{
    if (out.length >= n) break;
    out.push({{
      id: el.id.slice('analysis-row-'.length),
      text: (el.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 200),
    }});
  }}
  return JSON.stringify(out);
}})())",
                     limit);
}

// Shared by the detail scripts: the report files, one per id, named by the
// first non-empty link text; walking the object gives ascending ids.
#define KORVANE_PL_FILES                                                               \
  "const clean = s => (s || '').replace(/\\s+/g, ' ').trim();\n"                       \
  "const names = {};\n"                                                                \
  "for (const a of document.querySelectorAll('a[href*=\"handle_file_actions\"]')) {\n" \
  "  const m = (a.getAttribute('href') || '')\n"                                       \
  "      .match(/handle_file_actions\\(\\s*(\\d+)\\s*,\\s*'([a-z]+)'/i);\n"            \
  "  if (!m) continue;\n"                                                              \
  "  if (!(m[1] in names)) names[m[1]] = '';\n"                                        \
  "  if (!names[m[1]]) names[m[1]] = clean(a.textContent);\n"                          \
  "}\n"                                                                                \
  "const reports = Object.keys(names).map(id => ({file_id: id, name: names[id]}));\n"

const std::string_view jsDetail = "(() => {\n" KORVANE_PL_FILES R"(
const keys = new Map([
  ['Hayvan Sahibinin Adı', 'owner_name'], ['Hayvan Adı', 'animal_name'],
  ['Hayvan Türü', 'species'], ['Hayvan Cinsiyeti', 'gender'], ['Hayvan Irkı', 'breed'],
  ['Hayvan Yaşı', 'age'], ['Geliş Tarihi', 'sampled_at'],
]);
const meta = {};
for (const l of document.querySelectorAll('label')) {
  const key = keys.get(clean(l.textContent));
  if (!key) continue;
  let v = l.nextElementSibling ? clean(l.nextElementSibling.textContent) : '';
  if (key === 'species') v = v.replace(/[^\p{L}\s]/gu, '').trim();
  if (v) meta[key] = v;
}
const text = document.body ? document.body.innerText : '';
const code = text.match(/Analiz Kodu\s*#?\d+\s*\/\s*([A-Z]+-\d+)/);
return JSON.stringify({reports, meta, code: code ? code[1] : ''});
})())";

const std::string_view jsDetailDump = "(() => {\n" KORVANE_PL_FILES R"(
const info = document.querySelector('.card-body, .content, main') || document.body;
const html = document.documentElement ? document.documentElement.outerHTML : '';
const out = {
  url: String(document.location),
  title: document.title,
  reports,
  info_html: clean(info ? info.innerHTML : '').slice(0, 4000),
  wire_ids: Array.from(document.querySelectorAll('[wire\\:id]')).map(e => e.getAttribute('wire:id')),
  clicks: [],
  links: [],
  snippets: (html.match(/.{0,90}\.pdf.{0,90}/g) || []).slice(0, 6).map(clean),
  page_text: clean(document.body ? document.body.innerText : '').slice(0, 600),
};
for (const e of document.querySelectorAll('[onclick]')) {
  const on = e.getAttribute('onclick') || '';
  if (/file|pdf|download|rapor|indir/i.test(on)) {
    out.clicks.push({tag: e.tagName, text: clean(e.textContent).slice(0, 60), onclick: on.slice(0, 240)});
  }
}
for (const a of document.querySelectorAll('a[href]')) {
  if (/\.pdf|download|file/i.test(a.getAttribute('href') || '')) {
    out.links.push({text: clean(a.textContent).slice(0, 60), href: a.href});
  }
}
return JSON.stringify(out);
})())";

#undef KORVANE_PL_FILES

std::string jsTriggerDownload(const std::string& fileID) {
  // The id arrives as a JSON string; only digits go any further.
  return fmt::format(R"((() => {{
  const fid = {};
  if (!/^\d+$/.test(fid)) return false;
  if (typeof handle_file_actions === 'function') {{
    handle_file_actions(Number(fid), 'download');
    return true;
  }}
  const call = new RegExp('handle_file_actions\\(' + fid + '(?!\\d)');
  for (const a of document.querySelectorAll('a[href]')) {{
    const h = a.getAttribute('href') || '';
    if (call.test(h) && h.includes('download')) {{
      a.click();
      return true;
    }}
  }}
  return false;
}})())",
                     cdp::jsString(fileID));
}

const std::string_view jsCaptureAnnouncement = R"((() => {
  const sels = ['.swal2-popup', '.modal.show', '.modal.in', '[class*="duyuru"]', '[id*="duyuru"]',
                '[class*="announcement"]'];
  for (const s of sels) {
    const el = document.querySelector(s);
    if (!el) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 40 || r.height < 40) continue;
    const t = el.querySelector('.swal2-title, .modal-title, h1, h2, h3');
    const title = t ? (t.textContent || '').trim() : '';
    let body = (el.textContent || '').replace(/\s+/g, ' ').trim();
    if (title) body = body.replace(title, '').trim();
    return JSON.stringify({title, body});
  }
  return '';
})())";

const std::string_view jsDismissModals = R"((() => {
  const sel = '.swal2-confirm, .swal2-close, .modal.show .btn-close, .modal.show [data-dismiss="modal"], ' +
              '.modal.show [data-bs-dismiss="modal"], [class*="duyuru"] .close';
  for (const e of document.querySelectorAll(sel)) {
    try { e.click(); } catch (_) {}
  }
  for (const e of document.querySelectorAll('.modal-backdrop, .swal2-container')) e.remove();
  if (document.body) {
    document.body.classList.remove('modal-open', 'swal2-shown', 'swal2-height-auto');
    document.body.style.overflow = '';
  }
  return true;
})())";

const std::string_view jsCatalog = R"((() => {
  const out = [];
  for (const i of document.querySelectorAll('input[id^="test_"]')) {
    const raw = i.getAttribute('data-price');
    const p = raw === null || raw.trim() === '' ? 0 : Number(raw);
    out.push({
      test_id: i.id.slice('test_'.length),
      name: i.getAttribute('data-name') || i.getAttribute('name') || '',
      price: Number.isFinite(p) ? p : 0,
      category_slug: i.getAttribute('data-category-slug') || '',
    });
  }
  return JSON.stringify(out);
})())";

const std::string_view jsClinicID = R"((() => {
  const found = (id, via) => JSON.stringify({id: String(id), via, debug: ''});
  const path = /\/clinics\/(\d+)\b/;
  if (window.clinicId) return found(window.clinicId, 'window.clinicId');
  if (window.clinic_id) return found(window.clinic_id, 'window.clinic_id');
  const meta = document.querySelector('meta[name="clinic-id"], meta[name="clinic_id"]');
  if (meta && meta.content) return found(meta.content, 'meta');
  for (const e of performance.getEntriesByType('resource')) {
    const m = String(e.name).match(path);
    if (m) return found(m[1], 'performance:' + e.name);
  }
  const d = document.querySelector('[data-clinic-id]');
  if (d) return found(d.getAttribute('data-clinic-id'), 'data-clinic-id');
  const html = document.documentElement ? document.documentElement.outerHTML : '';
  let m = html.match(path);
  if (m) return found(m[1], 'html:/clinics/');
  m = html.match(/clinic[_-]?id["'\s:=]+(\d+)/i);
  if (m) return found(m[1], 'html:clinic_id');
  const frags = (html.match(/.{0,60}clinic.{0,60}/gi) || []).slice(0, 3)
      .map(s => s.replace(/\s+/g, ' '));
  return JSON.stringify({id: '', via: '', debug: frags.join(' | ')});
})())";

std::string jsFetchText(const std::string& url) {
  return fmt::format(
      "fetch({}, {{headers: {{'X-Requested-With': 'XMLHttpRequest'}}, credentials: "
      "'same-origin'}}).then(r => r.text())",
      cdp::jsString(url));
}

}  // namespace korvane::parslab
