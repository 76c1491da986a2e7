// The queue tour: at most one queued submission per heartbeat turn, from
// the fetch through the form flow to the reported outcome.
#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "ministry/errors.h"
#include "ministry/receipt/input.h"
#include "ministry/tour/heartbeat.h"
#include "ministry/tour/outcome.h"
#include "ministry/tour/precheck.h"

namespace korvane::ministry {

void Heartbeat::queueTour(const base::Context& ctx, int64_t queued) {
  if (queued < 1 || !hasServer()) return;
  results_.Flush(ctx, *client, [this](const std::string& id) { forgetIntent(id); });

  std::vector<std::string> modules;
  const bool holdVaccines = atsBlocked();
  for (const auto& m : AgentModules) {
    if (!(holdVaccines && m == ModuleVaccine)) modules.push_back(m);
  }
  if (modules.empty()) return;

  const bool saving = Assisted;
  auto fetched = client->pending(ctx, /*peek=*/!saving, saving ? 1 : 0, modules);
  if (!fetched) {
    base::logf("[ministry] kuyruk okunamadı: {}", fetched.error().message());
    return;
  }
  const Submission* picked = nullptr;
  for (const auto& s : *fetched) {
    if (saving || !ledger_.Has(s.ID)) {
      picked = &s;
      break;
    }
  }
  if (!picked) return;
  const Submission& sub = *picked;
  if (saving && endedByPriorSave(ctx, sub, submissionLabel(sub))) return;

  // A submission claimed here and left before its flow gets no result: the
  // server offers it again once the claim is stale.
  if (State() != BeliefOpen) {
    if (!probeDue()) return;
    const std::string before = State();
    std::string belief = probeSession(ctx);
    if (belief != before) {
      setState(belief);
      reportState(ctx, belief, false);
    }
    if (belief != BeliefOpen) {
      base::logf(
          "[ministry] kuyrukta iş var ama oturum açık değil ({}) — pencere açılmadı, giriş için "
          "panelden/yerel arayüzden 'Oturumu kontrol et' (yeniden yoklama ≤{})",
          belief, base::durationText(seams_.probeCooldown));
      return;
    }
    base::logLine("[ministry] ✓ oturum açık (sessiz yoklama) — kuyruk turuna geçiliyor");
  }

  const std::string label = submissionLabel(sub);
  if (std::string reason = queuePrecheck(sub); !reason.empty()) {
    base::logf("[ministry] kuyruk turu atlandı — {} ({})", reason, label);
    if (saving) {
      reportResult(
          ctx, sub,
          Result{.SubmissionID = sub.ID, .Status = std::string(StatusFailed), .Error = reason});
    }
    finishQueueRun(label, RunSkipped, reason, sub);
    return;
  }

  if (saving) {
    base::logf("[ministry] otonom kuyruk turu (ASSISTED — KAYDET'e HEKİM basacak): {}", label);
  } else {
    base::logf("[ministry] otonom kuyruk turu (DRY — KAYDET'e basılmaz): {}", label);
  }
  auto session =
      newSession(Auto && TourHeadless, Auto ? DialogPolicy::Whitelist : DialogPolicy::None);
  if (auto st = openSession(*session, ctx); !st) {
    if (st.error().is(ErrProfileBusy)) {
      base::logf("[ministry] kuyruk turu ertelendi — {}", st.error().message());
    } else {
      base::logf("[ministry] kuyruk turu: tarayıcı açılamadı: {}", st.error().message());
    }
    return;
  }
  runTour(ctx, sub, label, *session);
  session->Close();
}

void Heartbeat::runTour(const base::Context& ctx, const Submission& sub, const std::string& label,
                        Session& session) {
  auto login = checkLogin(session);
  if (!login || *login != LoginStatus::LoggedIn) {
    const std::string status = login ? std::string(loginStatusText(*login)) : std::string();
    const std::string err = login ? std::string("<nil>") : login.error().message();
    base::logf("[ministry] kuyruk turu iptal — oturum açık değil (durum={}, hata={})", status, err);
    invalidateSessionBelief(ctx,
                            base::Error(fmt::format("kuyruk turu öncesi oturum yoklaması: {}",
                                                    login ? status : login.error().message())));
    return;
  }

  const std::string tourMode = mode();
  FlowHooks hooks;
  hooks.Mode = tourMode;
  // The last intent the server recorded for this submission.
  std::string mark;
  if (Assisted) armHooks(ctx, sub, session, hooks, mark);
  if (Auto) {
    hooks.WarningRules = sub.WarningRules;
    hooks.Acknowledged = sub.AcknowledgedWarnings;
  }

  base::Status flowed = base::ok();
  if (sub.MinistryModule.empty() || sub.MinistryModule == ModuleRx ||
      sub.MinistryModule == ModuleVaccine) {
    flowed = seams_.runFlow(session, sub, hooks);
  } else {
    flowed = base::fail(unknownModuleError(sub.MinistryModule));
  }

  const auto notes = session.Notes();
  if (!notes.empty()) {
    base::logf("[ministry] ℹ agent tamamladı ({}): {}", notes.size(), base::join(notes, " · "));
  }
  FlowEnd end{.mode = tourMode,
              .module = sub.MinistryModule,
              .submissionID = sub.ID,
              .label = label,
              .serial = session.SerialNo(),
              .pastSaveLine = session.PastSaveLine(),
              .markArmed = mark == SaveArmed,
              .notes = notes,
              .blocked = session.blocked};
  if (!flowed) end.err = flowed.error();
  Outcome o = tourOutcome(end);
  if (o.holdVaccines) markAtsBlocked();
  base::logLine(o.logLine);
  if (o.invalidateBelief && end.err) invalidateSessionBelief(ctx, *end.err);
  if (o.report) reportResult(ctx, sub, *o.report);
  if (o.finish) {
    finishQueueRun(label, o.runResult, o.detail, sub);
  } else {
    setLastQueueRun(
        QueueRun{std::chrono::system_clock::now(), sub.ID, label, o.runResult, o.detail});
  }
}

void Heartbeat::armHooks(const base::Context& ctx, const Submission& sub, Session& session,
                         FlowHooks& hooks, std::string& mark) {
  hooks.ArmSave = [this, ctx, id = sub.ID, &mark](std::string_view state) -> base::Status {
    if (!hasServer()) return base::fail("sunucu yok");
    // This computer's own record comes first: "armed" is on disk before the
    // server hears of it and before anything can be pressed.
    base::Status local = base::ok();
    if (state == SaveArmed) {
      if (auto st = intents_.Arm(id); !st) {
        return base::fail(base::Error::Wrap("yerel kaydet kaydı: ", st.error()));
      }
    } else if (state == SaveCleared) {
      local = intents_.Clear(id);
    }
    auto st = client->PostSaveIntent(ctx, id, state);
    if (st) mark = state;
    if (!st && state == SaveArmed) {
      // Nothing will be pressed: the local mark must not hold the
      // submission back.
      if (auto cleared = intents_.Clear(id); !cleared) {
        base::logf("[ministry] ⚠ yerel kaydet kaydı geri alınamadı ({}): {}", id,
                   cleared.error().message());
      }
    }
    if (!local) return base::fail(base::Error::Wrap("yerel kaydet kaydı: ", local.error()));
    return st;
  };
  hooks.RecordSerial = [this, &session, id = sub.ID](const std::string& serial) {
    return keepSerial(results_, intents_, id, serial, session.Notes());
  };
}

bool Heartbeat::endedByPriorSave(const base::Context& ctx, const Submission& sub,
                                 const std::string& label) {
  auto prior = priorSave(results_, intents_, sub.ID);
  if (!prior) {
    // Nothing can be said about earlier presses: the claim goes stale.
    base::logf("[ministry] ⛔ kaydet niyeti defteri okunamadı — kuyruk turu yapılmadı ({}): {}",
               label, prior.error().message());
    return true;
  }
  const auto now = std::chrono::system_clock::now();
  switch (prior->kind) {
    case PriorSave::Kind::None:
      return false;
    case PriorSave::Kind::Serial: {
      base::logf(
          "[ministry] ✅ {} ZATEN KESİLMİŞ ({}) — No: {} ({}); form yeniden doldurulmuyor, sonuç "
          "yeniden gönderiliyor",
          documentWord(sub.MinistryModule), label, prior->serial, prior->source);
      Result r{.SubmissionID = sub.ID,
               .Status = std::string(StatusSent),
               .ReceiptSeriNo = prior->serial};
      if (auto kept = results_.find(sub.ID); kept && kept->result.ReceiptSeriNo == prior->serial) {
        r = kept->result;
      }
      reportResult(ctx, sub, r);
      setLastQueueRun(
          QueueRun{now, sub.ID, label, std::string(RunOK),
                   documentWordLower(sub.MinistryModule) + " kesildi · no " + prior->serial});
      return true;
    }
    case PriorSave::Kind::Armed: {
      const std::string text = unverifiedSaveText(
          sub.MinistryModule,
          "bu bilgisayarda önceki turda kaydet işareti kondu, belge no okunmadı");
      base::logf("[ministry] ⛔ {}: {} — form yeniden DOLDURULMUYOR", label, text);
      reportResult(
          ctx, sub,
          Result{.SubmissionID = sub.ID, .Status = std::string(StatusFailed), .Error = text});
      setLastQueueRun(QueueRun{now, sub.ID, label, std::string(RunError), text});
      return true;
    }
  }
  return true;
}

void Heartbeat::forgetIntent(const std::string& submissionID) {
  if (auto st = intents_.Done(submissionID); !st) {
    base::logf("[ministry] ⚠ kaydet niyeti defteri yazılamadı: {}", st.error().message());
  }
}

void Heartbeat::reportResult(const base::Context& ctx, const Submission& s, const Result& r) {
  const bool durable = r.Status == StatusSent && !r.ReceiptSeriNo.empty();
  if (durable) {
    if (auto st = results_.Add(r); !st) {
      base::logf(
          "[ministry] ⚠ belge numarası deftere yazılamadı ({}, no={}): {} — bu sonuç yalnız ağ "
          "üzerinden kurtarılabilir",
          s.ID, r.ReceiptSeriNo, st.error().message());
    }
  }
  if (!hasServer()) return;
  if (auto st = client->PostResult(ctx, r); !st) {
    if (durable) {
      base::logf(
          "[ministry] ⚠ sonuç sunucuya YAZILAMADI ({}, no={}): {} — defterde, sonraki turda "
          "yeniden denenecek",
          s.ID, r.ReceiptSeriNo, st.error().message());
    } else {
      base::logf(
          "[ministry] ⚠ sonuç sunucuya YAZILAMADI ({}, durum={}): {} — iş bayatlayınca yeniden "
          "denenecek",
          s.ID, r.Status, st.error().message());
    }
    return;
  }
  if (durable) results_.Done(s.ID);
  forgetIntent(s.ID);
}

void Heartbeat::finishQueueRun(const std::string& label, std::string_view result,
                               const std::string& detail, const Submission& s) {
  if (auto st = ledger_.Add(s.ID); !st) {
    base::logf("[ministry] kuyruk defteri yazılamadı ({} aynı iş tekrar denenebilir): {}", s.ID,
               st.error().message());
  }
  setLastQueueRun(
      QueueRun{std::chrono::system_clock::now(), s.ID, label, std::string(result), detail});
}

}  // namespace korvane::ministry
