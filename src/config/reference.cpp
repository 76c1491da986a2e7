#include "config/reference.h"

#include <fmt/format.h>

#include <span>
#include <type_traits>

#include "base/text.h"
#include "config/keys.h"

namespace korvane::config {

namespace {

template <class T>
const char* typeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "metin";
  } else if constexpr (std::is_same_v<T, int>) {
    return "tam sayı";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "`true` / `false`";
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    return "`true` / `false` (yazılmayabilir)";
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return "metin listesi";
  } else if constexpr (std::is_same_v<T, std::vector<DeviceConfig>>) {
    return "nesne listesi";
  } else {
    return "nesne";
  }
}

template <class R, class T>
const char* typeOf(T R::*) {
  return typeName<T>();
}

// A table cell: no line breaks, "|" escaped.
std::string cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <class R>
std::string table(std::span<const Key<R>> keys, std::string_view prefix) {
  std::string out =
      "| Anahtar | Tür | Yokken | Ne yapar | Kim değiştirir |\n"
      "|---|---|---|---|---|\n";
  for (const auto& k : keys) {
    const char* type = std::visit([](auto member) { return typeOf(member); }, k.member);
    out += fmt::format("| `{}{}` | {} | {} | {} | {} |\n", prefix, k.name, type,
                       cell(k.doc.fallback), cell(k.doc.purpose), cell(k.doc.changedBy));
  }
  return out;
}

template <class R>
void alwaysWritten(std::span<const Key<R>> keys, std::string_view prefix,
                   std::vector<std::string>& out) {
  for (const auto& k : keys) {
    if (k.always) out.push_back(fmt::format("`{}{}`", prefix, k.name));
  }
}

}  // namespace

std::string referenceMarkdown() {
  std::vector<std::string> always;
  alwaysWritten(configKeys(), "", always);
  alwaysWritten(deviceKeys(), "devices[].", always);
  alwaysWritten(workerKeys(), "parslab.", always);

  std::string out;
  out +=
      "# Yapılandırma başvurusu: `config.json`\n"
      "\n"
      "<!-- Üretilmiş dosya: elle düzenlemeyin. Kaynağı src/config/keys.cpp; yeniden üretmek "
      "için: ninja -C build config-reference && build/src/config/config-reference --write "
      "docs/YAPILANDIRMA.md -->\n"
      "\n"
      "Agent'ın kalıcı ayarları tek bir JSON dosyasındadır: agent'ın yanındaki `config.json` "
      "(başka bir dosya `--config DOSYA` ile verilir). Dosya her kayıtta önce "
      "`config.json.bak` olarak yedeklenir, yenisi geçici bir dosyaya yazılıp yerine konur. "
      "Anahtar adlarında büyük/küçük harf ayrımı yapılmaz; bilinmeyen anahtarlar yok sayılır; "
      "`null` anahtar yokmuş gibi okunur. Türü yanlış bir değer dosyanın tamamını geçersiz "
      "kılar: agent \"config yüklenemedi: …\" yazıp çıkar.\n"
      "\n"
      "Değeri boş, 0 ya da `false` olan anahtarlar dosyaya yazılmaz; şunlar her zaman yazılır: " +
      base::join(always, ", ") +
      ".\n"
      "\n"
      "\"Yokken\" sütunu anahtar dosyada yokken (ya da 0/boşken) geçerli olan değeri "
      "gösterir. Elle yapılan bir değişiklik agent yeniden başlatılınca geçerli olur. Konsoldan "
      "kaydedilen cihazlar, ParsLab ve otomatik güncelleme ayarları hemen geçerli olur; sunucu "
      "adresi ve anahtarı ise cihazlar için hemen, Bakanlık asistanı, ParsLab yüklemeleri ve "
      "güncelleme için agent yeniden başlayınca.\n"
      "\n"
      "## Ana anahtarlar\n"
      "\n";
  out += table(configKeys(), "");
  out +=
      "\n"
      "## `devices[]`: her cihaz\n"
      "\n";
  out += table(deviceKeys(), "devices[].");
  out +=
      "\n"
      "## `parslab`: ParsLab bağlayıcısı\n"
      "\n"
      "Yollar agent'ın çalışma klasörüne göredir.\n"
      "\n";
  out += table(workerKeys(), "parslab.");
  return out;
}

}  // namespace korvane::config
