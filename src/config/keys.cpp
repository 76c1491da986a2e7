#include "config/keys.h"

#include <fmt/format.h>

namespace korvane::config {

namespace {

constexpr const char* byHand =
    "Yalnız elle: `config.json` düzenlenir, agent yeniden başlatılır (BT sorumlusu).";
// The console's device save does not send these keys; the stored value is
// kept.
constexpr const char* keptBySave =
    " Ayarlar'daki \"Kaydet ve Yeniden Başlat\" bu anahtara dokunmaz: kayıtlı değer korunur.";

}  // namespace

std::span<const Key<Config>> configKeys() {
  static const std::vector<Key<Config>> keys = {
      {"server_url",
       &Config::ServerURL,
       true,
       {"boş: sunucu yok",
        "Klinik sunucusunun adresi. `https://` ile başlamalı; `http://` yalnız bu bilgisayarın "
        "kendisi (127.0.0.1, localhost) için kabul edilir. Boşken Mod A cihazları ve Bakanlık "
        "asistanı çalışmaz, pasif cihazların sonuçları yalnız günlüğe yazılır.",
        "Kurulum sihirbazı (1. adım) ya da Ayarlar → Sunucu Bağlantısı (BT sorumlusu)."}},
      {"api_key",
       &Config::APIKey,
       true,
       {"boş: anahtar yok",
        "Klinik sunucusunun verdiği agent anahtarı; her istekte \"Authorization: Bearer …\" "
        "olarak gider. Konsol yalnız başını gösterir; günlüğe yazılmaz.",
        "Kurulum sihirbazı ya da Ayarlar → Sunucu Bağlantısı; boş bırakılan alan kayıtlı "
        "anahtarı korur (BT sorumlusu)."}},
      {"interface",
       &Config::Interface,
       false,
       {"boş: ilk listelenen arayüz",
        "Pasif dinlemenin (Mod B) paketleri okuduğu ağ arayüzü. Adlar `--list-interfaces` ile ya "
        "da Ayarlar'daki listeden görülür.",
        "Ayarlar → Ağ Arayüzü (BT sorumlusu)."}},
      {"ui_port",
       &Config::UIPort,
       false,
       {fmt::format("{}", DefaultUIPort),
        "Yerel konsolun portu (yalnız 127.0.0.1). Eksi bir değer konsolu kapatır.",
        fmt::format("{} Konsoldan kaydetmek bu değeri değiştirmez.", byHand)}},
      {"auto_update",
       &Config::AutoUpdate,
       false,
       {"false",
        "Açıkken agent altı saatte bir yeni sürüm arar; imzası doğrulanan sürümü kendisi kurar "
        "ve yeniden başlar.",
        fmt::format("Ayarlar → Güncelleme → \"Otomatik güncelle\" (BT sorumlusu).{}", keptBySave)}},
      {"devices",
       &Config::Devices,
       false,
       {"boş liste", "Bağlı analizörler; her biri aşağıdaki `devices[]` anahtarlarıyla bir nesne.",
        "Ayarlar → Cihazlar (\"+ Cihaz Ekle\", Keşif'ten \"Ekle\"), \"Kaydet ve Yeniden "
        "Başlat\" (teknisyen, BT sorumlusu)."}},
      {"ministry_dry_run",
       &Config::MinistryDryRun,
       false,
       {"false",
        "`true`: Bakanlık asistanı DRY modunda çalışır — formları doldurur, KAYDET'e asla basmaz, "
        "sunucuya sonuç yazmaz. Diğer iki anahtardan önce gelir.",
        fmt::format("{}{}", byHand, keptBySave)}},
      {"ministry_auto_save",
       &Config::MinistryAutoSave,
       false,
       {"yok: AUTO",
        "`ministry_dry_run` kapalıyken: yok ya da `true` → AUTO (engelleyici uyarı yoksa "
        "KAYDET'e agent basar); `false` → ASSISTED (KAYDET'e hekim basar, seri no okunur).",
        fmt::format("{}{}", byHand, keptBySave)}},
      {"ministry_headless",
       &Config::MinistryHeadless,
       false,
       {"yok: görünmez",
        "AUTO turlarında Bakanlık tarayıcısının penceresi: yok ya da `true` → görünmez "
        "(headless); `false` → görünür pencere. DRY ve ASSISTED turları her zaman görünür "
        "açılır.",
        fmt::format("{}{}", byHand, keptBySave)}},
      {"parslab",
       &Config::Parslab,
       false,
       {"yok: bağlayıcı kapalı",
        "ParsLab referans laboratuvarı bağlayıcısının ayarları; aşağıdaki `parslab.` "
        "anahtarları.",
        "Ayarlar → ParsLab kartı (açma/kapama ve çekme aralığı)."}},
  };
  return keys;
}

std::span<const Key<DeviceConfig>> deviceKeys() {
  static const std::vector<Key<DeviceConfig>> keys = {
      {"name",
       &DeviceConfig::Name,
       true,
       {"—",
        "Cihazın adı; günlük satırları `[ad]` ile başlar ve Panel'de bu adla görünür. Her cihaza "
        "ayrı bir ad verin.",
        "Ayarlar → Cihazlar → Ad."}},
      {"driver",
       &DeviceConfig::Driver,
       true,
       {DefaultDriver,
        "Sonuç mesajını okuyan sürücü: `mindray-hematology`, `mindray-chemistry`, "
        "`generic-hl7` (order cevaplamaz, Mod A'da kullanılamaz) ya da `auto` (mesajdan "
        "algılar).",
        "Ayarlar → Cihazlar → Sürücü."}},
      {"ip",
       &DeviceConfig::IP,
       false,
       {"boş",
        "Analizörün IP adresi. Mod A'da zorunlu (agent bu adrese bağlanır); pasif dinlemede bu "
        "adresin trafiği okunur.",
        "Ayarlar → Cihazlar → IP."}},
      {"port",
       &DeviceConfig::Port,
       false,
       {fmt::format("{}", DefaultPort),
        "Analizörün HL7/MLLP portu (Mod A'da bağlanılan, pasifte dinlenen port).",
        "Ayarlar → Cihazlar → Port."}},
      {"mode",
       &DeviceConfig::Mode,
       false,
       {DefaultMode,
        "`lis`: Mod A — agent cihaza LIS istemcisi olarak bağlanır, order sorularını cevaplar, "
        "sonuçları alır. Başka her değer: Mod B — pasif dinleme (Npcap gerekir).",
        "Ayarlar → Cihazlar → Mod."}},
      {"korvane_device_ids",
       &DeviceConfig::KorvaneDeviceIDs,
       false,
       {"boş: tüm order'lar",
        "Bu cihazın cevapladığı sunucu cihazları (sunucudaki kimlikleri). Boşken sunucunun iş "
        "listesindeki bütün order'lar bu cihaza verilir.",
        "Ayarlar → Cihazlar → \"Sunucu cihazları\" kutuları."}},
  };
  return keys;
}

std::span<const Key<WorkerConfig>> workerKeys() {
  static const std::vector<Key<WorkerConfig>> keys = {
      {"enabled",
       &WorkerConfig::Enabled,
       true,
       {"false",
        "Açıkken agent ParsLab portalına düzenli girer, yeni raporları indirip sunucuya yükler.",
        "Ayarlar → ParsLab → \"Sonuçları otomatik çek\"."}},
      {"creds_path",
       &WorkerConfig::CredsPath,
       false,
       {"parslab-creds.json",
        "ParsLab hesabının şifreli dosyası (Windows'ta kullanıcıya bağlı DPAPI). Agent'ın kendi "
        "klasörlerinin dışındaki bir yol reddedilir.",
        byHand}},
      {"profile_dir",
       &WorkerConfig::ProfileDir,
       false,
       {"parslab-profile", "ParsLab tarayıcısının kalıcı profil klasörü (portal oturumu).",
        byHand}},
      {"download_dir",
       &WorkerConfig::DownloadDir,
       false,
       {"parslab-downloads", "İndirilen rapor dosyalarının klasörü.", byHand}},
      {"state_path",
       &WorkerConfig::StatePath,
       false,
       {"parslab-state.json",
        "Son görülen rapor ve yüklenen dosyalar; aynı rapor ikinci kez yüklenmez.", byHand}},
      {"poll_minutes",
       &WorkerConfig::PollMinutes,
       false,
       {"15", "İki çekme turu arasındaki dakika.", "Ayarlar → ParsLab → \"Çekme aralığı (dk)\"."}},
      {"backfill",
       &WorkerConfig::Backfill,
       false,
       {"0",
        "İlk turda geriye dönük çekilecek analiz sayısı; 0 iken yalnız bundan sonra gelen "
        "raporlar çekilir.",
        byHand}},
      {"headful",
       &WorkerConfig::Headful,
       false,
       {"false", "`true`: ParsLab tarayıcısı görünür pencerede açılır (sorun giderme için).",
        byHand}},
  };
  return keys;
}

}  // namespace korvane::config
