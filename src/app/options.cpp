#include "app/options.h"

namespace korvane::app {

using namespace std::chrono_literals;

void declareFlags(FlagSet& fs, Options& o) {
  fs.String("config", &o.config, "config.json", "yapılandırma dosyası");
  fs.String("replay", &o.replay, "", "ham HL7 mesaj dosyası (cihazsız test)");
  fs.String("listen", &o.listen, "", "TCP/MLLP dinle (ör. :6100) — saf soket, npcap gerekmez");
  fs.String("connect", &o.connect, "", "Mod A: cihaza LIS istemci bağlan (ör. 192.168.1.150:5100)");
  fs.String("driver", &o.driver, "mindray-hematology", "replay/listen için sürücü");
  fs.Bool("dry-run", &o.dryRun, false, "POST etme");
  fs.Bool("list-interfaces", &o.listInterfaces, false,
          "ağ arayüzlerini listele (config 'interface' için)");
  fs.Bool("capture", &o.capture, false,
          "yeni cihaz onboarding: porttaki TÜM ham mesajları dosyaya dök");
  fs.String("ports", &o.ports, "",
            "yakalama portları: virgüllü liste (ör. 5100,5200) veya 'all' = tüm TCP");
  fs.String("sign", &o.sign, "", "yayın imzala: exe yolu (private key = KORVANE_SIGN_KEY env)");
  fs.Bool("install", &o.install, false,
          "kliniğe kur: run-agent.bat döngüsü + KorvaneLabAgent görevi (yönetici gerekir)");
  fs.Bool("uninstall", &o.uninstall, false,
          "KorvaneLabAgent görevini durdur ve sil (kaldırıcı yönetici olarak çalıştırır)");
  fs.String(
      "install-user", &o.installUser, "",
      "internal: --install kurulumunda görevin çalışacağı interaktif kullanıcı (DOMAIN\\user) "
      "— UAC öncesi yakalanıp taşınır");
  fs.Bool("parslab-probe", &o.parslabProbe, false,
          "ParsLab salt-okuma sondası: login→ayar→katalog→duyuru (YAZMA YOK)");
  fs.String("parslab-creds", &o.parslabCreds, "parslab-creds.json",
            "ParsLab kimlik dosyası (email/password; DPAPI şifreli olabilir)");
  fs.String("parslab-profile", &o.parslabProfile, "parslab-profile",
            "kalıcı tarayıcı profil dizini (oturum cookie'si burada)");
  fs.Bool("parslab-headful", &o.parslabHeadful, false,
          "tarayıcıyı GÖRÜNÜR aç (sonda görsel doğrulama)");
  fs.Bool("parslab-encrypt", &o.parslabEncrypt, false,
          "kimlik dosyasını DPAPI ile şifrele (düz JSON gir → şifreli yaz) ve çık");
  fs.Bool("parslab-fetch", &o.parslabFetch, false,
          "Faz 2 keşif: analiz listesi + detay dökümü + ilk rapor PDF'ini indir (YAZMA YOK)");
  fs.String("parslab-analysis", &o.parslabAnalysis, "",
            "--parslab-fetch için analiz id (boş = listedeki en yeni)");
  fs.String("parslab-out", &o.parslabOut, "parslab-downloads",
            "indirilen raporların yazılacağı dizin");
  fs.Bool("ministry-poll", &o.ministryPoll, false,
          "Bakanlık e-Reçete: /pending'i bir kez çek + yazdır (agent tarafı test)");
  fs.String("ministry-server", &o.ministryServer, "",
            "--ministry-poll sunucu (boş = config server_url)");
  fs.String("ministry-key", &o.ministryKey, "",
            "--ministry-poll agent anahtarı (boş = config api_key)");
  fs.Bool("ministry-session", &o.ministrySession, false,
          "Bakanlık e-Reçete: tarayıcı aç + e-Devlet giriş durumunu yokla (Adım 2)");
  fs.Bool("ministry-run-pending", &o.ministryRunPending, false,
          "Bakanlık e-Reçete: kuyruktaki gerçek reçeteyi SALT-OKUMA çek (peek, claim YOK) + formu "
          "doldur, KAYDET'e BASMA (payload köprüsü dry testi)");
  fs.Bool("ministry-run-ats", &o.ministryRunAts, false,
          "Bakanlık ATS: kuyruktaki gerçek AŞI belgesini SALT-OKUMA çek (peek, claim YOK) + aşı "
          "formunu doldur, KAYDET'e BASMA (ATS turu dry testi)");
  fs.Bool("ministry-ats-assisted", &o.ministryAtsAssisted, false,
          "⚠️ --ministry-run-ats ile: KAYDET'i HEKİME bırakır → GERÇEK AŞI BELGESİ OLUŞUR. "
          "Belge "
          "no "
          "okunur ama SUNUCUYA YAZILMAZ (A5a testi)");
  fs.Bool("ministry-stock", &o.ministryStock, false,
          "Bakanlık İTS: stok listesini indir + dosyaya yaz (SUNUCUYA GÖNDERMEZ) — stok turu tek "
          "başına testi");
  fs.String("ministry-stock-out", &o.ministryStockOut, "its-stok.xls",
            "--ministry-stock: indirilen export'un yazılacağı dosya");
  fs.String("ministry-profile", &o.ministryProfile, "ministry-profile",
            "kalıcı Bakanlık tarayıcı profil dizini (oturum cookie'si burada)");
  fs.Bool("ministry-headful", &o.ministryHeadful, true,
          "tarayıcıyı GÖRÜNÜR aç (giriş için gerekli; false = yalnız zaten-açık oturumu yokla)");
  fs.Duration("ministry-wait", &o.ministryWait, 3min,
              "--ministry-session: girişsizse hekimin e-Devlet girişini bu süre kadar bekle");
  fs.Bool("ministry-dryrun", &o.ministryDryrun, false,
          "Bakanlık e-Reçete: reçete formunu aç + adımları KAYDET'e BASMADAN ilerlet (Adım 3 "
          "dry-run)");
  fs.String("ministry-date", &o.ministryDate, "",
            "--ministry-dryrun: Tedavi Başlangıç Tarihi (2026-07-13 veya 13.07.2026) — boş = "
            "bugün. İLAÇTAN ÖNCE set edilir (sonra değişirse bakanlık ilaç satırını siler)");
  fs.String("ministry-species", &o.ministrySpecies, "Köpek",
            "--ministry-dryrun: hayvan türü (Kedi/Köpek/…) — seçilmeden hayvan-ekle çıkmaz");
  fs.String("ministry-chip", &o.ministryChip, "",
            "--ministry-dryrun: aranacak çip no (hayvan arama testi)");
  fs.String("ministry-tag", &o.ministryTag, "",
            "--ministry-dryrun: aranacak sistem küpe/HBS no (çip yerine)");
  fs.String("ministry-owner-tc", &o.ministryOwnerTC, "",
            "--ministry-dryrun: sahip TC (opsiyonel ek filtre)");
  fs.String("ministry-drug-type", &o.ministryDrugType, "partial",
            "--ministry-dryrun: box (kutu) | partial (parça) — spec'te tip= yoksa");
  fs.String("ministry-drug-qty", &o.ministryDrugQty, "1",
            "--ministry-dryrun: kutu adedi (box) veya açık miktar (partial, ör 0,30) — spec'te "
            "miktar= yoksa");
  fs.String("ministry-drug-source", &o.ministryDrugSource, "",
            "--ministry-dryrun: '' (AUTO: partial→önce Açık Stok, yoksa Bütün Stok'a düş; "
            "box→yalnız Bütün) | acik (yalnız Açık, yedek yok) | butun (yalnız Bütün) — spec'te "
            "kaynak= yoksa");
  fs.String("ministry-dose", &o.ministryDose, "",
            "--ministry-dryrun: Uygulama Dozu (ör 0,30) — boş = doz adımı atlanır");
  fs.String("ministry-dose-expl", &o.ministryDoseExpl, "",
            "--ministry-dryrun: Uygulama Yolu Açıklama (ör sc / ense)");
  fs.String("ministry-dose-day", &o.ministryDoseDay, "1", "--ministry-dryrun: Kaç Günde Bir");
  fs.String("ministry-dose-freq", &o.ministryDoseFreq, "1",
            "--ministry-dryrun: Uygulama Sıklığı (günde kaç kez)");
  fs.String("ministry-dose-span-type", &o.ministryDoseSpanType, "sure",
            "--ministry-dryrun: sure (Tedavi Süresi) | sayi (Uygulama Sayısı)");
  fs.String("ministry-dose-span", &o.ministryDoseSpan, "",
            "--ministry-dryrun: Tedavi Süresi (gün) veya Uygulama Sayısı");
  fs.String("ministry-dose-animal", &o.ministryDoseAnimal, "Tümü",
            "--ministry-dryrun: Hayvan Seçimi (çoklu hayvanlı reçetede küpe/çip)");
  fs.Var("ministry-drug", &o.ministryDrug,
         "--ministry-dryrun: ilaç — TEKRARLANABİLİR. Basit: 'meloxicam' | Çoklu/spec: "
         "'ara=…;tip=box|partial;miktar=…;doz=…;aciklama=…;gun=…;siklik=…;suretipi=sure|sayi;"
         "sure=…'");
  fs.Var(
      "ministry-diagnosis", &o.ministryDiagnosis,
      "--ministry-dryrun: teşhis — TEKRARLANABİLİR (çoklu teşhis). TAM YOL ver: \"DERİ "
      "HASTALIKLARI > PARAZİTER HASTALIKLAR\" (yalnız yaprak adı birden çok kategoride geçiyorsa "
      "BELİRSİZ sayılıp durulur). Düğüm değeriyle (GUID) sabitlemek için: \"node=<guid>\" veya "
      "\"node=<guid>;yol=<TAM YOL>\"");
  fs.Bool("version", &o.version, false, "sürümü yaz ve çık (güncelleyici yeni exe'ye sorar)");
  fs.Bool("results", &o.results, false,
          "reddedilen, kenara alınmış ve kuyrukta bekleyen sonuçları JSON olarak yaz ve çık");
  fs.Bool("resend", &o.resend, false,
          "reddedilen sonuçları gönderim kuyruğuna taşı: kimlikler bayraklardan sonra gelir "
          "(ör. --resend R12 R13); gönderme görevini tutan agent gönderir");
}

}  // namespace korvane::app
