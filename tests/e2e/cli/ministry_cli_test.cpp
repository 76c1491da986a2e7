// Whole-binary tests of the ministry commands that need no browser: the
// built agent against the clinic stand-in's queue, its exit status, its
// log lines and what it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_process.h"
#include "clinic_server/clinic_server.h"

using korvane::e2e::modeLines;
using nlohmann::json;

namespace {

constexpr char kKey[] = "anahtar-cli";

json submission(const std::string& id, const std::string& module) {
  return json{{"id", id},
              {"ministry_module", module},
              {"treatment_date", "2026-07-13"},
              {"species", "Kedi"},
              {"animal_lookup_type", "chip"},
              {"animal_lookup_value", "900123456789012"},
              {"items", {{{"ministry_name", "Meloksikam"}, {"amount", 1}}}}};
}

struct Clinic {
  Clinic() : server(options()) { EXPECT_TRUE(server.start().has_value()); }
  static korvane::standins::ClinicServer::Options options() {
    korvane::standins::ClinicServer::Options o;
    o.apiKey = kKey;
    return o;
  }
  korvane::standins::ClinicServer server;
};

korvane::e2e::AgentRun run(std::vector<std::string> args) {
  args.insert(args.begin(), {"--config", "/nonexistent/config.json"});
  return korvane::e2e::runAgent(KORVANE_AGENT_BIN, {.args = std::move(args)});
}

TEST(MinistryPollCli, PrintsTheClaimedQueueAsJSON) {
  Clinic clinic;
  ASSERT_TRUE(clinic.server.ministry().addSubmission(submission("s1", "ilac").dump()));
  ASSERT_TRUE(clinic.server.ministry().addSubmission(submission("s2", "asi").dump()));
  auto r = run({"--ministry-poll", "--ministry-server", clinic.server.baseURL() + "/",
                "--ministry-key", kKey});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(modeLines(r.err), (std::vector<std::string>{"✓ 2 bekleyen bakanlık reçetesi (" +
                                                        clinic.server.baseURL() + "/)"}));
  auto printed = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(printed.is_array()) << r.out;
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0]["id"], "s1");
  EXPECT_EQ(printed[1]["ministry_module"], "asi");
  EXPECT_TRUE(clinic.server.ministry().offered().empty()) << "the poll claims what it printed";
}

TEST(MinistryQueueCli, EndsWithTheirStatusAndLines) {
  struct Case {
    const char* name;
    std::vector<std::string> mode;
    bool withServer;
    std::vector<json> queued;
    bool ignoreModules;  // the server answers with the whole queue
    int exitCode;
    std::vector<std::string> lines;
  };
  const std::string need =
      "sunucu/anahtar gerekli: --ministry-server + --ministry-key ver ya da config.json'da "
      "server_url/api_key olsun";
  const Case cases[] = {
      {"poll without server and key", {"--ministry-poll"}, false, {}, false, 1, {need}},
      {"run-ats without server and key", {"--ministry-run-ats"}, false, {}, false, 1, {need}},
      {"run-pending on an empty queue",
       {"--ministry-run-pending"},
       true,
       {},
       false,
       0,
       {"kuyrukta ('kuyrukta') bakanlık reçetesi yok — web'de reçeteyi 'Bakanlığa Gönder' ile "
        "kuyruğa atıp tekrar dene."}},
      {"run-ats with only prescriptions queued",
       {"--ministry-run-ats"},
       true,
       {submission("s1", "ilac")},
       false,
       0,
       {"kuyrukta bekleyen AŞI belgesi yok — panelde aşı satırından 'Bakanlığa Hazırla' → kuyruğa "
        "at, sonra tekrar dene."}},
      {"run-ats given a prescription first",
       {"--ministry-run-ats", "--ministry-ats-assisted"},
       true,
       {submission("s1", "ilac")},
       true,
       1,
       {"kuyruktan alındı (PEEK — claim YOK): id=s1 modül=ilac tür=\"Kedi\" tarih=2026-07-13 "
        "bulma=chip/900123456789012 aşı=1",
        "beklenen modül 'asi' idi, gelen \"ilac\" — sunucu/agent sürümleri uyumsuz olabilir."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clinic clinic;
    json all = json::array();
    for (const auto& s : c.queued) {
      ASSERT_TRUE(clinic.server.ministry().addSubmission(s.dump()));
      all.push_back(s);
    }
    if (c.ignoreModules) {
      clinic.server.script("GET", "/api/ministry/agent/pending",
                           korvane::standins::failWith(200, json{{"submissions", all}}.dump()));
    }
    std::vector<std::string> args = c.mode;
    if (c.withServer) {
      args.insert(args.end(),
                  {"--ministry-server", clinic.server.baseURL(), "--ministry-key", kKey});
    }
    auto r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(modeLines(r.err), c.lines);
    EXPECT_TRUE(r.out.empty()) << r.out;
    std::vector<std::string> ids;
    for (const auto& s : c.queued)
      ids.push_back(s["id"]);
    EXPECT_EQ(clinic.server.ministry().offered(), ids) << "nothing claimed";
  }
}

}  // namespace
